#include "Schema.h"

#include "Attachments.h"

#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/Text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace zentar::appserver {
namespace {

ColumnDef S(std::string n, int size) { return {std::move(n), ftString, size}; }
ColumnDef I(std::string n) { return {std::move(n), ftInteger, 0}; }
ColumnDef F(std::string n) { return {std::move(n), ftFloat, 0}; }
ColumnDef M(std::string n) { return {std::move(n), ftMemo, 0}; }

// The audit and user-defined columns every document table carries.
void AddStandard(std::vector<ColumnDef>& cols)
{
    cols.push_back(S("COMPANY", 10));
    cols.push_back(S("CREATOR", 10));
    cols.push_back(S("USR_GROUP", 10));
    cols.push_back(S("CREATE_DATE", 17));
    cols.push_back(S("MODIFIER", 10));
    cols.push_back(S("MODI_DATE", 17));
    cols.push_back(I("FLAG"));
    char buf[8];
    for (int i = 1; i <= 12; ++i) {
        snprintf(buf, sizeof buf, "UDF%02d", i);
        cols.push_back(S(buf, 255));
    }
    for (int i = 51; i <= 62; ++i) {
        snprintf(buf, sizeof buf, "UDF%02d", i);
        cols.push_back(F(buf));
    }
}

std::vector<TableDef> BuildTables()
{
    std::vector<TableDef> t;
    {
        TableDef d{"GSPTJ", {S("TJ001", 10), S("TJ002", 8), S("TJ003", 1), S("TJ004", 255), S("TJ005", 8), I("TJ006"),
                             S("TJ007", 10), S("TJ008", 1), S("TJ009", 1), S("TJ010", 6), S("TJ011", 10), I("TJ012")},
                   {"TJ001"}, true, ""};
        AddStandard(d.columns);
        t.push_back(d);
    }
    {
        TableDef d{"GSPTK", {S("TK001", 10), S("TK002", 4), S("TK003", 6), S("TK004", 20), S("TK005", 1)},
                   {"TK001", "TK002"}, true, "FOREIGN KEY (TK001) REFERENCES GSPTJ (TJ001)"};
        AddStandard(d.columns);
        t.push_back(d);
    }
    // Master data the lookups and the name columns read.
    t.push_back({"CMSMV", {S("MV001", 10), S("MV002", 10), S("MV004", 6), S("MV020", 8)}, {"MV001"}, true, ""});
    t.push_back({"CMSME", {S("ME001", 6), S("ME002", 20)}, {"ME001"}, true, ""});
    t.push_back({"INVMA", {S("MA001", 1), S("MA002", 6), S("MA003", 12)}, {"MA001", "MA002"}, true, ""});
    t.push_back({"INVMB",
                 {S("MB001", 20), S("MB002", 60), S("MB003", 60), S("MB004", 4), S("MB005", 6), S("MB028", 20),
                  S("MB029", 20)},
                 {"MB001"}, true, ""});
    t.push_back({"INVMH", {S("MH001", 20), S("MH002", 30)}, {"MH002"}, true, ""});
    t.push_back({"GSPMA", {S("MA001", 10), S("MA002", 1)}, {"MA001"}, true, ""});
    t.push_back({"CMSMF", {S("MF001", 4), S("MF002", 20), I("MF003"), I("MF004"), I("MF005"), I("MF006")}, {"MF001"}, true,
                 ""});
    t.push_back({"NUMFD", {S("FD001", 20), S("FD002", 20), I("FD003"), I("FD004")}, {"FD001", "FD002"}, true, ""});
    // Administration tables the framework reads.
    t.push_back({"ADMMB",
                 {S("MB001", 20), S("MB002", 60), S("MB003", 20), S("MB004", 60), S("MB005", 60), S("MB006", 60),
                  S("MB007", 60), S("MB008", 20), S("MB009", 1), S("MB010", 1), S("MB011", 60), S("MB012", 60),
                  S("MB013", 60)},
                 {"MB001"}, false, ""});
    t.push_back({"ADMMD", {S("MD001", 20), S("MD002", 20), S("MD003", 40), S("MD004", 40)}, {"MD001", "MD002"}, false, ""});
    t.push_back({"ADMTK", {S("TK001", 20), S("TK002", 60), S("TK003", 1)}, {"TK001"}, false, ""});
    t.push_back({"ADMTL",
                 {S("TL001", 20), S("TL002", 4), S("TL003", 20), S("TL005", 10), S("TL006", 20), S("TL010", 1),
                  I("TL011"), S("TL012", 255), S("TL013", 255)},
                 {"TL001", "TL002"}, false, ""});
    t.push_back({"ADMTJ", {S("TJ001", 20), S("TJ002", 10), S("TJ003", 20), S("TJ005", 20)}, {"TJ001", "TJ002", "TJ003"},
                 false, ""});
    t.push_back({"F2LINK", {S("LK001", 1), S("LK002", 20), S("LK003", 20), S("LK004", 20), S("LK005", 10)},
                 {"LK001", "LK002", "LK003"}, false, ""});
    t.push_back({"ADMMR",
                 {S("MR001", 20), S("MR002", 4), S("MR003", 20), S("MR004", 20), S("MR005", 20), S("MR006", 20),
                  S("MR007", 20), S("MR008", 20), S("MR009", 4), S("MR010", 20), I("MR011")},
                 {"MR001", "MR002", "MR011"}, false, ""});
    t.push_back({"ADMMQ",
                 {S("MQ001", 20), S("MQ002", 4), S("MQ003", 1), S("MQ004", 60), S("MQ006", 1), S("MQ007", 1),
                  S("MQ008", 1)},
                 {"MQ001", "MQ002"}, false, ""});
    // The workflow variables a document sends for approval: program,
    // document type ("****" every type), order, the field, where it is read
    // ("M11_TABLE" the header, "D11_TABLE" the current line) and the
    // variable's name in the workflow. (ADMMR keeps the document links.)
    t.push_back({"ADMMW",
                 {S("MW001", 20), S("MW002", 4), I("MW003"), S("MW004", 20), S("MW005", 20), S("MW006", 40)},
                 {"MW001", "MW002", "MW003"}, false, ""});
    t.push_back({"VLSMC",
                 {S("MC001", 20), S("MC002", 4), S("MC006", 1), S("MC007", 1), S("MC008", 1), S("MC009", 60)},
                 {"MC001", "MC002"}, false, ""});
    t.push_back({"VLSME",
                 {S("ME001", 20), S("ME002", 60), S("ME003", 60), S("ME004", 60), S("ME005", 60), S("ME006", 255),
                  M("ME007")},
                 {"ME001", "ME002", "ME003", "ME004", "ME005", "ME006"}, false, ""});
    // VL006 flow identity, VL007 key condition, VL008 sender, VL009 state
    // ("0" waiting, "D" decided), VL010 the
    // action sent ("0" confirm, "1" unconfirm, "2" invalidate, "3" cancel
    // the invalidation), VL011 who decided, VL012 when, VL013 the approval
    // status given, VL014 the opinion. A decided job ("D") no longer counts
    // as queued; it stays for the trail until the document is sent again.
    t.push_back({"VLJOBQUE", {S("VL001", 10), S("VL002", 20), S("VL003", 255), S("VL004", 17), M("VL005"),
                              S("VL006", 60), S("VL007", 255), S("VL008", 10), S("VL009", 1), S("VL010", 2),
                              S("VL011", 10), S("VL012", 17), S("VL013", 1), M("VL014")},
                 {"VL001", "VL002", "VL003"}, false, ""});
    // The pictures of the printed document sent with a job: its key, the
    // page number, the size in bytes and the file (base64).
    t.push_back({"VLJOBPIC", {S("VP001", 10), S("VP002", 20), S("VP003", 255), I("VP004"), I("VP005"), M("VP006")},
                 {"VP001", "VP002", "VP003", "VP004"}, false, ""});
    t.push_back({"QVRMB",
                 {S("MB001", 10), S("MB002", 60), S("MB008", 255), S("MB009", 255), S("MB010", 60), S("MB011", 60),
                  S("MB012", 20)},  // MB012: the company's database name
                 {"MB001"}, false, ""});
    t.push_back({"WARRANT", {S("NT001", 20), S("NT002", 60)}, {"NT001", "NT002"}, false, ""});
    t.push_back({"ATTACH",
                 {S("Parent", 20), S("CompanyID", 10), S("KeyValues", 255), S("UserID", 10), S("Type", 10), I("SeqNo"),
                  S("FileName", 255), S("DocID", 40), S("Revision", 10), S("AddDate", 8), S("AddTime", 6),
                  S("KeyFields", 255), I("FileSize")},
                 {"Parent", "CompanyID", "KeyValues", "SeqNo"}, false, ""});
    // The content of an attachment, one row per ATTACH row: its bytes as
    // base64 text (both databases keep texts, and PostgreSQL would recode
    // raw bytes), the size and the SHA-256 of the bytes, checked on reading.
    // Deleting the ATTACH row deletes the content with it.
    t.push_back({"ATTCT",
                 {S("Parent", 20), S("CompanyID", 10), S("KeyValues", 255), I("SeqNo"), I("CT_SIZE"),
                  S("CT_SHA256", 64), M("CT_DATA")},
                 {"Parent", "CompanyID", "KeyValues", "SeqNo"}, false,
                 "FOREIGN KEY (Parent, CompanyID, KeyValues, SeqNo) REFERENCES ATTACH (Parent, CompanyID, KeyValues, "
                 "SeqNo) ON DELETE CASCADE"});
    t.push_back({"ADMNH", {S("NH001", 20), S("NH002", 60), M("NH003")}, {"NH001"}, false, ""});
    t.push_back({"DOCUS",
                 {S("NCONDITION", 20), S("CREATOR", 10), S("PROGRAMME", 20), S("CREATE_DATE", 8), M("VCONDITION"),
                  I("ActivePage")},
                 {"NCONDITION", "CREATOR", "PROGRAMME"}, false, ""});
    // Users, groups, rights, parameters and settings.
    // MA005: the sign-on password as "sha256:" + hex digest of user ":" password; empty = none set.
    t.push_back({"QVRMA", {S("MA001", 10), S("MA002", 20), S("MA003", 10), S("MA004", 1), S("MA005", 80)}, {"MA001"},
                 false, ""});
    t.push_back({"QVRMC", {S("MC001", 10), S("MC002", 40)}, {"MC001"}, false, ""});
    t.push_back({"QVRMD", {S("MD001", 10), S("MD002", 10)}, {"MD001", "MD002"}, false, ""});
    t.push_back({"QVRMF", {S("MF001", 10), S("MF002", 20), S("MF003", 60), S("MF004", 255), S("MF005", 255)},
                 {"MF001", "MF002"}, false, ""});
    t.push_back({"QVRMG", {S("MG001", 10), S("MG002", 20), S("MG003", 255)}, {"MG001", "MG002", "MG003"}, false, ""});
    t.push_back({"SYSPA", {S("PA001", 10), S("PA002", 10), S("PA003", 255)}, {"PA001", "PA002"}, false, ""});
    t.push_back({"SVRDF", {S("DF001", 20), S("DF002", 20), M("DF003")}, {"DF001", "DF002"}, false, ""});
    // MS003 Simplified Chinese, MS004 Traditional Chinese, MS005 English.
    t.push_back({"MSGTB", {S("MS001", 1), S("MS002", 6), S("MS003", 255), S("MS004", 255), S("MS005", 255)},
                 {"MS001", "MS002"}, false, ""});
    t.push_back({"USRDF", {S("UD001", 10), S("UD002", 10), S("UD003", 20), S("UD004", 100), M("UD005")},
                 {"UD001", "UD002", "UD003", "UD004"}, false, ""});
    t.push_back({"USRFM", {S("FM001", 10), S("FM002", 20), M("FM003")}, {"FM001", "FM002"}, false, ""});
    // Customers, suppliers and cost accounts (the quick-code lookups of the work center).
    t.push_back({"COPMA", {S("MA001", 10), S("MA002", 20), S("MA003", 60)}, {"MA001"}, true, ""});
    t.push_back({"PURMA", {S("MA001", 10), S("MA002", 20), S("MA003", 60)}, {"MA001"}, true, ""});
    t.push_back({"ACTMA", {S("MA001", 20), S("MA002", 60), S("MA003", 1)}, {"MA001"}, true, ""});
    // The users' phrase lists: company, user, order, phrase.
    t.push_back({"QVRPH", {S("PH001", 10), S("PH002", 10), I("PH003"), S("PH004", 255)}, {"PH001", "PH002", "PH003"},
                 false, ""});
    // The status transactions (confirm, unconfirm, invalidate, cancel the
    // invalidation) a program runs through the application server, by
    // transaction name: TD002 header table, TD003 its key columns ("," between
    // them), TD004 header status column, TD005 confirmer column, TD006 confirm
    // date column (empty: the table keeps none), TD007 line table, TD008 the
    // line columns holding the header key (in TD003's order), TD009 line status
    // column, TD010 the header's approval status column (empty: the program
    // sends nothing for approval). The apply path takes the status columns it
    // guards from here too.
    t.push_back({"TXNDF",
                 {S("TD001", 20), S("TD002", 20), S("TD003", 60), S("TD004", 20), S("TD005", 20), S("TD006", 20),
                  S("TD007", 20), S("TD008", 60), S("TD009", 20), S("TD010", 20)},
                 {"TD001"}, false, ""});
    // The document store: a document and its revision (INVMB.MB028, MB029
    // for an item) and the file that holds it on the server.
    t.push_back({"DMSDOC", {S("DC001", 20), S("DC002", 20), S("DC003", 255)}, {"DC001", "DC002"}, false, ""});
    // The task centre's work items: company, user, number, kind, link, time stamp.
    t.push_back({"ZTTASK", {S("TS001", 10), S("TS002", 10), I("TS003"), S("TS004", 10), S("TS005", 2000), S("TS006", 17)},
                 {"TS001", "TS002", "TS003"}, false, ""});
    return t;
}

std::string SqlType(const ColumnDef& c, DbKind kind)
{
    switch (c.type) {
    case ftString: return "VARCHAR(" + std::to_string(c.size) + ")";
    case ftInteger: return "INTEGER";
    case ftFloat: return "DOUBLE PRECISION";
    default: return kind == DbKind::SQLite ? "TEXT" : "TEXT";
    }
}

std::string Ansi(const char* utf8, unsigned cp) { return Utf8ToAnsi(utf8, cp); }

}  // namespace

