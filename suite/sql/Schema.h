// The server's tables: one description serves the DDL of both databases, the
// record layouts of the packets and the column checks of updates.
#pragma once

#include "SqlDb.h"
#include "platform/data/DataPacket.h"

#include <string>
#include <vector>

namespace zentar::appserver {

struct ColumnDef {
    std::string name;
    TFieldType type = ftString;  // ftString, ftMemo, ftInteger or ftFloat
    int size = 0;                // bytes for ftString
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::vector<std::string> key;  // primary key columns
    bool readable = false;         // master or document data (what client SQL reads is set by the access sets)
    std::string foreign;           // a table constraint, e.g. a foreign key

    const ColumnDef* Find(std::string_view column) const;
    bool HasColumn(std::string_view column) const { return Find(column) != nullptr; }
};

// Every table of the schema.
const std::vector<TableDef>& Tables();
const TableDef& Table(std::string_view name);  // raises ESqlError when unknown

// The program served here and its tables.
constexpr const char* kProgram = "QTMI22";
constexpr const char* kHeadTable = "GSPTJ";
constexpr const char* kLineTable = "GSPTK";
// A view of the users table with the user code (MA001) and name (MA002)
// only: the name of a confirmer (a user) next to the documents, where client
// conditions run and the rest of the users table (groups, passwords) must
// stay out of reach.
constexpr const char* kUserNames = "USRNM";

// The tables client SQL may read, by the kind of call:
// pvdMain's conditions and orders: the documents, their name tables and the
// users' names (kUserNames).
const SqlAccess& DocumentAccess();
// The work center's free SELECT ("SimpleSql"): the program's tables, the
// master data and the administration tables the framework reads. Users,
// rights, passwords, parameters, messages and settings are not among them.
const SqlAccess& ClientReadAccess();
// The conditions of the work center's attachment deletes ("TransactionSQL").
const SqlAccess& AttachAccess();
// The sets above and the single tables of GetBaseLimitedRecs: what
// CreateSchema prepares restricted access for.
std::vector<SqlAccess> StandardAccessSets();

// The server's date as "YYYYMMDD".
std::string TodayText();

// Creates the tables in an empty database and prepares restricted access
// for the standard sets (on PostgreSQL the reader role and its set roles,
// see PgDb.cpp).
void CreateSchema(SqlConnection& db);

// The layout version CreateSchema writes. Raise it with every change to the
// tables or the demo data the programs rely on.
constexpr int kSchemaVersion = 9;
// Refuses a database made for another layout, with what to do about it.
void CheckSchemaVersion(SqlConnection& db);

// A message of the message table (MSGTB) with its "%s" replaced by the
// arguments in turn, in the language of the database code page (936
// Simplified Chinese, 950 Traditional Chinese, otherwise English), as text in
// that code page; kind and code themselves when the table has no such message.
std::string ServerMessage(SqlConnection& db, unsigned codePage, const std::string& kind, const std::string& code,
                          const std::vector<std::string>& args);

struct DemoOptions {
    int employees = 300;
    int items = 400;
    int documents = 60;
    int linesPerDocument = 0;  // 0: 1 to 6 lines each
    std::string company = "DEMO";
    // Where the demo writes the files of its document store (created when
    // missing); empty: the store stays empty.
    std::string documentFolder;
};
// The document folder next to a demo database file: "<folder of file>/documents".
std::string DemoDocumentFolder(const std::string& databaseFile);
// Fills the master tables, the administration tables, users and their
// rights, and some documents with lines. Texts are written in the code page.
void CreateDemoData(SqlConnection& db, unsigned codePage, const DemoOptions& options = {});

// Bulk documents for tests and benchmarks: `count` documents with keys
// prefix + number and `lines` lines each, in one transaction.
void CreateBulkDocuments(SqlConnection& db, const std::string& prefix, int count, int lines, unsigned codePage);

}  // namespace zentar::appserver
