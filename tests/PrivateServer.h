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
#include <string>

namespace zentar::test {

// What a test's installation changes from the build tree's.
struct ServerSetup {
    // The client's interface code page ("936", "950", "437").
    QString uiCodePage;
    // The application server the client configuration names (ComputerName,
    // ServerPort); any address but 127.0.0.1 makes the client go over TCP.
    QString serverAddress;
    int serverPort = 0;
    // A libpq connection string: the server configuration then names this
    // PostgreSQL database instead of the demo SQLite file.
    std::string pgConnInfo;
};

class PrivateServer {
public:
    // With an interface code page ("936", "950", "437") the server also gets
    // a client installation of its own: the build tree's, with that code page.
    explicit PrivateServer(const QString& uiCodePage = {}) : PrivateServer(ServerSetup{uiCodePage, {}, 0, {}}) {}
    // With a code page or a server address the client installation is the
    // test's own, its configuration changed accordingly.
    explicit PrivateServer(const ServerSetup& setup) : oldRegistry_(qgetenv("ZENTAR_REGISTRY"))
    {
        const bool ownClient = !setup.uiCodePage.isEmpty() || !setup.serverAddress.isEmpty();
        QFile in(QString::fromUtf8(oldRegistry_));
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the registry " + oldRegistry_.toStdString());
        QString libDir = QFileInfo(in.fileName()).absoluteDir().absoluteFilePath("../lib/");
        QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
        for (QString& line : lines) {
            if (line.startsWith("ServerPath="))
                line = "ServerPath=" + dir_.path();
            if (line.startsWith("ClientPath=") && ownClient)
                line = "ClientPath=" + OwnClient(line.mid(int(strlen("ClientPath="))).trimmed(), setup);
            if (line.startsWith("ClientPath="))
                clientPath_ = line.mid(int(strlen("ClientPath="))).trimmed();
            line.replace("Library=../lib/", "Library=" + libDir);
        }
        QFile out(dir_.filePath("registry.ini"));
        if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n').toUtf8()) < 0)
            throw std::runtime_error("cannot write the test's registry");
        out.close();
        if (!setup.pgConnInfo.empty()) {
            // Read by the work center and by an in-process server alike.
            QFile ini(dir_.filePath("MarshalS.ini"));
            const std::string text = "[CodePage]\nDBCodePage=936\n\n[DBE Setting]\nMainDBType=POSTGRESQL\nMainServerName=" +
                                     setup.pgConnInfo + "\n";
            if (!ini.open(QIODevice::WriteOnly) || ini.write(text.c_str()) < 0)
                throw std::runtime_error("cannot write the test's server configuration");
        }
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
    // The client folder (the build tree's unless the setup asked for another).
    QString ClientPath() const { return clientPath_; }

private:
    // A copy of the client folder `from` whose configuration names another
    // interface code page or server; the language files and tables are
    // linked. The alert logs stay the test's own.
    QString OwnClient(const QString& from, const ServerSetup& setup)
    {
        QDir source(from), target(dir_.filePath("client"));
        target.mkpath(".");
        for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry.fileName() == "MarshalC.ini" || entry.fileName() == "Log")
                continue;
            QFile::link(entry.absoluteFilePath(), target.filePath(entry.fileName()));
        }
        QFile in(source.filePath("MarshalC.ini"));
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the client configuration in " + from.toStdString());
        QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
        for (QString& line : lines) {
            if (line.startsWith("UICodePage=") && !setup.uiCodePage.isEmpty())
                line = "UICodePage=" + setup.uiCodePage;
            if (line.startsWith("ComputerName=") && !setup.serverAddress.isEmpty())
                line = "ComputerName=" + setup.serverAddress;
            if (line.startsWith("ServerPort=") && !setup.serverAddress.isEmpty())
                line = "ServerPort=" + QString::number(setup.serverPort);
        }
        QFile out(target.filePath("MarshalC.ini"));
        if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n').toUtf8()) < 0)
            throw std::runtime_error("cannot write the test's client configuration");
        return target.path();
    }

    QTemporaryDir dir_;
    QByteArray oldRegistry_;
    QString clientPath_;
};

}  // namespace zentar::test