const ColumnDef* TableDef::Find(std::string_view column) const
{
    for (const ColumnDef& c : columns)
        if (SameTextAscii(c.name, column))
            return &c;
    return nullptr;
}

const std::vector<TableDef>& Tables()
{
    static const std::vector<TableDef> tables = BuildTables();
    return tables;
}

const TableDef& Table(std::string_view name)
{
    for (const TableDef& t : Tables())
        if (SameTextAscii(t.name, name))
            return t;
    throw ESqlError("unknown table " + std::string(name));
}

std::string TodayText()
{
    return FormatDateTime("yyyymmdd", Now());
}

std::string ServerMessage(SqlConnection& db, unsigned codePage, const std::string& kind, const std::string& code,
                          const std::vector<std::string>& args)
{
    const char* column = codePage == 936 ? "MS003" : codePage == 950 ? "MS004" : "MS005";
    std::string text;
    bool found = false;
    db.Query(std::string("SELECT ") + column + " FROM MSGTB WHERE MS001 = ? AND MS002 = ?", {kind, code},
             [&](const SqlRow& r) {
                 found = true;
                 text = std::string(r.Text(0));
             });
    if (!found)
        text = kind + code;
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            out += next < args.size() ? args[next++] : std::string();
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void CheckSchemaVersion(SqlConnection& db)
{
    int64_t version = 0;
    try {
        db.Query("SELECT VERSION FROM ZTSCHEMA", {}, [&](const SqlRow& r) { version = r.Int(0); });
    } catch (const ESqlError&) {
        version = 0;  // made before the layout carried a version
    }
    if (version != kSchemaVersion)
        throw ESqlError("the database has layout version " + std::to_string(version) + " but this program needs " +
                        std::to_string(kSchemaVersion) +
                        "; create a new one with zentar-appserver --create-demo (or move the old file away)");
}

void CreateSchema(SqlConnection& db)
{
    InTransaction(db, [&] {
        for (const TableDef& t : Tables()) {
            std::string sql = "CREATE TABLE " + t.name + " (";
            for (const ColumnDef& c : t.columns)
                sql += c.name + " " + SqlType(c, db.Kind()) + ", ";
            sql += "PRIMARY KEY (";
            for (size_t i = 0; i < t.key.size(); ++i)
                sql += (i ? ", " : "") + t.key[i];
            sql += ")";
            if (!t.foreign.empty())
                sql += ", " + t.foreign;
            sql += ")";
            db.ExecScript(sql);
        }
        db.ExecScript("CREATE INDEX GSPTJ_TJ011 ON GSPTJ (TJ011)");
        // The users' names, readable where the users table is not: the
        // documents' select names the confirmer from here.
        db.ExecScript(std::string("CREATE VIEW ") + kUserNames + " (MA001, MA002) AS SELECT MA001, MA002 FROM QVRMA");
        db.ExecScript("CREATE TABLE ZTSCHEMA (VERSION INTEGER NOT NULL)");
        db.Exec("INSERT INTO ZTSCHEMA (VERSION) VALUES (?)", {SqlValue(int64_t{kSchemaVersion})});
        db.PrepareRestrictedAccess(StandardAccessSets());
    });
}

const SqlAccess& DocumentAccess()
{
    static const SqlAccess a{{"GSPTJ", "GSPTK", "CMSMV", "CMSME", "INVMA", "INVMB", "GSPMA", kUserNames},
                             {{kUserNames, {"QVRMA.MA001", "QVRMA.MA002"}}}};
    return a;
}

const SqlAccess& ClientReadAccess()
{
    static const SqlAccess a{{"GSPTJ", "GSPTK", "CMSMV", "CMSME", "INVMA", "INVMB", "INVMH", "GSPMA", "CMSMF",
                              "NUMFD", "COPMA", "PURMA", "ACTMA", "ADMMB", "ADMMD", "ADMTK", "ADMTL", "ADMTJ",
                              "F2LINK", "ADMMR", "ADMMQ", "VLSMC", "VLSME", "VLJOBQUE", "QVRMB", "WARRANT", "ATTACH",
                              "ADMNH"}};
    return a;
}

const SqlAccess& AttachAccess()
{
    static const SqlAccess a{{"ATTACH"}};
    return a;
}

std::vector<SqlAccess> StandardAccessSets()
{
    return {DocumentAccess(), ClientReadAccess(), AttachAccess(), SqlAccess{{kHeadTable}}, SqlAccess{{kLineTable}}};
}

namespace {

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱",
                                 "胡", "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯"};
const char* const kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟",
                              "涛", "明", "超", "秀英", "霞", "平", "刚", "桂英", "建华", "志强", "海燕", "文"};
