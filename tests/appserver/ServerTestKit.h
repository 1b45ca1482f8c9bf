// What the application server's test programs share: a throw-away
// PostgreSQL cluster, fresh demo databases of either backend, a client with
// cdsMain/cdsBody1 over a server object, and delta packets built by hand.
#pragma once

#include "AppServer.h"
#include "PgCluster.h"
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

#include <memory>
#include <string>
#include <vector>

namespace zentar::appserver::test {

using zentar::test::FreePort;
using zentar::test::PgCluster;

// Fresh demo databases of either backend ("sqlite" or "postgresql").
class Databases {
public:
    // Stays false until Start brings the cluster up; Skip reads it to decide which PostgreSQL rows
    // are skipped.
    bool pgUp = false;
    PgCluster pg;

    void Start()
    {
        // Start with no argument uses trust logins, with no passwords. A cluster that does not
        // start is not an error here: the warning gives its reason and the postgresql rows skip
        // later.
        pgUp = pg.Start();
        if (!pgUp)
            qWarning("PostgreSQL rows will be skipped: %s", qPrintable(pg.skipReason));
    }
    // Only the backend "postgresql" can be skipped, and only while the cluster is down; any other
    // name is never skipped.
    bool Skip(const QString& backend) const { return backend == "postgresql" && !pgUp; }

    // The schema and, unless told otherwise, the demo data.
    DbConfig New(const QString& backend, bool demo = true)
    {
        DbConfig c;
        // Any backend name but "postgresql" falls through to SQLite. count_ is raised before use,
        // so the files are db1.sqlite, db2.sqlite and so on in tmp_, and each call gets a new one.
        if (backend == "postgresql") {
            c.kind = DbKind::PostgreSQL;
            c.pgConnInfo = pg.NewDatabase();
        } else {
            c.kind = DbKind::SQLite;
            c.sqliteFile = tmp_.filePath(QString("db%1.sqlite").arg(++count_)).toStdString();
        }
        // The schema and the demo data (code page 936) go into this handle, which closes on
        // return; callers reopen the database from the returned config.
        auto db = OpenDatabase(c, true);
        CreateSchema(*db);
        if (demo)
            CreateDemoData(*db, 936);
        return c;
    }
    QString Folder() const { return tmp_.path(); }

private:
    // Holds the SQLite files; QTemporaryDir removes the folder when the Databases object goes.
    QTemporaryDir tmp_;
    int count_ = 0;
};

// Keeps the first column of the last row the query yields, and -1 when it yields no rows; a
// COUNT(*) gives exactly one row.
inline int64_t Count(const DbConfig& c, const std::string& sql, const SqlParams& p = {})
{
    auto db = OpenDatabase(c);
    int64_t n = -1;
    db->Query(sql, p, [&](const SqlRow& r) { n = r.Int(0); });
    return n;
}

// One string per row, from the first column; a NULL becomes "(null)".
inline std::vector<std::string> Texts(const DbConfig& c, const std::string& sql, const SqlParams& p = {})
{
    auto db = OpenDatabase(c);
    std::vector<std::string> out;
    db->Query(sql, p, [&](const SqlRow& r) { out.emplace_back(r.IsNull(0) ? std::string_view("(null)") : r.Text(0)); });
    return out;
}

// Connect takes one array of six wide strings; any nonzero answer throws with that number.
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
    // Reconcile messages from both data sets, in arrival order; nothing here clears them between
    // saves.
    std::vector<std::string> refused;

    // Must come before Open, which hands source to the new cdsMain.
    void Attach(Variant s, const char* user = "U001")
    {
        server = std::move(s);
        SignOn(server, user);
        source = std::make_unique<TAppServerProviders>(server);
    }
    void Open(const std::string& condition, int packet = 20, const std::string& order = "")
    {
        // body is bound to main's nested field, so it goes before main is replaced.
        body.reset();
        main = std::make_unique<TClientDataSet>();
        main->setObjectName("cdsMain");
        main->RemoteServer = source.get();
        main->ProviderName = "pvdMain";
        main->PacketRecords = packet;
        main->FetchOnDemand = false;
        // Records the message and returns raSkip, so the refused row is skipped and the apply goes
        // on; ApplyUpdates then reports the error count.
        auto onError = [this](TClientDataSet&, EReconcileError& e, TUpdateKind) {
            refused.push_back(e.Message());
            return raSkip;
        };
        main->OnReconcileError = onError;
        // The condition is turned into a wide string from code page 936; the order goes as it is.
        main->DataRequest(VarArrayOf({Variant(AnsiToWide(condition, 936)), Variant(order)}));
        main->Open();
        body = std::make_unique<TClientDataSet>();
        body->setObjectName("cdsBody1");
        // The lines come from main's nested field qryBody, so main must be open first.
        body->SetDataSetField(static_cast<TDataSetField*>(&main->FieldByName("qryBody")));
        body->OnReconcileError = onError;
        body->Open();
    }
    static std::string Text(TDataSet& ds, const char* f) { return ds.FieldByName(f).AsString(); }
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
    // The condition "1=2" matches no row, so the answer's packet carries the layout alone.
    Variant answer = OleCall(server, "AS_GetRecords", {"pvdMain", 0, 0, VarArrayOf({Variant("1=2"), Variant("")})});
    return PacketFromVariant(answer[0]).layout;
}

// Every field is unassigned, so only the fields set afterwards travel in the delta.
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
    // A missing field throws here instead of handing back -1 as an index.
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
        // Zero-padded to four digits; from 10000 on the width grows.
        snprintf(seq, sizeof seq, "%04d", i);
        line->values.SetText(Field(ll, "TK001"), key);
        line->values.SetText(Field(ll, "TK002"), seq);
        line->values.SetText(Field(ll, "TK004"), text);
        line->values.SetInt(Field(ll, "FLAG"), 1);
        set->rows.push_back(std::move(line));
    }
    // The lines travel inside the header's nested field; the delta has one top-level row.
    head->values.SetNested(nested, set);
    TDataPacket d;
    d.kind = TPacketKind::Delta;
    d.layout = layout;
    d.rows = std::make_shared<TRowSet>();
    d.rows->rows.push_back(std::move(head));
    return PacketToVariant(d);
}

}  // namespace zentar::appserver::test
