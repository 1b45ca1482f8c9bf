// The state of one session of the application server and the parts its
// members are built from, shared by the files of the server object. Private
// to suite/appserver: nothing outside includes it.
#pragma once

#include "AppServer.h"
#include "Schema.h"
#include "SqlGuard.h"
#include "platform/AppServerProtocol.h"
#include "platform/data/DataPacket.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentar::appserver {

namespace proto = appserver_protocol;

struct OpenQuery {
    std::string sql;
    int64_t position = 0;
    std::unique_ptr<SqlCursor> cursor;
};

struct ColorDefinition;  // ColorProvider.cpp

struct AppServerObject::Session {
    DbConfig config;
    ServerLog log;
    std::unique_ptr<SqlConnection> db;

    bool signedOn = false;
    std::string program, user, company, dbName, group;
    int pendingTopRow = 0;
    bool isSeq = false;
    std::string seqNo;
    std::string mainCondition, mainOrder;
    int mainTopRow = 0;
    std::string conUser, conProgram;
    std::map<std::string, OpenQuery> cursors;
    std::map<std::string, std::string> serverData;  // program's name=value lines
    // The program's colour definition as last read, and its text.
    std::shared_ptr<const ColorDefinition> colorDefinition;
    std::string colorDefinitionText;

    SqlConnection& Db()
    {
        if (!db) {
            auto opened = OpenDatabase(config);
            CheckSchemaVersion(*opened);
            db = std::move(opened);
        }
        return *db;
    }
    void Log(const std::string& line)
    {
        if (log)
            log(line);
    }
    void RequireSignOn(std::string_view member)
    {
        if (!signedOn)
            throw EOleError(std::string(member) + ": the session has not signed on (call Connect first)");
    }
};

using Session = AppServerObject::Session;

// ---- arguments

// Texts of calls: wide texts were read from code page 936 by the client, so
// writing them back in 936 gives the bytes the client meant; ANSI texts are
// taken as they came.
std::string DbText(const Variant& v);
std::string Trim(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// Elements of an argument that may be an array or the arguments themselves.
std::vector<Variant> Elements(const VariantArgs& args);

// ---- the program's queries

// The confirmer (TJ007) is a user: the name comes from the users' names
// (USRNM, the user code and name of QVRMA and nothing else, so that client
// conditions on the same statement cannot reach the rest of the users table).
inline constexpr const char* kHeadFrom =
    "GSPTJ GSPTJ LEFT JOIN CMSMV MV1 ON MV1.MV001 = GSPTJ.TJ001 "
    "LEFT JOIN CMSMV MV2 ON MV2.MV001 = GSPTJ.TJ011 LEFT JOIN CMSME ME ON ME.ME001 = GSPTJ.TJ010 "
    "LEFT JOIN USRNM UN ON UN.MA001 = GSPTJ.TJ007";
inline constexpr const char* kLineFrom =
    "GSPTK GSPTK LEFT JOIN GSPMA GP ON GP.MA001 = '1' "
    "LEFT JOIN INVMA MA ON MA.MA001 = GP.MA002 AND MA.MA002 = GSPTK.TK003 "
    "LEFT JOIN INVMB MB ON MB.MB001 = GSPTK.TK004";

struct NameColumn {
    const char* name;
    const char* expr;
    int size;
};
inline constexpr NameColumn kHeadNames[] = {{"TJ001C", "MV1.MV002", 10}, {"TJ011C", "MV2.MV002", 10},
                                 {"TJ010C", "ME.ME002", 20},  {"TJ007C", "UN.MA002", 10}};
inline constexpr NameColumn kLineNames[] = {{"TK003C", "MA.MA003", 12}, {"TK004C", "MB.MB002", 60}};

// ---- the providers' reading (MainProvider.cpp)

struct MainRequest {
    std::string condition, order;
};

const SqlAccess& MainAccess();
std::string PublishedSelect(const char* table, const char* from, const NameColumn* names, size_t n);
MainRequest ParseMainRequest(const Variant& request);
std::string WhereClause(const MainRequest& r);
// The documents' statement around a select list (the columns, without FROM):
// the request's condition and order through the fences, the key as the last
// order, at most `top` rows when top > 0. pvdMain and pvdColor share it, so
// both answer the same documents in the same order.
std::string DocumentSql(std::string_view select, const MainRequest& r, int top);
std::string MainSql(const MainRequest& r, int top);
// Reads on from `position` rows of the provider's open cursor over `sql`
// (opened restricted to MainAccess, again when the statement or position is
// not where the last packet stopped); count -1 reads to the end. Returns
// how many rows came.
int FetchPacket(Session& s, const std::string& provider, const std::string& sql, int count, int64_t position,
                const RowCallback& onRow);
// A text cut to the field's size on a character boundary of the code page.
std::string_view FitText(std::string_view text, const TFieldDesc& f, unsigned codePage);
Variant MainGetRecords(Session& s, int count, int64_t position, const Variant& request, int& recsOut);
Variant ConSaveGetRecords(Session& s, int count, int64_t position, int& recsOut);

// ---- the colours of the documents (ColorProvider.cpp)

// pvdColor: the request of pvdMain; per document its key and a colour text
// per coloured component of the program's colour definition, with the lines'
// colours nested. Refuses a rule that does not pass the fences, and fails
// with a coded message when the rules cannot be evaluated.
Variant ColorGetRecords(Session& s, int count, int64_t position, const Variant& request, int& recsOut);
// The statement pvdColor runs for the request (checks condition, order and rules).
std::string ColorSql(Session& s, const MainRequest& r);
SqlValue CellValue(const TRowValues& v, size_t i);
std::string ValueText(const SqlValue& v);

// ---- status transactions (StatusTransaction.cpp)

// A status transaction of the definition table TXNDF, every table and column
// it names checked against the schema (they are put into statements as
// names, so nothing else may pass).
struct StatusDef {
    std::string name;
    const TableDef* head = nullptr;
    std::vector<std::string> headKey;
    std::string status, confirmer, confirmDate;  // confirmDate may be empty
    const TableDef* line = nullptr;              // may be null: no lines
    std::vector<std::string> lineKey;            // the line columns holding headKey
    std::string lineStatus;
    std::string approval;                        // may be empty: no approval status kept
};
// The transaction of that name, or none. A definition that names what the
// schema lacks raises ESqlError (a fault of the installation, not of the client).
std::optional<StatusDef> FindStatusDef(SqlConnection& db, const std::string& name);
// The transaction whose header table is `table`, or none.
std::optional<StatusDef> StatusDefOfTable(SqlConnection& db, const std::string& table);
// Whether two status values mean the same: alike but for trailing blanks,
// and the empty status is the open one ("N").
bool SameStatus(std::string_view a, std::string_view b);

// ---- saving (DeltaApplier.cpp)

// Applies a delta of a provider in one transaction; the rows refused come
// back as an error packet (empty when none was).
Variant ApplyDelta(Session& s, const std::string& provider, const Variant& deltaValue, int maxErrors, int& errorCount);

}  // namespace zentar::appserver