const char* const kDepartments[] = {"总经理室", "财务部", "人事部", "采购部", "销售一部", "销售二部",
                                    "仓储部", "品管部", "研发部", "信息部", "客服部", "门市部"};
const char* const kCategories[] = {"烟酒", "饮料", "零食", "日用品", "家电", "数码", "服饰", "生鲜", "药品", "图书"};
const char* const kItemWords[] = {"矿泉水", "绿茶", "啤酒", "白酒", "薯片", "饼干", "洗发水", "牙膏", "电饭煲",
                                  "耳机", "衬衫", "苹果", "感冒药", "笔记本", "咖啡", "牛奶", "巧克力", "毛巾"};
const char* const kReasons[] = {"内部员工限购", "促销商品限制", "特价商品不得购买", "管制商品", "库存紧张"};

std::string Code(const char* prefix, int n, int width)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
    return buf;
}


std::string InsertSql(const TableDef& t, const std::vector<std::string>& cols)
{
    std::string sql = "INSERT INTO " + t.name + " (";
    for (size_t i = 0; i < cols.size(); ++i)
        sql += (i ? ", " : "") + cols[i];
    sql += ") VALUES (";
    for (size_t i = 0; i < cols.size(); ++i)
        sql += i ? ", ?" : "?";
    return sql + ")";
}

// One demo document: the header's own values and who made it.
struct DemoDocument {
    std::string key, date, kind, reason, dept, applicant;
    std::string status = "N";  // TJ008, copied into the lines' TK005
    std::string approval = "N";  // TJ009: "S" sent for approval
    std::string confirmer;     // TJ007
    std::string creator = "DS", group = "G01", modifier;
    int lines = 1;
};

// Picks `count` values of 1..pool for the lines of one document: distinct
// while the pool allows it (a document that names a category or an item
// twice cannot be saved again), in a random order of their own.
std::vector<int> LineValues(std::mt19937& rng, int pool, int count)
{
    std::vector<int> all(static_cast<size_t>(pool));
    for (int i = 0; i < pool; ++i)
        all[static_cast<size_t>(i)] = i + 1;
    std::vector<int> out;
    while (static_cast<int>(out.size()) < count) {
        std::shuffle(all.begin(), all.end(), rng);
        for (int v : all)
            if (static_cast<int>(out.size()) < count)
                out.push_back(v);
    }
    return out;
}

void InsertDocument(SqlConnection& db, const DemoDocument& d, const std::string& company, std::mt19937& rng, int items,
                    int categories)
{
    static const std::string head = InsertSql(Table("GSPTJ"), {"TJ001", "TJ002", "TJ003", "TJ004", "TJ005", "TJ006",
                                                               "TJ007", "TJ008", "TJ009", "TJ010", "TJ011", "TJ012",
                                                               "COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE",
                                                               "MODIFIER", "MODI_DATE", "FLAG"});
    static const std::string line = InsertSql(Table("GSPTK"), {"TK001", "TK002", "TK003", "TK004", "TK005", "COMPANY",
                                                               "CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER",
                                                               "MODI_DATE", "FLAG"});
    std::string modified = d.modifier.empty() ? std::string() : d.date;
    db.Exec(head, {d.key, d.date, d.kind, d.reason, d.date, int64_t{0}, d.confirmer, d.status, d.approval, d.dept,
                   d.applicant, int64_t{0}, company, d.creator, d.group, d.date, d.modifier, modified, int64_t{0}});
    bool byCategory = d.kind == "1";
    std::vector<int> values = LineValues(rng, byCategory ? categories : items, d.lines);
    for (int l = 1; l <= d.lines; ++l) {
        int v = values[static_cast<size_t>(l - 1)];
        std::string cat = byCategory ? Code("C", v, 3) : std::string();
        std::string item = byCategory ? std::string() : Code("ITEM-", v, 5);
        db.Exec(line, {d.key, Code("", l, 4), cat, item, d.status, company, d.creator, d.group, d.date, d.modifier,
                       modified, int64_t{0}});
    }
}

