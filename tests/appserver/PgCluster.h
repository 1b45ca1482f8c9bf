// A throw-away PostgreSQL cluster for the application server's tests: a
// temporary data folder, a free port on the loopback address, started for
// the run and stopped at its end. Run as root, the server runs as the
// postgres user. pg_ctl detaches the server from the test, so a watchdog
// stops it (and removes its folder) when the test process goes away without
// stopping it: killed, crashed or timed out.
#pragma once

#include "SqlDb.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "LoopbackPort.h"

#include <unistd.h>

#include <memory>
#include <string>

namespace zentar::test {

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
    ~PgCluster() { Stop(); }

    bool Start(bool passwords = false)
    {
#ifndef ZENTAR_HAVE_POSTGRESQL
        skipReason = "this build has no PostgreSQL support";
        return false;
#endif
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
        StartWatchdog();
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
#ifdef ZENTAR_HAVE_POSTGRESQL
        auto admin = appserver::OpenPostgres(baseConnInfo + " dbname=postgres", 936);
        admin->ExecScript("CREATE DATABASE " + name + " ENCODING 'UTF8' TEMPLATE template0");
#endif
        return baseConnInfo + " dbname=" + name;
    }

private:
    void StartWatchdog()
    {
        QString stop = QString("%1/pg_ctl -D '%2' -m immediate stop").arg(bin_, data_);
        if (geteuid() == 0)
            stop = "runuser -u postgres -- " + stop;
        QString script = QString("while kill -0 %1 2>/dev/null; do sleep 1; done; %2 >/dev/null 2>&1; rm -rf '%3'")
                             .arg(getpid())
                             .arg(stop, dir_->path());
        QProcess::startDetached("sh", {"-c", script});
    }

    std::unique_ptr<QTemporaryDir> dir_;
    QString data_, bin_;
    int port_ = 0;
    int databases_ = 0;
};

}  // namespace zentar::test
