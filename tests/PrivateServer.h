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

#include <cstring>
#include <stdexcept>

namespace zentar::test {

class PrivateServer {
public:
    // With an interface code page ("936", "950", "437") the server also gets
    // a client installation of its own: the build tree's, with that code page.
    explicit PrivateServer(const QString& uiCodePage = {}) : oldRegistry_(qgetenv("ZENTAR_REGISTRY"))
    {
        QFile in(QString::fromUtf8(oldRegistry_));
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the registry " + oldRegistry_.toStdString());
        QString libDir = QFileInfo(in.fileName()).absoluteDir().absoluteFilePath("../lib/");
        QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
        for (QString& line : lines) {
            if (line.startsWith("ServerPath="))
                line = "ServerPath=" + dir_.path();
            if (line.startsWith("ClientPath=") && !uiCodePage.isEmpty())
                line = "ClientPath=" + OwnClient(line.mid(int(strlen("ClientPath="))).trimmed(), uiCodePage);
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
    // A copy of the client folder `from` whose configuration names another
    // interface code page; the language files and tables are linked.
    QString OwnClient(const QString& from, const QString& uiCodePage)
    {
        QDir source(from), target(dir_.filePath("client"));
        target.mkpath(".");
        for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry.fileName() == "MarshalC.ini")
                continue;
            QFile::link(entry.absoluteFilePath(), target.filePath(entry.fileName()));
        }
        QFile in(source.filePath("MarshalC.ini"));
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the client configuration in " + from.toStdString());
        QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
        for (QString& line : lines)
            if (line.startsWith("UICodePage="))
                line = "UICodePage=" + uiCodePage;
        QFile out(target.filePath("MarshalC.ini"));
        if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n').toUtf8()) < 0)
            throw std::runtime_error("cannot write the test's client configuration");
        return target.path();
    }

    QTemporaryDir dir_;
    QByteArray oldRegistry_;
};

}  // namespace zentar::test