// The work center's message table: every kind and code the framework shows,
// in Simplified Chinese, Traditional Chinese and English. "%s" and "%d" take
// the arguments the callers pass; codes shown without arguments hold none.
struct MessageRow {
    const char* kind;
    const char* code;
    const char* chs;
    const char* cht;
    const char* eng;
};
const MessageRow kMessages[] = {
    {"E", "000001", "%s 不存在!", "%s 不存在!", "%s does not exist."},
    {"W", "000004", "%s 不存在, 是否继续?", "%s 不存在, 是否繼續?", "%s does not exist. Continue anyway?"},
    {"E", "000002", "%s 已存在!", "%s 已存在!", "%s already exists."},
    {"W", "000005", "%s 已存在, 是否继续?", "%s 已存在, 是否繼續?", "%s already exists. Continue anyway?"},
    {"E", "000003", "%s 不可空白!", "%s 不可空白!", "%s must not be empty."},
    {"E", "000004", "您没有本作业的资料权限!", "您沒有本作業的資料權限!", "You have no data rights for this program."},
    {"E", "000005", "日期格式错误!", "日期格式錯誤!", "The date is not valid."},
    {"E", "000007", "删除失败!", "刪除失敗!", "The document could not be deleted."},
    {"E", "000008", "保存失败!", "儲存失敗!", "The document could not be saved."},
    {"E", "000009", "单据日期不可小于或等于关帐日期!", "單據日期不可小於或等於關帳日期!",
     "The document date must be after the closing date."},
    {"E", "000015", "找不到客户端设置(注册表)!", "找不到用戶端設定(登錄檔)!",
     "The client configuration (registry key) is missing."},
    {"E", "000016", "没有设置应用服务器!", "沒有設定應用伺服器!", "No application server is configured."},
    {"E", "000032", "%s", "%s", "%s"},
    {"E", "000033", "作业执行错误!", "作業執行錯誤!", "The program could not carry out the command."},
    {"E", "000038", "作业启动参数不足!", "作業啟動參數不足!", "The program was started with too few parameters."},
    {"E", "100002", "月份错误!", "月份錯誤!", "The month is not valid."},
    {"E", "100187", "时间格式错误!", "時間格式錯誤!", "The time is not valid."},
    {"E", "200820", "年份必须在1753与9999之间!", "年份必須在1753與9999之間!", "The year must be between 1753 and 9999."},
    {"E", "100280", "%s 的值不可大于 %s!", "%s 的值不可大於 %s!", "%s must not be greater than %s."},
    {"E", "100288", "%s 的值不可小于 -%s!", "%s 的值不可小於 -%s!", "%s must not be less than -%s."},
    {"W", "000001", "查询出错, 请检查查询条件!", "查詢出錯, 請檢查查詢條件!", "The query failed. Please check the conditions."},
    {"W", "100079", "%s", "%s", "%s"},
    {"W", "200399", "是否重新计算单身的自定义栏位?", "是否重新計算單身的自定義欄位?",
     "Recalculate the user-defined fields of the lines?"},
    {"C", "000001", "确定要删除本笔资料吗?", "確定要刪除本筆資料嗎?", "Delete this document?"},
    {"C", "000002", "确定要放弃修改吗?", "確定要放棄修改嗎?", "Discard your changes?"},
    {"C", "000004", "确定要放弃新增的资料吗?", "確定要放棄新增的資料嗎?", "Discard the new document?"},
    {"C", "000005", "确定要删除本行吗?", "確定要刪除本行嗎?", "Delete this line?"},
    {"C", "200002", "确定要执行作废/取消作废吗?", "確定要執行作廢/取消作廢嗎?", "Invalidate (or restore) this document?"},
    {"D", "000001", "新增的资料尚未保存, 是否保存?", "新增的資料尚未儲存, 是否儲存?",
     "The new document has not been saved. Save it now?"},
    {"D", "000002", "修改的资料尚未保存, 是否保存?", "修改的資料尚未儲存, 是否儲存?",
     "Your changes have not been saved. Save them now?"},
    {"I", "000006", "%s 已被改为 %s!", "%s 已被改為 %s!", "%s was changed to %s."},
    {"I", "200007", "送签成功!%s", "送簽成功!%s", "The document was sent for approval.%s"},
    {"E", "200128", "送签失败, 单据已在签核中!%s", "送簽失敗, 單據已在簽核中!%s",
     "Sending failed: the document is already being approved.%s"},
    {"E", "200129", "送签失败, 签核流程设置错误!%s", "送簽失敗, 簽核流程設定錯誤!%s",
     "Sending failed: the approval flow is not set up correctly.%s"},
    {"I", "200010", "%s", "%s", "%s"},
    {"E", "200119", "品号重复!", "品號重複!", "The same item appears on more than one line."},
    {"E", "200120", "分类重复!", "分類重複!", "The same category appears on more than one line."},
    {"E", "200130", "单据已在签核队列中!", "單據已在簽核佇列中!", "The document is already waiting for approval."},
    {"E", "200132", "没有签核变量!", "沒有簽核變數!", "There are no approval variables."},
    {"E", "200133", "单据 %s 正在签核中, 不可变更!", "單據 %s 正在簽核中, 不可變更!",
     "The document %s is waiting for its approval and cannot be changed."},
    {"E", "200134", "签核图片不能接受: %s", "簽核圖片不能接受: %s", "The approval pictures are refused: %s"},
    {"E", "200135", "单据 %s 不在签核队列中!", "單據 %s 不在簽核佇列中!", "The document %s is not waiting for approval."},
    {"E", "200136", "签核状态 %s 不能使用!", "簽核狀態 %s 不能使用!", "The approval status %s cannot be used."},
    {"E", "200570", "您没有单头资料的基本资料权限!", "您沒有單頭資料的基本資料權限!",
     "You have no rights on the header's base data."},
    {"E", "200571", "您没有以下单头资料的基本资料权限: %s", "您沒有以下單頭資料的基本資料權限: %s",
     "You have no rights on the header's base data: %s"},
    {"E", "200572", "您没有单身资料的基本资料权限!", "您沒有單身資料的基本資料權限!",
     "You have no rights on the lines' base data."},
    {"E", "200573", "您没有以下单身资料的基本资料权限: %s", "您沒有以下單身資料的基本資料權限: %s",
     "You have no rights on the lines' base data: %s"},
    {"E", "200574", "您没有单身特性资料的基本资料权限!", "您沒有單身特性資料的基本資料權限!",
     "You have no rights on the lines' characteristic data."},
    {"E", "200575", "您没有以下单身特性资料的基本资料权限: %s", "您沒有以下單身特性資料的基本資料權限: %s",
     "You have no rights on the lines' characteristic data: %s"},
    // Refusals of the status transactions and of saves that would go around them.
    {"E", "200901", "单据 %s 已审核, 不可重复审核!", "單據 %s 已審核, 不可重複審核!", "The document %s is already confirmed."},
    {"E", "200902", "单据 %s 尚未审核!", "單據 %s 尚未審核!", "The document %s is not confirmed."},
    {"E", "200903", "单据 %s 已作废!", "單據 %s 已作廢!", "The document %s is already invalidated."},
    {"E", "200904", "单据 %s 已审核, 不可作废!", "單據 %s 已審核, 不可作廢!",
     "The document %s is confirmed and cannot be invalidated."},
    {"E", "200905", "单据 %s 未作废, 不可取消作废!", "單據 %s 未作廢, 不可取消作廢!",
     "The document %s is not invalidated; there is no invalidation to cancel."},
    {"E", "200906", "单据 %s 已被其他用户修改, 请重新查询后再执行!", "單據 %s 已被其他使用者修改, 請重新查詢後再執行!",
     "The document %s was changed by another user; query it again and retry."},
    {"E", "200907", "单据 %s 不存在!", "單據 %s 不存在!", "There is no document %s."},
    {"E", "200908", "单据 %s 已审核或作废, 不可修改或删除!", "單據 %s 已審核或作廢, 不可修改或刪除!",
     "The document %s is confirmed, unconfirmed or invalidated and cannot be changed or deleted."},
    {"E", "200909", "%s 只能由审核/作废作业修改!", "%s 只能由審核/作廢作業修改!",
     "%s can only be changed by confirming or invalidating the document."},
    {"E", "200910", "交易资料错误: %s", "交易資料錯誤: %s", "The transaction request is not valid: %s"},
    {"E", "200911", "作业 %s 没有审核交易!", "作業 %s 沒有審核交易!", "The program %s has no status transaction."},
    {"E", "200912", "公司 %s 不是登录的公司!", "公司 %s 不是登入的公司!",
     "The company %s is not the company signed on."},
    {"E", "200913", "品号文件不能打开: %s", "品號文件不能開啟: %s", "The item's document cannot be opened: %s"},
    {"E", "200914", "作业 %s 的颜色管理定义不能使用: %s", "作業 %s 的顏色管理定義不能使用: %s",
     "The colour definition of the program %s cannot be used: %s"},
};

