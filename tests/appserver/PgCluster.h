// A throw-away PostgreSQL cluster for the application server's tests: a
// temporary data folder, a free port on the loopback address, started for
// the run and stopped at its end. Run as root, the server runs as the
// postgres user.
#pragma once

#include "SqlDb.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace zentar::test {

inline int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Runs a PostgreSQL program (as the postgres user when run as root).
inline bool RunPgProgram(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (geteuid() == 0) {
        p.start("runuser", QStringList{"-u", "postgres", "--", program} + args);
    } else {
        p.start(program, args);
    }
    bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

class PgCluster {
public:
    QString skipReason;
    std::string baseConnInfo;

    // With passwords, TCP logins need one (SCRAM), as on a real server; the
    // superuser's is in baseConnInfo.
    bool Start(bool passwords = false)
    {
        QString bin = qEnvironmentVariable("ZENTAR_PG_BIN", "/usr/lib/postgresql/15/bin");
        if (!QFile::exists(bin + "/initdb") || !QFile::exists(bin + "/pg_ctl")) {
            skipReason = "PostgreSQL server binaries not found in " + bin + " (set ZENTAR_PG_BIN)";
            return false;
        }
        dir_ = std::make_unique<QTemporaryDir>();
        data_ = dir_->path() + "/data";
        if (geteuid() == 0 && QProcess::execute("chown", {"postgres", dir_->path()}) != 0) {
            skipReason = "cannot hand the cluster folder to the postgres user";
            return false;
        }
        QStringList init{"-D", data_, "-U", "postgres", "-E", "UTF8", "--no-locale"};
        const char* password = "cluster-secret";
        if (passwords) {
            QString pwfile = dir_->path() + "/pw";
            QFile f(pwfile);
            if (!f.open(QIODevice::WriteOnly) || f.write(password) < 0)
                return false;
            f.close();
            if (geteuid() == 0)
                QProcess::execute("chown", {"postgres", pwfile});
            init << "--auth-local=trust" << "--auth-host=scram-sha-256" << ("--pwfile=" + pwfile);
        } else {
            init << "-A" << "trust";
        }
        QString out;
        if (!RunPgProgram(bin + "/initdb", init, &out)) {
            skipReason = "initdb failed: " + out.left(400);
            return false;
        }
        port_ = FreePort();
        if (!RunPgProgram(bin + "/pg_ctl",
                          {"-D", data_, "-w", "-l", dir_->path() + "/pg.log", "-o",
                           QString("-p %1 -c listen_addresses=127.0.0.1 -k %2 -c fsync=off").arg(port_).arg(dir_->path()),
                           "start"},
                          &out)) {
            skipReason = "the cluster did not start: " + out.left(400);
            return false;
        }
        bin_ = bin;
        baseConnInfo = "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres";
        if (passwords)
            baseConnInfo += std::string(" password=") + password;
        return true;
    }
    void Stop()
    {
        if (!bin_.isEmpty())
            RunPgProgram(bin_ + "/pg_ctl", {"-D", data_, "-m", "fast", "stop"});
        bin_.clear();
    }
    // A new empty database.
    std::string NewDatabase()
    {
        std::string name = "t" + std::to_string(++databases_);
        auto admin = appserver::OpenPostgres(baseConnInfo + " dbname=postgres", 936);
        admin->ExecScript("CREATE DATABASE " + name + " ENCODING 'UTF8' TEMPLATE template0");
        return baseConnInfo + " dbname=" + name;
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString data_, bin_;
    int port_ = 0;
    int databases_ = 0;
};

}  // namespace zentar::test
