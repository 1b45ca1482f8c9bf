// What the application server's test programs share: a throw-away
// PostgreSQL cluster, fresh demo databases of either backend, a client with
// cdsMain/cdsBody1 over a server object, and delta packets built by hand.
#pragma once

#include "AppServer.h"
#include "Schema.h"
#include "SqlDb.h"
#include "platform/AppServerProvider.h"
#include "platform/CodePage.h"
#include "platform/TSocketConnection.h"
#include "platform/data/DBClient.h"
#include "platform/data/DataPacket.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace zentar::appserver::test {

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

// Runs a PostgreSQL tool, as the postgres user when the test runs as root.
inline bool RunPgTool(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (geteuid() == 0)
        p.start("runuser", QStringList{"-u", "postgres", "--", program} + args);
    else
        p.start(program, args);
    bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// A PostgreSQL cluster in a temporary folder, on a free port, for this run.
class PgCluster {
public:
    QString skipReason;
    std::string baseConnInfo;

    ~PgCluster() { Stop(); }

    bool Start()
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
        QString out;
        if (!RunPgTool(bin + "/initdb", {"-D", data_, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--no-locale"},
                       &out)) {
            skipReason = "initdb failed: " + out.left(400);
            return false;
        }
        port_ = FreePort();
        if (!RunPgTool(bin + "/pg_ctl",
                       {"-D", data_, "-w", "-l", dir_->path() + "/pg.log", "-o",
                        QString("-p %1 -c listen_addresses=127.0.0.1 -k %2 -c fsync=off").arg(port_).arg(dir_->path()),
                        "start"},
                       &out)) {
            skipReason = "the cluster did not start: " + out.left(400);
            return false;
        }
        bin_ = bin;
        baseConnInfo = "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres";
        return true;
    }
    void Stop()
    {
        if (!bin_.isEmpty())
            RunPgTool(bin_ + "/pg_ctl", {"-D", data_, "-m", "fast", "stop"});
        bin_.clear();
    }
    // A new empty database.
    std::string NewDatabase()
    {
        std::string name = "t" + std::to_string(++databases_);
#ifdef ZENTAR_HAVE_POSTGRESQL
        auto admin = OpenPostgres(baseConnInfo + " dbname=postgres", 936);
        admin->ExecScript("CREATE DATABASE " + name + " ENCODING 'UTF8' TEMPLATE template0");
#endif
        return baseConnInfo + " dbname=" + name;
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString data_, bin_;
    int port_ = 0;
    int databases_ = 0;
};

// Fresh demo databases of either backend ("sqlite" or "postgresql").
class Databases {
public:
    bool pgUp = false;
    PgCluster pg;

    void Start()
    {
        pgUp = pg.Start();
        if (!pgUp)
            qWarning("PostgreSQL rows will be skipped: %s", qPrintable(pg.skipReason));
    }
    bool Skip(const QString& backend) const { return backend == "postgresql" && !pgUp; }

    // The schema and, unless told otherwise, the demo data.
    DbConfig New(const QString& backend, bool demo = true)
    {
        DbConfig c;
        if (backend == "postgresql") {
            c.kind = DbKind::PostgreSQL;
            c.pgConnInfo = pg.NewDatabase();
        } else {
            c.kind = DbKind::SQLite;
            c.sqliteFile = tmp_.filePath(QString("db%1.sqlite").arg(++count_)).toStdString();
        }
        auto db = OpenDatabase(c, true);
        CreateSchema(*db);
        if (demo)
            CreateDemoData(*db, 936);
        return c;
    }
    QString Folder() const { return tmp_.path(); }

private:
    QTemporaryDir tmp_;
    int count_ = 0;
};

inline int64_t Count(const DbConfig& c, const std::string& sql, const SqlParams& p = {})
{
    auto db = OpenDatabase(c);
    int64_t n = -1;
    db->Query(sql, p, [&](const SqlRow& r) { n = r.Int(0); });
    return n;
}

inline std::vector<std::string> Texts(const DbConfig& c, const std::string& sql, const SqlParams& p = {})
{
    auto db = OpenDatabase(c);
    std::vector<std::string> out;
    db->Query(sql, p, [&](const SqlRow& r) { out.emplace_back(r.IsNull(0) ? std::string_view("(null)") : r.Text(0)); });
    return out;
}

inline void SignOn(const Variant& server, const char* user = "U001")
{
    Variant r = OleCall(server, "Connect",
                        {VarArrayOf({Variant(u"QTMI22"), Variant(Utf8ToWide(user)), Variant(u"DEMO"), Variant(u"DEMO"),
                                     Variant(u"True"), Variant(u"False")})});
    if (r.AsInteger() != 0)
        throw Exception("sign-on refused: " + std::to_string(r.AsInteger()));
}

// One client: a server object (in-process or over TCP) and cdsMain/cdsBody1 on it.
struct Client {
    TSocketConnection conn;
    Variant server;
    std::unique_ptr<TAppServerProviders> source;
    std::unique_ptr<TClientDataSet> main, body;
    std::vector<std::string> refused;

    void Attach(Variant s, const char* user = "U001")
    {
        server = std::move(s);
        SignOn(server, user);
        source = std::make_unique<TAppServerProviders>(server);
    }
    void Open(const std::string& condition, int packet = 20)
    {
        body.reset();
        main = std::make_unique<TClientDataSet>();
        main->setObjectName("cdsMain");
        main->RemoteServer = source.get();
        main->ProviderName = "pvdMain";
        main->PacketRecords = packet;
        main->FetchOnDemand = false;
        auto onError = [this](TClientDataSet&, EReconcileError& e, TUpdateKind) {
            refused.push_back(e.Message());
            return raSkip;
        };
        main->OnReconcileError = onError;
        main->DataRequest(VarArrayOf({Variant(AnsiToWide(condition, 936)), Variant("")}));
        main->Open();
        body = std::make_unique<TClientDataSet>();
        body->setObjectName("cdsBody1");
        body->SetDataSetField(static_cast<TDataSetField*>(&main->FieldByName("qryBody")));
        body->OnReconcileError = onError;
        body->Open();
    }
    bool Refused(const std::string& text) const
    {
        for (const std::string& r : refused)
            if (r.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// ---- delta packets built by hand (a client that is not a data set)

// The layout of pvdMain, as a packet with no rows brings it.
inline TLayoutPtr MainLayoutOf(const Variant& server)
{
    Variant answer = OleCall(server, "AS_GetRecords", {"pvdMain", 0, 0, VarArrayOf({Variant("1=2"), Variant("")})});
    return PacketFromVariant(answer[0]).layout;
}

inline std::unique_ptr<TDataRow> NewRow(const TRecordLayout& l, uint32_t id)
{
    auto r = std::make_unique<TDataRow>();
    r->status = usInserted;
    r->id = id;
    r->values.Reset(l.fields.size());
    for (size_t i = 0; i < l.fields.size(); ++i)
        r->values.SetUnassigned(i);
    return r;
}

inline size_t Field(const TRecordLayout& l, const char* name)
{
    int i = l.IndexOf(name);
    if (i < 0)
        throw Exception(std::string("no field ") + name);
    return static_cast<size_t>(i);
}

// A delta that inserts the document `key` with `lines` lines whose TK004 is `text`.
inline Variant InsertDocument(const TLayoutPtr& layout, const std::string& key, int lines, const std::string& text)
{
    const TRecordLayout& l = *layout;
    size_t nested = Field(l, "qryBody");
    const TRecordLayout& ll = *l.fields[nested].nested;
    uint32_t id = 1;
    auto head = NewRow(l, id++);
    head->values.SetText(Field(l, "TJ001"), key);
    head->values.SetText(Field(l, "TJ003"), "1");
    head->values.SetText(Field(l, "TJ004"), text);
    head->values.SetInt(Field(l, "FLAG"), 1);
    auto set = std::make_shared<TRowSet>();
    for (int i = 1; i <= lines; ++i) {
        auto line = NewRow(ll, id++);
        char seq[16];
        snprintf(seq, sizeof seq, "%04d", i);
        line->values.SetText(Field(ll, "TK001"), key);
        line->values.SetText(Field(ll, "TK002"), seq);
        line->values.SetText(Field(ll, "TK004"), text);
        line->values.SetInt(Field(ll, "FLAG"), 1);
        set->rows.push_back(std::move(line));
    }
    head->values.SetNested(nested, set);
    TDataPacket d;
    d.kind = TPacketKind::Delta;
    d.layout = layout;
    d.rows = std::make_shared<TRowSet>();
    d.rows->rows.push_back(std::move(head));
    return PacketToVariant(d);
}

}  // namespace zentar::appserver::test