// Saved query schemes of the demo user, in the form the query dialog writes
// them: a grid scheme (label CR LF operator CR LF value CR LF connective, BS
// after each row) and an advanced one with a line condition (BEL after the
// row limit, ETX between header lines, sort items, the line switch and the
// line conditions).
void InsertDemoSchemes(SqlConnection& db, unsigned cp)
{
    const std::string insert = "INSERT INTO DOCUS (NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
                               "VALUES (?, 'DS', ?, ?, ?, ?)";
    db.Exec(insert, {Ansi("员工E0002起", cp), std::string(kProgram), TodayText(),
                     Ansi("500\x07员工编号\r\n大于或等于\r\nE0002\r\nAND\x08", cp), int64_t{0}});
    db.Exec(insert, {Ansi("烟酒类单据", cp), std::string(kProgram), TodayText(),
                     std::string("200\x07\x03\x03" "1\x03(GSPTK.TK003 = 'C001')"), int64_t{1}});
}

void InsertMessages(SqlConnection& db, unsigned cp)
{
    for (const MessageRow& m : kMessages)
        db.Exec("INSERT INTO MSGTB (MS001, MS002, MS003, MS004, MS005) VALUES (?, ?, ?, ?, ?)",
                {std::string(m.kind), std::string(m.code), Ansi(m.chs, cp), Ansi(m.cht, cp), std::string(m.eng)});
}

// What the work center serves besides the messages: the company's database,
// the program's library, customers, suppliers, cost accounts, phrases, a
// user-defined-field lookup link and the workflow service address.
void InsertShellData(SqlConnection& db, unsigned cp, const std::string& company)
{
    db.Exec("UPDATE QVRMB SET MB012 = ?, MB008 = 'https://workflow.zentar.example/opinion', MB009 = 'GetApproveOpinion' "
            "WHERE MB001 = ?",
            {company, company});
    db.Exec("UPDATE ADMMB SET MB012 = 'QTMI22C' WHERE MB001 = ?", {std::string(kProgram)});
    const char* customers[][2] = {{"百货商场", "华东百货商场有限公司"}, {"连锁超市", "新城连锁超市"},
                                  {"便利店", "街角便利店"},         {"批发中心", "南方批发中心"}};
    for (int i = 0; i < static_cast<int>(std::size(customers)); ++i)
        db.Exec("INSERT INTO COPMA (MA001, MA002, MA003) VALUES (?, ?, ?)",
                {Code("K", i + 1, 3), Ansi(customers[i][0], cp), Ansi(customers[i][1], cp)});
    const char* suppliers[][2] = {{"饮料厂", "清泉饮料厂"}, {"食品公司", "好味食品公司"}, {"电器厂", "光明电器厂"}};
    for (int i = 0; i < static_cast<int>(std::size(suppliers)); ++i)
        db.Exec("INSERT INTO PURMA (MA001, MA002, MA003) VALUES (?, ?, ?)",
                {Code("S", i + 1, 3), Ansi(suppliers[i][0], cp), Ansi(suppliers[i][1], cp)});
    const char* accounts[][3] = {{"5101", "主营业务成本", "1"}, {"5401", "其他业务成本", "1"}, {"6601", "销售费用", "2"},
                                 {"6602", "管理费用", "2"}};
    for (auto& a : accounts)
        db.Exec("INSERT INTO ACTMA (MA001, MA002, MA003) VALUES (?, ?, ?)",
                {std::string(a[0]), Ansi(a[1], cp), std::string(a[2])});
    const char* phrases[] = {"内部员工限购", "促销期间限购", "特价商品不得购买"};
    for (int i = 0; i < static_cast<int>(std::size(phrases)); ++i)
        db.Exec("INSERT INTO QVRPH (PH001, PH002, PH003, PH004) VALUES (?, 'DS', ?, ?)",
                {company, int64_t{i + 1}, Ansi(phrases[i], cp)});
    db.Exec("INSERT INTO F2LINK (LK001, LK002, LK003, LK004, LK005) VALUES ('1', 'CMS', 'MV', 'CMSMV', '01')");
}

// The document store's demo files: the items ITEM-00001 and ITEM-00002
// (documents DOC000001 and DOC000002, revision "A") have a small PDF and a
// text file; the other items' documents are not in the store.
void InsertDemoDocuments(SqlConnection& db, const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::path dir(folder);
    fs::create_directories(dir);
    const std::string pdf =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 144]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
        "4 0 obj<</Length 46>>stream\nBT /F1 18 Tf 20 70 Td (ITEM-00001 sheet) Tj ET\nendstream endobj\n"
        "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    const struct {
        const char* document;
        const char* file;
        std::string text;
    } files[] = {{"DOC000001", "ITEM-00001.pdf", pdf},
                 {"DOC000002", "ITEM-00002.txt", "ITEM-00002\nStorage: dry and cool; keep away from sunlight.\n"}};
    for (const auto& f : files) {
        fs::path path = dir / f.file;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << f.text;
        if (!out.flush())
            throw ESqlError("cannot write the demo document " + path.string());
        // A document is opened, never run: the demo's files carry no execute permission.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
        db.Exec("INSERT INTO DMSDOC (DC001, DC002, DC003) VALUES (?, 'A', ?)",
                {std::string(f.document), fs::absolute(path).lexically_normal().string()});
    }
}

