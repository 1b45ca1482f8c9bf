// The build tree's registry with a server folder of the test's own: objects
// created by name find their libraries as usual, while the application server
// and the work center make a fresh demo database there. Tests then neither
// share the build tree's database nor depend on it.
#pragma once

#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

namespace zentar::test {

class PrivateServer {
public:
    PrivateServer() : oldRegistry_(qgetenv("ZENTAR_REGISTRY"))
    {
        QFile in(QString::fromUtf8(oldRegistry_));
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the registry " + oldRegistry_.toStdString());
        QString libDir = QFileInfo(in.fileName()).absoluteDir().absoluteFilePath("../lib/");
        QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
        for (QString& line : lines) {
            if (line.startsWith("ServerPath="))
                line = "ServerPath=" + dir_.path();
            line.replace("Library=../lib/", "Library=" + libDir);
        }
        QFile out(dir_.filePath("registry.ini"));
        if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n').toUtf8()) < 0)
            throw std::runtime_error("cannot write the test's registry");
        out.close();
        qputenv("ZENTAR_REGISTRY", dir_.filePath("registry.ini").toUtf8());
        Registry::Reload();
    }
    ~PrivateServer()
    {
        qputenv("ZENTAR_REGISTRY", oldRegistry_);
        Registry::Reload();
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    QString ServerPath() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray oldRegistry_;
};

}  // namespace zentar::test