// Approval for two more companies over the same documents: DEMO2 with the
// program's own approval settings (SYS060 "Y"), DEMO3 with the workflow
// product's (SYS060 and SYS174 "Y", its web service and opinions). The
// program takes part in the workflow (flow options and flow key set); DEMO
// keeps approval off. The documents waiting for approval ("S") have their
// jobs queued for DEMO2.
void InsertApprovalDemo(SqlConnection& db, unsigned cp, const std::vector<std::string>& waiting)
{
    const std::string program = kProgram;
    db.Exec("UPDATE ADMMB SET MB007 = 'VL' WHERE MB001 = ?", {program});
    struct Company {
        const char* code;
        const char* name;
        const char* sys174;
    } companies[] = {{"DEMO2", "示范公司(签核)", "N"}, {"DEMO3", "示范公司(流程)", "Y"}};
    for (const Company& c : companies) {
        db.Exec("INSERT INTO QVRMB (MB001, MB002, MB008, MB009, MB010, MB011, MB012) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {std::string(c.code), Ansi(c.name, cp),
                 std::string(*c.sys174 == 'Y' ? "https://workflow.zentar.example/opinion" : ""),
                 std::string(*c.sys174 == 'Y' ? "GetApproveOpinion" : ""),
                 std::string(*c.sys174 == 'Y' ? "ZentarFlow" : ""), std::string(*c.sys174 == 'Y' ? "10.0.0.10" : ""),
                 std::string(c.code)});
        db.Exec("INSERT INTO SYSPA (PA001, PA002, PA003) SELECT ?, PA002, PA003 FROM SYSPA WHERE PA001 = 'DEMO' AND "
                "PA002 NOT IN ('SYS060', 'SYS174')",
                {std::string(c.code)});
        db.Exec("INSERT INTO SYSPA (PA001, PA002, PA003) VALUES (?, 'SYS060', 'Y')", {std::string(c.code)});
        db.Exec("INSERT INTO SYSPA (PA001, PA002, PA003) VALUES (?, 'SYS174', ?)",
                {std::string(c.code), std::string(c.sys174)});
    }
    // Own settings: every type ("****") needs approval to confirm, unconfirm
    // and invalidate; type "1" is sent as soon as a new document is saved ("C").
    db.Exec("INSERT INTO ADMMQ (MQ001, MQ002, MQ003, MQ004, MQ006, MQ007, MQ008) "
            "VALUES (?, '****', 'Y', 'FLOW-QTMI22', 'Y', 'Y', 'N')",
            {program});
    db.Exec("INSERT INTO ADMMQ (MQ001, MQ002, MQ003, MQ004, MQ006, MQ007, MQ008) "
            "VALUES (?, '1', 'C', 'FLOW-QTMI22-1', 'Y', 'N', 'N')",
            {program});
    // The workflow product's settings.
    db.Exec("INSERT INTO VLSMC (MC001, MC002, MC006, MC007, MC008, MC009) VALUES (?, '****', 'Y', 'Y', 'Y', 'FLOW-VL')",
            {program});
    // The variables each send carries.
    const char* variables[][4] = {{"TJ001", "M11_TABLE", "EMPLOYEE", ""}, {"TJ002", "M11_TABLE", "DOCDATE", ""},
                                  {"TJ004", "M11_TABLE", "REASON", ""},   {"TK004", "D11_TABLE", "ITEM", ""}};
    for (const char* type : {"****", "1"}) {
        int order = 0;
        for (auto& v : variables)
            db.Exec("INSERT INTO ADMMW (MW001, MW002, MW003, MW004, MW005, MW006) VALUES (?, ?, ?, ?, ?, ?)",
                    {program, std::string(type), int64_t{++order}, std::string(v[0]), std::string(v[1]),
                     std::string(v[2])});
    }
    // Jobs of the documents waiting, sent by DS.
    for (const std::string& key : waiting)
        db.Exec("INSERT INTO VLJOBQUE (VL001, VL002, VL003, VL004, VL005, VL006, VL007, VL008, VL009, VL010) "
                "VALUES ('DEMO2', ?, ?, ?, ?, 'FLOW-QTMI22', ?, 'DS', '0', '0')",
                {program, key, FormatDateTime("yyyymmddhhnnsszzz", Now()), std::string("SP7\nEMPLOYEE,C," + key + ";"),
                 "GSPTJ.TJ001 = '" + key + "'"});
    // Opinions the workflow product gave on two documents.
    const char* opinions[][3] = {{"E0003", "3", "同意, 按规定执行。"}, {"E0006", "2", "理由不充分, 请补充说明后重送。"}};
    for (auto& o : opinions) {
        std::string xml = std::string("<Response><ResponseContent><ContentText><Form><TargetFormID>FLOW-VL"
                                      "</TargetFormID><TargetSheetNo>") +
                          o[0] + "</TargetSheetNo></Form><Opinion><Status>" + o[1] +
                          "</Status><Person>DS</Person><Text>" + o[2] +
                          "</Text></Opinion></ContentText></ResponseContent></Response>";
        db.Exec("INSERT INTO VLSME (ME001, ME002, ME003, ME004, ME005, ME006, ME007) VALUES (?, ?, '', '', '', '', ?)",
                {program, std::string(o[0]), Ansi(xml.c_str(), cp)});
    }
}

// The program's document links: the applicant of a restricted-sale
// document names an employee, whose own document (the one keyed by the
// employee) a Ctrl+click on the applicant opens in a second window of the
// program. No document type: the row belongs to no approval setting.
void InsertDemoLinks(SqlConnection& db)
{
    db.Exec("INSERT INTO ADMMR (MR001, MR002, MR003, MR004, MR005, MR006, MR007, MR008, MR009, MR010, MR011) "
            "VALUES (?, '', '', 'TJ011', 'TJ011', ?, 'TJ001', 'TJ001', '', '', 1)",
            {std::string(kProgram), std::string(kProgram)});
}

}  // namespace

std::string DemoDocumentFolder(const std::string& databaseFile)
{
    namespace fs = std::filesystem;
    fs::path parent = fs::absolute(fs::path(databaseFile)).parent_path();
    return (parent / "documents").string();
}

// Files attached to the first documents: a scanned note with a Chinese
// name and a text file on the first, a text file on the third.
void InsertDemoAttachments(SqlConnection& db, unsigned cp, const std::string& company, int documents)
{
    struct DemoFile {
        int document;
        const char* user;
        const char* name;  // UTF-8
        std::string content;
    };
    const DemoFile files[] = {
        {1, "U002", "限购说明.txt", Ansi("本单据的商品只限内部员工购买，每人每月限一件。\r\n", cp)},
        {1, "DS", "approval-note.txt", "Approved by the store manager on the phone.\r\n"},
        {3, "U004", "receipt-scan.txt", "Receipt 0815, 2 items, paid in cash.\r\n"},
    };
    for (const DemoFile& f : files) {
        if (f.document > documents)
            continue;
        // A database whose code page has no Chinese keeps the name in ASCII.
        std::string name = Ansi(f.name, cp);
        if (AnsiToUtf8(name, cp) != f.name)
            name = "purchase-limit.txt";
        InsertAttachment(db, AttachmentOwner{company, kProgram, Code("E", f.document, 4)}, f.user, "TJ001", name,
                         f.content);
    }
}

void CreateDemoData(SqlConnection& db, unsigned cp, const DemoOptions& o)
{
    std::mt19937 rng(20240611);
    const int nSur = std::size(kSurnames), nGiven = std::size(kGiven), nDept = std::size(kDepartments);
    const int nCat = std::size(kCategories), nWord = std::size(kItemWords);
    InTransaction(db, [&] {
        for (int i = 0; i < nDept; ++i)
            db.Exec("INSERT INTO CMSME (ME001, ME002) VALUES (?, ?)", {Code("D", i + 1, 2), Ansi(kDepartments[i], cp)});
        std::vector<std::string> departments;  // of each employee
        for (int i = 1; i <= o.employees; ++i) {
            std::string name = std::string(kSurnames[rng() % nSur]) + kGiven[rng() % nGiven];
            departments.push_back(Code("D", static_cast<int>(rng() % nDept) + 1, 2));
            db.Exec("INSERT INTO CMSMV (MV001, MV002, MV004, MV020) VALUES (?, ?, ?, ?)",
                    {Code("E", i, 4), Ansi(name.c_str(), cp), departments.back(), std::string("20200101")});
        }
        db.Exec("INSERT INTO GSPMA (MA001, MA002) VALUES ('1', '1')");
        for (int i = 0; i < nCat; ++i)
            db.Exec("INSERT INTO INVMA (MA001, MA002, MA003) VALUES ('1', ?, ?)", {Code("C", i + 1, 3), Ansi(kCategories[i], cp)});
        for (int i = 1; i <= o.items; ++i) {
            int w = static_cast<int>(rng() % nWord);
            std::string name = std::string(kItemWords[w]) + std::to_string(100 + static_cast<int>(rng() % 900)) + "g";
            db.Exec("INSERT INTO INVMB (MB001, MB002, MB003, MB004, MB005, MB028, MB029) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {Code("ITEM-", i, 5), Ansi(name.c_str(), cp), Ansi("标准装", cp), Ansi("个", cp),
                     Code("C", w % nCat + 1, 3), Code("DOC", i, 6), std::string("A")});
            db.Exec("INSERT INTO INVMH (MH001, MH002) VALUES (?, ?)", {Code("ITEM-", i, 5), Code("69", 1000000 + i, 11)});
        }
        db.Exec("INSERT INTO CMSMF (MF001, MF002, MF003, MF004, MF005, MF006) VALUES ('RMB', ?, 4, 2, 4, 2)",
                {Ansi("人民币", cp)});
        db.Exec("INSERT INTO CMSMF (MF001, MF002, MF003, MF004, MF005, MF006) VALUES ('USD', ?, 4, 2, 4, 2)",
                {Ansi("美元", cp)});
        db.Exec("INSERT INTO NUMFD (FD001, FD002, FD003, FD004) VALUES ('GSPTJ', 'TJ006', 5, 0)");
        db.Exec("INSERT INTO NUMFD (FD001, FD002, FD003, FD004) VALUES ('GSPTJ', 'TJ012', 5, 0)");

        // The program, its table definitions and the company.
        db.Exec("INSERT INTO ADMMB (MB001, MB002, MB003, MB004, MB005, MB006, MB007, MB008, MB009, MB010, MB011) "
                "VALUES (?, ?, 'QTMR22', '', '', '', '', 'TJ001', 'Y', 'W', ?)",
                {std::string(kProgram), Ansi("员工限销商品", cp), std::string("Restricted-sale goods")});
        db.Exec("INSERT INTO QVRMB (MB001, MB002, MB008, MB009, MB010, MB011) VALUES (?, ?, '', '', '', '')",
                {o.company, Ansi("示范公司", cp)});
        db.Exec("INSERT INTO WARRANT (NT001, NT002) VALUES ('QTMR22', ?)", {Ansi("标准格式", cp)});
        db.Exec("INSERT INTO ADMMD (MD001, MD002, MD003, MD004) VALUES ('GSPTJ', 'UDF01', ?, 'User field 1')",
                {Ansi("自定义一", cp)});
        // The table definitions (M11_..., D11_...) belong to the provider and are
        // answered from its code; the rest of the program's server data is kept here.
        const char* defs[][2] = {
            {"H11_KEY", ""},
            {"H11_TABLE", ""},
            {"F11_KEY", ""},
            {"F11_TABLE", ""},
            {"MAX_RECORD", "20"},
        };
        for (auto& d : defs)
            db.Exec("INSERT INTO SVRDF (DF001, DF002, DF003) VALUES (?, ?, ?)",
                    {std::string(kProgram), std::string(d[0]), std::string(d[1])});

        // Users, groups and rights.
        db.Exec("INSERT INTO QVRMC (MC001, MC002) VALUES ('G01', ?)", {Ansi("业务组", cp)});
        db.Exec("INSERT INTO QVRMC (MC001, MC002) VALUES ('G02', ?)", {Ansi("管理组", cp)});
        db.Exec("INSERT INTO QVRMC (MC001, MC002) VALUES ('G03', ?)", {Ansi("门店组", cp)});
        const char* users[][3] = {{"DS", "系统管理员", "G02"}, {"U001", "王小明", "G01"}, {"U002", "李华", "G01"},
                                  {"U003", "只读用户", "G01"},  {"U004", "陈店长", "G03"}, {"U005", "周店员", "G03"}};
        for (auto& u : users) {
            db.Exec("INSERT INTO QVRMA (MA001, MA002, MA003, MA004) VALUES (?, ?, ?, 'Y')",
                    {std::string(u[0]), Ansi(u[1], cp), std::string(u[2])});
            db.Exec("INSERT INTO QVRMD (MD001, MD002) VALUES (?, ?)", {std::string(u[0]), std::string(u[2])});
        }
        db.Exec("INSERT INTO QVRMD (MD001, MD002) VALUES ('DS', 'G01')");
        db.Exec("INSERT INTO QVRMF (MF001, MF002, MF003, MF004, MF005) VALUES ('G01', ?, "
                "'A,Y,N,NYYYYYYYYYYY,YYYYYYY,YYYYYYY', '', '')",
                {std::string(kProgram)});
        db.Exec("INSERT INTO QVRMF (MF001, MF002, MF003, MF004, MF005) VALUES ('G02', ?, "
                "'A,N,N,NYYYYYYYYYYY,YYYYYYY,YYYYYYY', '', '')",
                {std::string(kProgram)});
        db.Exec("INSERT INTO QVRMF (MF001, MF002, MF003, MF004, MF005) VALUES ('U003', ?, "
                "'A,N,N,NNNNNNNNNNNN,NNNNNNN,NNNNNNN', 'btnQuery=Y', '')",
                {std::string(kProgram)});
        // Rights by owner (element 2 "Y"): U004 does everything on the
        // documents it made, may only edit those of its group (G03) and may
        // only read the others. U005, of the same group, has the group's
        // ordinary rights.
        db.Exec("INSERT INTO QVRMF (MF001, MF002, MF003, MF004, MF005) VALUES ('U004', ?, "
                "'A,Y,Y,NYYYYYYYYYYY,NYNNNNN,NNNNNNN', '', '')",
                {std::string(kProgram)});
        db.Exec("INSERT INTO QVRMF (MF001, MF002, MF003, MF004, MF005) VALUES ('G03', ?, "
                "'A,Y,N,NYYYYYYYYYYY,YYYYYYY,YYYYYYY', '', '')",
                {std::string(kProgram)});

        // System parameters of the company.
        const char* params[][2] = {{"SYS001", "1"}, {"SYS002", "-"}, {"SYS003", "RMB"}, {"SYS024", "1"},
                                   {"SYS025", "1"}, {"SYS053", "2"}, {"SYS054", "2"}, {"SYS055", "2"},
                                   {"SYS056", "2"}, {"SYS060", "N"}, {"SYS150", "Y"}, {"SYS151", "500"},
                                   {"sys068", "3"}, {"SYS174", "N"}, {"QVR002", ""}};
        for (auto& p : params)
            db.Exec("INSERT INTO SYSPA (PA001, PA002, PA003) VALUES (?, ?, ?)",
                    {o.company, std::string(p[0]), std::string(p[1])});
        InsertMessages(db, cp);
        InsertShellData(db, cp, o.company);
        InsertDemoLinks(db);
        db.Exec("INSERT INTO TXNDF (TD001, TD002, TD003, TD004, TD005, TD006, TD007, TD008, TD009, TD010) "
                "VALUES (?, 'GSPTJ', 'TJ001', 'TJ008', 'TJ007', '', 'GSPTK', 'TK001', 'TK005', 'TJ009')",
                {std::string(kProgram)});
        if (!o.documentFolder.empty())
            InsertDemoDocuments(db, o.documentFolder);
        // The users' settings of the program's screens: the reason's default
        // text, a required user field on the detail page, a header combo
        // with its items and default, the user-field tab hidden, and the
        // line grid in the clerk's order: sequence number, category, its
        // name, item, its name (positions applied in numeric order: 1, 2, 3,
        // 10, 11), and a line combo with its default.
        std::string settings =
            std::string("<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<!-- ZentarERP用户设置 -->\r\n") +
            "<MT_User CompanyID=\"" + o.company + "\" ProgID=\"" + kProgram + "\">\r\n"
            "<Components>\r\n"
            "<Component ID=\"edTJ004\"><DEFAULTTEXT>内部员工限购</DEFAULTTEXT></Component>\r\n"
            "<Component ID=\"edUDF01\"><DisplayLabel>工号牌</DisplayLabel><DCVisible>Y</DCVisible>"
            "<Parent>tbsHead1</Parent><Left>420</Left><Top>150</Top><Required>-1</Required></Component>\r\n"
            "<Component ID=\"cboUDF02\"><DisplayLabel>限销等级</DisplayLabel><DCVisible>Y</DCVisible>"
            "<Parent>tbsHead1</Parent><Left>420</Left><Top>180</Top><Items>1.一般\t1\n2.重要\t2</Items>"
            "<DEFAULTTEXT>1</DEFAULTTEXT></Component>\r\n"
            "<Component ID=\"tbsUDF\"><DCVisible>N</DCVisible></Component>\r\n"
            "</Components>\r\n"
            "<gdBody1>\r\n"
            "<Field ID=\"TK004\"><Index>10</Index></Field>\r\n"
            "<Field ID=\"TK003C\"><Index>3</Index></Field>\r\n"
            "<Field ID=\"TK004C\"><Index>11</Index></Field>\r\n"
            "<Field ID=\"TK002\"><Index>1</Index></Field>\r\n"
            "<Field ID=\"TK003\"><Index>2</Index></Field>\r\n"
            "<Field ID=\"UDF01\"><DisplayLabel>备注</DisplayLabel><Visible>Y</Visible>"
            "<ControlType>Combo</ControlType><DefaultText>A</DefaultText></Field>\r\n"
            "</gdBody1>\r\n"
            "</MT_User>";
        db.Exec("INSERT INTO USRFM (FM001, FM002, FM003) VALUES (?, ?, ?)",
                {o.company, std::string(kProgram), Utf8ToAnsi(settings, 936)});
        // The program's colours: confirmed documents and those waiting for
        // their approval in the document list (the number field shows the
        // confirmed ones in bold), lines of the tobacco and alcohol category
        // in red in the category column. Colours are 0x00BBGGRR.
        std::string colors =
            "<colormanager>\r\n"
            "<head>\r\n"
            "<component name=\"gdHead\" enable=\"Y\">\r\n"
            "<condition value=\"GSPTJ.TJ008 = 'Y'\" bkcolor=\"13434828\" colorx=\"32768\" msg=\"已审核\"/>\r\n"
            "<condition value=\"GSPTJ.TJ009 = 'S'\" bkcolor=\"10092543\" colorx=\"16711680\" italic=\"Y\" "
            "msg=\"送签中\"/>\r\n"
            "</component>\r\n"
            "<component name=\"edTJ001\" enable=\"Y\">\r\n"
            "<condition value=\"GSPTJ.TJ008 = 'Y'\" colorx=\"32768\" bold=\"Y\" msg=\"已审核\"/>\r\n"
            "</component>\r\n"
            "</head>\r\n"
            "<body>\r\n"
            "<component name=\"TK003\" enable=\"Y\">\r\n"
            "<condition value=\"GSPTK.TK003 = 'C001'\" colorx=\"255\" bold=\"Y\" msg=\"烟酒类限购\"/>\r\n"
            "</component>\r\n"
            "</body>\r\n"
            "</colormanager>";
        db.Exec("INSERT INTO ADMNH (NH001, NH002, NH003) VALUES (?, ?, ?)",
                {std::string(kProgram), Ansi("颜色管理", cp), Ansi(colors.c_str(), cp)});
        db.Exec("INSERT INTO DOCUS (NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
                "VALUES (?, 'DS', ?, ?, ?, 1)",
                {Ansi("本月单据", cp), std::string(kProgram), TodayText(),
                 std::string("500\x07GSPTJ.TJ002 >= '20240101'\x03\x03" "0\x03")});
        InsertDemoSchemes(db, cp);

        // Documents: one per employee, the first ones (the employees after
        // them have none). Their makers, states, dates and lines differ, so
        // that owner rights, every status and paging all have something to show.
        struct Maker {
            const char* user;
            const char* group;
        };
        const Maker makers[] = {{"U002", "G01"}, {"U001", "G01"}, {"U004", "G03"}, {"DS", "G02"}, {"U005", "G03"}};
        std::vector<std::string> waiting;  // documents sent for approval
        TDateTime now = Now();
        int docs = std::min(o.documents, o.employees);
        for (int d = 1; d <= docs; ++d) {
            DemoDocument doc;
            doc.key = Code("E", d, 4);
            doc.date = FormatDateTime("yyyymmdd", now - 3.0 * (docs - d));
            doc.kind = d % 3 == 0 ? "2" : "1";
            doc.reason = Ansi(kReasons[rng() % std::size(kReasons)], cp);
            int applicant = static_cast<int>(rng() % o.employees) + 1;
            doc.applicant = Code("E", applicant, 4);
            doc.dept = departments[static_cast<size_t>(applicant - 1)];
            const Maker& m = makers[d % std::size(makers)];
            doc.creator = m.user;
            doc.group = m.group;
            // Confirmed ("Y") with its confirmer, unconfirmed ("U"),
            // invalidated ("V") and open ("N"), spread over the makers.
            switch (d % 8) {
            case 3:
            case 6: doc.status = "Y"; doc.confirmer = d % 16 < 8 ? "DS" : "U002"; break;
            case 5: doc.status = "U"; break;
            case 0: doc.status = "V"; break;
            default: doc.status = "N"; break;
            }
            // Some open documents wait for their approval.
            if (d % 8 == 7) {
                doc.approval = "S";
                waiting.push_back(doc.key);
            }
            if (doc.status != "N")
                doc.modifier = doc.confirmer.empty() ? "DS" : doc.confirmer;
            doc.lines = o.linesPerDocument > 0 ? o.linesPerDocument : 1 + static_cast<int>(rng() % 6);
            InsertDocument(db, doc, o.company, rng, o.items, nCat);
        }
        InsertApprovalDemo(db, cp, waiting);
        InsertDemoAttachments(db, cp, o.company, docs);
    });
}

void CreateBulkDocuments(SqlConnection& db, const std::string& prefix, int count, int lines, unsigned cp)
{
    std::mt19937 rng(7);
    DemoDocument doc;
    doc.date = TodayText();
    doc.kind = "1";
    doc.reason = Ansi("批量单据", cp);
    doc.dept = "D01";
    doc.applicant = "E0001";
    doc.lines = lines;
    InTransaction(db, [&] {
        for (int d = 1; d <= count; ++d) {
            doc.key = prefix + std::to_string(d);
            InsertDocument(db, doc, "DEMO", rng, 400, 10);
        }
    });
}

}  // namespace zentar::appserver
