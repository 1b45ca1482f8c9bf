/*
 * Implements the automation object that hosts create through its ProgID. TWorkCenterManager
 * registers its named members in the constructor, so each dispatched call lands in one of them,
 * and every member shares one ShellDatabase held in db_. SignOn stores the signed-on user, company
 * and database, which ReceiveMessage and OpenTaskLink later fall back on or check against.
 * ExecWork sends a call either to RunProgram or to RunPrintJob. RunProgram loads a program's
 * shared library, takes a controller from it and keeps that controller in running_ until the form
 * reports that it is destroyed. RunPrintJob renders a one-page summary as a PDF or as a JPG/GIF
 * picture. DecideApproval writes one approval decision to the document, the job queue and, when
 * configured, the opinion table, all in one transaction.
 */
#include "Calc.h"
#include "GifWriter.h"
#include "OleErrors.h"
#include "Services.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "runtime/LibStrs.h"
#include "platform/Text.h"
#include "Schema.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <QUrl>

#include <strings.h>

#include <filesystem>
#include <sstream>

#include <pugixml.hpp>

namespace zentar::shell {

// ---------------------------------------------------------------- helpers

namespace {

// A function-local static, made on the first call, holds the URL-opening hook; SetUrlOpener
// replaces it, and OpenUrl uses it while it is set.
UrlOpener& Opener()
{
    static UrlOpener opener;
    return opener;
}

// The registry key named after the ProgID, read for DataDir, LibraryDir and ProductID.
RegistryKey WorkCenterKey() { return Registry::Open(RootKey::ClassesRoot, "CorvinWorkCenter.Manager"); }

// Reads a folder from the registry value given. A relative value is resolved against the folder of
// Registry::FileName(), while an absolute one is kept. The result is empty when the value is empty
// or missing.
std::string WorkCenterFolder(const char* value)
{
    std::string dir = WorkCenterKey().ReadUtf8(value);
    if (dir.empty())
        return {};
    std::filesystem::path p(dir);
    if (p.is_relative())
        p = std::filesystem::path(Registry::FileName()).parent_path() / p;
    return p.string();
}

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Turns each byte into '_' unless it is an ASCII letter or digit, '-', '_' or a byte of 0x80 and
// above, so multibyte UTF-8 text survives. For example, "R 1/A" becomes "R_1_A". An empty input
// gives "_", so a name part never disappears.
std::string SafeFilePart(std::string s)
{
    for (char& c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80))
            c = '_';
    return s.empty() ? std::string("_") : s;
}

// The company's picture folder the client library fills for approvals:
// ClientPath + "c_temp/" + company + "/"; empty when no ClientPath is set.
QString ConfiguredPictureFolder(const std::string& company)
{
    // Both ClientPath and company must be non-empty, so there is no configured folder without a
    // company.
    std::string client = Registry::Open(RootKey::LocalMachine, "Software\\QVR\\Marshal").ReadUtf8("ClientPath");
    client = TrimText(client);
    if (client.empty() || company.empty())
        return {};
    // cleanPath normalises the path so that PictureFile can compare it with the folder a caller
    // names. For example, ClientPath "/srv/cli" and company "01" give "/srv/cli/c_temp/01".
    return QDir::cleanPath(Q(IncludeTrailingSlash(client) + "c_temp/" + company));
}

// The file a picture job writes. The caller names it as "picture folder +
// base name", the base name made of the document's key values; a key value
// with a path separator or ".." would move the file out of the folder, so
// such keys are refused, and the base name may hold neither. The folder must
// exist already (it is never made from what a caller passes), except the
// configured picture folder of the company, which is made when missing.
QString PictureFile(const std::string& target, const QStringList& keys, const std::string& companyUtf8,
                    const char* extension)
{
    // The keys are checked before any path work, so a refused key leaves no folder behind.
    for (const QString& k : keys)
        if (k.contains('/') || k.contains('\\') || k.contains(".."))
            throw EOleError("ExecWork: the key value \"" + k.toStdString() +
                            "\" cannot be part of a picture file name (it holds a path separator or \"..\")");
    QString t = Q(target);
    // Backslashes become '/', so a target such as "C:\pics\A001" splits at its last separator into
    // the folder "C:/pics" and the base "A001".
    t.replace('\\', '/');
    qsizetype slash = t.lastIndexOf('/');
    if (slash < 0)
        throw EOleError("ExecWork: the picture target \"" + target + "\" names no folder");
    // A slash at index 0 means a file directly under the root, so the folder is "/".
    QString folder = slash == 0 ? QString("/") : t.left(slash);
    QString base = t.mid(slash + 1);
    if (base.isEmpty() || base.contains("..") || base.contains(QChar(0)))
        throw EOleError("ExecWork: the picture target \"" + target + "\" has no usable file name");
    // A missing folder is made only when, after cleanPath, it equals the company's configured
    // picture folder; any other missing folder raises.
    if (!QFileInfo(folder).isDir()) {
        QString configured = ConfiguredPictureFolder(companyUtf8);
        if (configured.isEmpty() || QDir::cleanPath(folder) != configured)
            throw EOleError("ExecWork: the picture folder \"" + folder.toStdString() +
                            "\" does not exist (only the configured picture folder is made when missing)");
        if (!QDir().mkpath(configured))
            throw EOleError("ExecWork: the picture folder \"" + configured.toStdString() + "\" could not be made");
    }
    // The file name is the base plus "-1." plus the extension. For example, folder "/tmp/p", base
    // "SO-001" and "JPG" give "/tmp/p/SO-001-1.JPG".
    return QDir(folder).filePath(base + "-1." + extension);
}

}  // namespace

// Passing an empty function puts OpenUrl back on the desktop services.
void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

// Returns the hook's answer when a hook is set, otherwise whether QDesktopServices opened the URL.
bool OpenUrl(const QUrl& url)
{
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(url);
}

// Hashes the bytes of "user:password" with SHA-256 and returns "sha256:" followed by 64 lowercase
// hex digits. SignOn compares this text with the stored MA005.
std::string PasswordDigest(const std::string& user, const std::string& password)
{
    QByteArray d = QCryptographicHash::hash(QByteArray::fromStdString(user + ":" + password), QCryptographicHash::Sha256);
    return "sha256:" + d.toHex().toStdString();
}

// Calculation errors become EOleError with the member name in front, for example "GetMessage: …".
// Any other exception is handed to appserver::RethrowAsOleError with the member name and a
// "database error: " prefix.
Variant TShellObject::Invoke(std::string_view member, InvokeKind kind, VariantArgs& args)
{
    try {
        return AutoObject::Invoke(member, kind, args);
    } catch (const ECalcError& e) {
        throw EOleError(std::string(member) + ": " + e.Message());
    } catch (...) {
        // The database's own text was written to the work center's log where
        // it was caught first (ShellDatabase::LogFailure).
        appserver::RethrowAsOleError(member, {"database error: ", nullptr});
    }
}

// ---------------------------------------------------------------- running programs

struct TWorkCenterManager::Running {
    // The controller the program's library returned, owned here until the form is destroyed or
    // CloseAll runs. The program field holds the upper-cased name that ProgramWindow matches.
    std::unique_ptr<TDLLBaseController> controller;
    std::string program;
};

// ---------------------------------------------------------------- the work center

TWorkCenterManager::TWorkCenterManager() : TWorkCenterManager(ConfiguredDatabase()) {}

// db_ is shared with the validator, F2 window and counter objects made later. The table maps the
// names hosts call, such as "Com_Validator", to the member functions.
TWorkCenterManager::TWorkCenterManager(DbConfig config) : db_(std::make_shared<ShellDatabase>(std::move(config)))
{
    Methods(this, {
        {"DependencyVersion", &TWorkCenterManager::DependencyVersion},
        {"Connect", &TWorkCenterManager::Connect},
        {"Com_Validator", &TWorkCenterManager::ComValidator},
        {"Com_F2Window", &TWorkCenterManager::ComF2Window},
        {"Com_Counter", &TWorkCenterManager::ComCounter},
        {"ProductID", &TWorkCenterManager::ProductID},
        {"GetMessage", &TWorkCenterManager::GetMessage},
        {"CallHelp", &TWorkCenterManager::CallHelp},
        {"ExecWork", &TWorkCenterManager::ExecWork},
        {"SignOn", &TWorkCenterManager::SignOn},
        {"Programs", &TWorkCenterManager::Programs},
        {"ProgramWindow", &TWorkCenterManager::ProgramWindow},
        {"CloseAll", &TWorkCenterManager::CloseAll},
        {"DecideApproval", &TWorkCenterManager::DecideApproval},
        {"ReceiveMessage", &TWorkCenterManager::ReceiveMessage},
        {"OpenTaskLink", &TWorkCenterManager::OpenTaskLink},
    });
    // FormRights and Verbose can only be written. FormRights goes to each form's SetOpenMode in
    // RunProgram, and the cast wraps a negative value into uint32_t. Verbose makes OnNotify print
    // every notification code.
    PutMember("FormRights", [this](VariantArgs&, const Variant& v) { formRights_ = static_cast<uint32_t>(v.AsInteger()); });
    PutMember("Verbose", [this](VariantArgs&, const Variant& v) { verbose_ = v.AsBoolean(); });
}

Variant TWorkCenterManager::DependencyVersion(VariantArgs&)
{
    return Variant(kDependencyVersion);
}

Variant TWorkCenterManager::Connect(VariantArgs&)
{
    db_->Db();  // opens the database now, so a wrong configuration shows at once
    return Variant(int32_t{0});
}

// Made on the first call and cached in validator_, so later calls return the same object;
// ComF2Window and ComCounter follow the same pattern.
Variant TWorkCenterManager::ComValidator(VariantArgs&)
{
    if (!validator_.IsObject())
        validator_ = Variant(DispatchPtr(std::make_shared<TValidator>(db_)));
    return validator_;
}

Variant TWorkCenterManager::ComF2Window(VariantArgs&)
{
    if (!f2Window_.IsObject())
        f2Window_ = Variant(DispatchPtr(std::make_shared<TF2Window>(db_)));
    return f2Window_;
}

Variant TWorkCenterManager::ComCounter(VariantArgs&)
{
    if (!counter_.IsObject())
        counter_ = Variant(DispatchPtr(std::make_shared<TCounter>(db_)));
    return counter_;
}

// Defaults to 1 when the registry value is empty or missing. A non-numeric value raises, and a
// number outside the int32 range is narrowed by the cast.
Variant TWorkCenterManager::ProductID(VariantArgs&)
{
    int64_t id = 1;
    std::string text = WorkCenterKey().ReadUtf8("ProductID");
    if (!text.empty() && !TryStrToInt(text, id))
        throw EOleError("ProductID: the registry value '" + text + "' is not a number");
    return Variant(static_cast<int32_t>(id));
}

// (kind, code) → the text in the language of the process code page; "T" is read as "E".
Variant TWorkCenterManager::GetMessage(VariantArgs& args)
{
    RequireArgs(args, 2, "GetMessage");
    std::string kind = Upper(Trim(VarToStr(args[0]))), code = Trim(VarToStr(args[1]));
    if (kind == "T")
        kind = "E";
    // TrUtf8 picks one of the three text columns, so the query reads the message in the matching
    // language.
    const char* column = TrUtf8("MS003", "MS004", "MS005");
    std::vector<std::string> row =
        db_->FirstRow(std::string("SELECT ") + column + " FROM MSGTB WHERE MS001 = ? AND MS002 = ?", {kind, code});
    // An unknown kind or code gives an empty string rather than an error.
    return row.empty() ? Variant(std::u16string()) : db_->FromDb(row[0]);
}

// ([program family, context]) → the help page opened
Variant TWorkCenterManager::CallHelp(VariantArgs& args)
{
    RequireArgs(args, 1, "CallHelp");
    // args[0] must be an array of at least [family, context]; any further elements are ignored.
    std::vector<Variant> p = Elements(args[0]);
    if (p.size() < 2)
        throw EOleError("CallHelp: expects [program family, context]");
    std::string family = Upper(Trim(VarToStr(p[0]))), context = Trim(VarToStr(p[1]));
    // A name passes only if it is non-empty, has at most max bytes and holds ASCII letters and
    // digits alone, so neither name can put a separator or ".." into the help path. For example,
    // "PUR/../X" is refused.
    auto plain = [](const std::string& s, size_t max) {
        return !s.empty() && s.size() <= max &&
               std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    };
    if (!plain(family, 8) || !plain(context, 16))
        throw EOleError("CallHelp: the family '" + family + "' or the context '" + context + "' is not valid");
    std::string data = WorkCenterFolder("DataDir");
    QDir help(Q(data + "/help/" + family));
    QUrl url;
    // The context's own page is preferred. Otherwise the family's index page opens at the context
    // as a fragment: family "INV" with context "PUR01" gives help/INV/PUR01.html, else
    // help/INV/index.html#PUR01.
    if (help.exists(Q(context + ".html"))) {
        url = QUrl::fromLocalFile(help.filePath(Q(context + ".html")));
    } else if (help.exists("index.html")) {
        url = QUrl::fromLocalFile(help.filePath("index.html"));
        url.setFragment(Q(context));
    } else {
        throw EOleError("CallHelp: there is no help for the programs " + family);
    }
    if (!OpenUrl(url))
        throw EOleError("CallHelp: the help page " + url.toString().toStdString() + " could not be opened");
    // Answers with the URL that was opened, as a wide string.
    return Variant(Utf8ToWide(url.toString().toStdString()));
}

// (header, parameters, options, mode, var result) → 0, or −1 … −7
Variant TWorkCenterManager::ExecWork(VariantArgs& args)
{
    // Wraps ExecWorkCode's integer, where 0 means success and a negative value is the failure
    // code.
    return Variant(ExecWorkCode(args));
}

// The shell's own members: signing on and the program menu.
// (user, company, database, password) → 0; a refusal raises with the reason.
Variant TWorkCenterManager::SignOn(VariantArgs& args)
{
    RequireArgs(args, 3, "SignOn");
    std::string user = Trim(db_->ToDb(args[0])), company = Trim(db_->ToDb(args[1]));
    std::string database = Trim(db_->ToDb(args[2]));
    // The password is turned from the ANSI code page into UTF-8 (by way of a wide string), and the
    // digest is taken over those bytes. With only three arguments the password is empty.
    std::string password = args.size() > 3 ? WideToUtf8(Utf8ToWide(AnsiToUtf8(VarToStr(args[3])))) : std::string();
    std::vector<std::string> u = db_->FirstRow("SELECT MA001, MA005 FROM QVRMA WHERE MA001 = ? AND MA004 = 'Y'", {user});
    // The user must exist with MA004 'Y'. An empty stored MA005 accepts any password; otherwise
    // the digest must match. An unknown user and a wrong password raise the same text.
    if (u.empty() || (!u[1].empty() && u[1] != PasswordDigest(user, password)))
        throw EOleError("SignOn: the user or the password is not right");
    std::vector<std::string> c = db_->FirstRow("SELECT MB001, MB012 FROM QVRMB WHERE MB001 = ?", {company});
    if (c.empty())
        throw EOleError("SignOn: the company '" + company + "' does not exist");
    // An empty MB012 means the database carries the company's own code. For example, company "01"
    // with empty MB012 needs database "01", compared without regard to case.
    std::string own = c[1].empty() ? company : c[1];
    if (!SameText(own, database))
        throw EOleError("SignOn: the database of company " + company + " is " + own + ", not " + database);
    // These are stored only after every check passes; ReceiveMessage and OpenTaskLink rely on
    // them.
    signedUser_ = user;
    signedCompany_ = company;
    signedDatabase_ = own;
    return Variant(int32_t{0});
}

// (user) → [[program, name], ...] the user may open; unassigned when none.
Variant TWorkCenterManager::Programs(VariantArgs& args)
{
    RequireArgs(args, 1, "Programs");
    std::string user = Trim(db_->ToDb(args[0]));
    // Under process code page 936 or 950 the program name comes from MB002, otherwise from MB011.
    const char* name = GetACP() == 936 || GetACP() == 950 ? "MB002" : "MB011";
    // A program is listed when it has a library (MB012 not empty) and a QVRMF right, given either
    // to the user directly or to a group listed for the user in QVRMD. The list is ordered by
    // program code.
    auto rows = db_->Rows(std::string("SELECT MB001, ") + name +
                              " FROM ADMMB WHERE MB012 <> '' AND MB001 IN (SELECT MF002 FROM QVRMF WHERE MF003 <> '' "
                              "AND (MF001 = ? OR MF001 IN (SELECT MD002 FROM QVRMD WHERE MD001 = ?))) ORDER BY MB001",
                          {user, user});
    // No programs gives an empty Variant rather than an empty array.
    if (rows.empty())
        return {};
    std::vector<Variant> out;
    for (auto& r : rows)
        out.push_back(VarArrayOf({db_->FromDb(r[0]), db_->FromDb(r[1])}));
    return VarArrayOf(out);
}

// The window of a program this work center opened (0 when none is open).
Variant TWorkCenterManager::ProgramWindow(VariantArgs& args)
{
    RequireArgs(args, 1, "ProgramWindow");
    // The name is upper-cased so it matches Running::program. The first matching running program
    // wins, and its handle is returned as a 64-bit integer.
    std::string program = Upper(Trim(VarToStr(args[0])));
    for (auto& r : running_)
        if (r->program == program && r->controller)
            return Variant(static_cast<int64_t>(r->controller->GetHandle()));
    return Variant(int64_t{0});
}

Variant TWorkCenterManager::CloseAll(VariantArgs&)
{
    // running_ is moved out and cleared first, so any removal that notifications queue finds
    // nothing. OnNotify is dropped so closing forms do not call back, and a CloseForm that throws
    // is skipped so every form still gets the call. The controllers are freed when `all` goes at
    // return.
    auto all = std::move(running_);
    running_.clear();
    for (auto& r : all)
        if (r->controller) {
            r->controller->OnNotify = nullptr;
            try {
                r->controller->CloseForm(true);
            } catch (const std::exception&) {
            }
        }
    return {};
}

// ---------------------------------------------------------------- the workflow stand-in

namespace {

// The approval status a decision leaves: "approve" gives what the forms
// offer next ("0" after an unconfirm, so that the unconfirm can be applied;
// "3" otherwise), "reject" returns the document ("2"), and a status value
// itself is taken as it is.
std::string DecidedStatus(const std::string& decision, const std::string& action)
{
    // For example, "approve" with queue action "1" gives "0", and with action "0" it gives "3".
    // "reject" gives "2", "5" gives "5", and "X" gives an empty string, which DecideApproval
    // refuses.
    std::string d = Upper(Trim(decision));
    if (d == "APPROVE")
        return action == "1" ? "0" : "3";
    if (d == "REJECT")
        return "2";
    if (d.size() == 1 && std::string_view("NS0123456").find(d[0]) != std::string_view::npos)
        return d;
    return {};
}

// Statuses under which the job still waits in the queue.
bool StillQueued(const std::string& status) { return status == "S" || status == "1" || status == "4" || status == "5" || status == "6"; }

}  // namespace

// ([company, program, main keys joined by "||", decision, user, opinion]) →
// the approval status now stored. What the workflow does with a job it was
// sent: a decision ("approve", "reject") or any approval status ("N", "S",
// "0" to "6") is written to the document's approval status column and to the
// queue; "N" takes the job out of the queue; with the workflow-product
// settings (SYS174 "Y") the opinion is kept for the document (VLSME).
Variant TWorkCenterManager::DecideApproval(VariantArgs& args)
{
    RequireArgs(args, 4, "DecideApproval");
    // The parameters may come as separate arguments or as one array holding them.
    std::vector<Variant> p(args.begin(), args.end());
    if (args.size() == 1)
        p = Elements(args[0]);
    if (p.size() < 4)
        throw EOleError("DecideApproval: expects [company, program, keys, decision, user, opinion]");
    // A missing position reads as an empty string, so user and opinion are optional.
    auto text = [&](size_t i) { return i < p.size() ? db_->ToDb(p[i]) : std::string(); };
    std::string company = Trim(text(0)), program = Upper(Trim(text(1))), keys = Trim(text(2));
    std::string decision = Trim(text(3)), user = Trim(text(4)), opinion = text(5);
    // The key string needs 1 to 255 bytes with no byte 0 to 31, and the opinion may have at most
    // 2000 bytes. The c >= 0 test lets bytes of 0x80 and above through where char is signed.
    if (keys.empty() || keys.size() > 255 || opinion.size() > 2000 ||
        std::any_of(keys.begin(), keys.end(), [](char c) { return c >= 0 && c < 32; }))
        throw EOleError("DecideApproval: the keys must hold 1 to 255 bytes without control characters, the "
                        "opinion at most 2000 bytes");
    // An empty user is allowed and skips the user check.
    if (!user.empty() && db_->FirstRow("SELECT MA001 FROM QVRMA WHERE MA001 = ? AND MA004 = 'Y'", {user}).empty())
        throw EOleError("DecideApproval: there is no user " + db_->DbToUtf8(user));
    // VL009 is the queue state, VL010 the pending action (read as "0" when NULL), and VL006 the
    // form id that later becomes TargetFormID.
    std::vector<std::string> job = db_->FirstRow(
        "SELECT VL009, COALESCE(VL010, '0'), VL006 FROM VLJOBQUE WHERE VL001 = ? AND VL002 = ? AND VL003 = ?",
        {company, program, keys});
    // With no queued job the action is taken as "0", so "approve" gives "3".
    std::string status = DecidedStatus(decision, job.empty() ? std::string("0") : job[1]);
    if (status.empty())
        throw EOleError("DecideApproval: E200136 the decision \"" + db_->DbToUtf8(decision) +
                        "\" is none of approve, reject, N, S, 0 to 6");
    // Without a queued job only "N" may proceed, because it clears the document's status.
    if (job.empty() && status != "N")
        throw EOleError("DecideApproval: E200135 the document " + db_->DbToUtf8(keys) + " of " + program +
                        " is not waiting for approval");
    // The document's approval status column, from the program's status transaction.
    std::vector<std::string> def = db_->FirstRow(
        "SELECT TD002, TD003, TD010 FROM TXNDF WHERE UPPER(TD001) = ? ORDER BY TD001", {program});
    if (def.empty() || Trim(def[2]).empty())
        throw EOleError("DecideApproval: the program " + program + " keeps no approval status");
    const appserver::TableDef* head = nullptr;
    try {
        head = &appserver::Table(Trim(def[0]));
    } catch (const std::exception&) {
        throw EOleError("DecideApproval: the program's table " + def[0] + " does not exist");
    }
    const appserver::ColumnDef* approvalColumn = head->Find(Trim(def[2]));
    std::vector<std::string> keyColumns = SplitText(def[1], ',');
    std::vector<std::string> keyValues;
    // The keys are split on "||": "A||B||C" gives A, B, C, and "A||" gives A plus an empty piece.
    // The number of pieces must equal the number of key columns.
    for (size_t at = 0;;) {
        size_t bar = keys.find("||", at);
        keyValues.push_back(keys.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos)
            break;
        at = bar + 2;
    }
    if (!approvalColumn || keyColumns.size() != keyValues.size())
        throw EOleError("DecideApproval: the keys " + db_->DbToUtf8(keys) + " do not fit the key of " + head->name);
    // The WHERE clause uses the names of columns found in the table's definition, not the raw
    // TD003 text. params holds the status first, for the UPDATE's SET, then the key values in
    // column order.
    std::string where;
    appserver::SqlParams params{status};
    for (const std::string& k : keyColumns) {
        const appserver::ColumnDef* c = head->Find(Trim(k));
        if (!c)
            throw EOleError("DecideApproval: the key column " + k + " is not in " + head->name);
        where += (where.empty() ? "" : " AND ") + c->name + " = ?";
    }
    params.insert(params.end(), keyValues.begin(), keyValues.end());
    // The existence check drops the first parameter, the status, so that only the key values bind
    // to the WHERE.
    if (db_->FirstRow("SELECT 1 FROM " + head->name + " WHERE " + where,
                      appserver::SqlParams(params.begin() + 1, params.end()))
            .empty())
        throw EOleError("DecideApproval: there is no document " + db_->DbToUtf8(keys) + " in " + head->name);
    // A 17-digit local time stamp down to milliseconds, written to VL012 and the opinion XML.
    std::string stamp = QDateTime::currentDateTime().toString("yyyyMMddHHmmsszzz").toStdString();
    std::vector<std::string> sys174 =
        db_->FirstRow("SELECT PA003 FROM SYSPA WHERE PA001 = ? AND PA002 = 'SYS174'", {company});
    // The workflow-product settings apply only when the company's SYS174 row is present and trims
    // to "Y".
    bool product = !sys174.empty() && Trim(sys174[0]) == "Y";
    // All writes run in one transaction, so the document, the queue and VLSME change together or
    // not at all.
    appserver::InTransaction(db_->Db(), [&] {
        db_->Db().Exec("UPDATE " + head->name + " SET " + approvalColumn->name + " = ? WHERE " + where, params);
        if (status == "N") {
            // "N" removes both the queue row and the picture rows of the job.
            db_->Db().Exec("DELETE FROM VLJOBQUE WHERE VL001 = ? AND VL002 = ? AND VL003 = ?", {company, program, keys});
            db_->Db().Exec("DELETE FROM VLJOBPIC WHERE VP001 = ? AND VP002 = ? AND VP003 = ?", {company, program, keys});
        } else {
            // "0" in the queue means waiting; the decided statuses are kept as "D" + status in VL013.
            db_->Db().Exec("UPDATE VLJOBQUE SET VL009 = ?, VL011 = ?, VL012 = ?, VL013 = ?, VL014 = ? "
                           "WHERE VL001 = ? AND VL002 = ? AND VL003 = ?",
                           {std::string(StillQueued(status) ? "0" : "D"), user, stamp, status, opinion, company, program,
                            keys});
        }
        if (product && !job.empty() && status != "N") {
            // The workflow product's record of the document: the first five
            // main keys, the fifth with every further one.
            std::vector<std::string> k(5);
            // For example, keys A, B, C, D, E, F give A, B, C, D and "E||F". Fewer than five keys
            // leave the remaining parts empty.
            for (size_t i = 0; i < keyValues.size(); ++i)
                if (i < 4)
                    k[i] = keyValues[i];
                else
                    k[4] += (i > 4 ? "||" : "") + keyValues[i];
            // The XML holds the form id and the key string under Form, and the status, person,
            // time and opinion text under Opinion. It is saved raw with no declaration, then
            // stored in the database code page.
            pugi::xml_document doc;
            pugi::xml_node content = doc.append_child("Response").append_child("ResponseContent").append_child("ContentText");
            pugi::xml_node form = content.append_child("Form");
            form.append_child("TargetFormID").text().set(db_->DbToUtf8(job[2]).c_str());
            form.append_child("TargetSheetNo").text().set(db_->DbToUtf8(keys).c_str());
            pugi::xml_node o = content.append_child("Opinion");
            o.append_child("Status").text().set(status.c_str());
            o.append_child("Person").text().set(db_->DbToUtf8(user).c_str());
            o.append_child("Time").text().set(stamp.c_str());
            o.append_child("Text").text().set(db_->DbToUtf8(opinion).c_str());
            std::ostringstream xml;
            doc.save(xml, "", pugi::format_raw | pugi::format_no_declaration);
            // Deleting before inserting keeps at most one VLSME row for each program and key set.
            db_->Db().Exec("DELETE FROM VLSME WHERE ME001 = ? AND ME002 = ? AND ME003 = ? AND ME004 = ? AND ME005 = ? "
                           "AND ME006 = ?",
                           {program, k[0], k[1], k[2], k[3], k[4]});
            db_->Db().Exec("INSERT INTO VLSME (ME001, ME002, ME003, ME004, ME005, ME006, ME007) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {program, k[0], k[1], k[2], k[3], k[4], Utf8ToAnsi(xml.str(), db_->CodePage())});
        }
    });
    // Answers with the status actually written, for example "3" after an approve.
    return Variant(Utf8ToWide(status));
}

// ---------------------------------------------------------------- the message centre

namespace {

// toHtmlEscaped replaces &, <, > and the double quote with entities.
QString HtmlText(const QString& s) { return s.toHtmlEscaped(); }

// The plain text of a piece of the message's markup: tags dropped, the
// entities the forms write read back.
QString PlainText(QString html)
{
    // Tags become spaces, so words on either side do not run together. "&nbsp" without its
    // semicolon is read too. "&amp;" is replaced last, so "&amp;lt;" ends as "&lt;" rather than
    // "<". simplified() then collapses whitespace: "<b>A</b>&nbsp;B" gives "A B".
    html.replace(QRegularExpression("<[^>]*>"), " ");
    html.replace("&nbsp;", " ").replace("&nbsp", " ");
    html.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
    return html.simplified();
}

}  // namespace

// ([message text, user, company]) → 0. The text a program sends to the
// message centre: "Velt:" program name "$$" then markup with one link
// <A href="velt://Zentar/company/program/query/condition"> around the
// document's label. It becomes a task item of the user (the signed-on user
// when none is given), rebuilt from its parts: the name and the label as
// plain text and the link checked, all escaped again, so nothing of the
// sender's markup reaches the task list.
Variant TWorkCenterManager::ReceiveMessage(VariantArgs& args)
{
    RequireArgs(args, 1, "ReceiveMessage");
    // A null or empty argument gives empty text, which then fails the prefix check.
    QString text = QString::fromStdU16String(args[0].IsEmptyOrNull() ? std::u16string() : args[0].AsWide());
    std::string user = args.size() > 1 ? Trim(db_->ToDb(args[1])) : std::string();
    std::string company = args.size() > 2 ? Trim(db_->ToDb(args[2])) : std::string();
    if (user.empty())
        user = signedUser_;
    if (company.empty())
        company = signedCompany_;
    if (user.empty() || company.empty())
        throw EOleError("ReceiveMessage: nobody is signed on to receive the message");
    // The limit counts UTF-16 code units.
    if (text.size() > 4000)
        throw EOleError("ReceiveMessage: the message is longer than 4000 characters");
    if (!text.startsWith("Velt:"))
        throw EOleError("ReceiveMessage: the message does not start with \"Velt:\"");
    qsizetype split = text.indexOf("$$");
    if (split < 0)
        throw EOleError("ReceiveMessage: the message has no \"$$\" after the program's name");
    // The name is everything between the 5-character prefix and the first "$$", reduced to plain
    // text.
    QString name = PlainText(text.mid(5, split - 5));
    QString body = text.mid(split + 2);
    // The match is case-insensitive and spans newlines. The greedy (.*) runs the label to the last
    // </A> in the body.
    QRegularExpressionMatch m =
        QRegularExpression("<A\\s+href\\s*=\\s*\"([^\"]*)\"\\s*>(.*)</A>",
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption)
            .match(body);
    if (!m.hasMatch())
        throw EOleError("ReceiveMessage: the message holds no link to a document");
    // A link with markup or entities in it is not one the forms write.
    QString href = m.captured(1);
    std::optional<TaskLink> link =
        href.contains('<') || href.contains('>') || href.contains('&') ? std::nullopt : ParseTaskLink(href);
    if (!link)
        throw EOleError("ReceiveMessage: the link is not velt://Zentar/company/program/query/condition");
    // The companies are compared as UTF-8, after converting the database text.
    if (link->company.toStdString() != db_->DbToUtf8(company))
        throw EOleError("ReceiveMessage: the link names company " + link->company.toStdString() + ", not " +
                        db_->DbToUtf8(company));
    QString label = PlainText(m.captured(2));
    // Only the parsed company, program and condition go into the new link, each escaped; the label
    // falls back to the condition when it is empty. For example, name "Orders" becomes "Orders: <A
    // href=\"…/01/ORD/query/X\">label</A>".
    QString item = HtmlText(name) + ": <A href=\"" + HtmlText("velt://Zentar/" + link->company + "/" + link->program +
                                                              "/query/" + link->condition) +
                   "\">" + HtmlText(label.isEmpty() ? link->condition : label) + "</A>";
    // Follows AddTaskItem's shape [kind, [text, text, link]], with kind "MSG" and both texts
    // empty.
    AddTaskItem(user, company,
                VarArrayOf({Variant(u"MSG"), VarArrayOf({Variant(u""), Variant(u""), Variant(item.toStdU16String())})}));
    return Variant(int32_t{0});
}

// (link) → ExecWork's answer: the program of a task item's link opened on its document.
Variant TWorkCenterManager::OpenTaskLink(VariantArgs& args)
{
    RequireArgs(args, 1, "OpenTaskLink");
    QString href = QString::fromStdU16String(args[0].IsEmptyOrNull() ? std::u16string() : args[0].AsWide());
    // The link as the task list keeps it, escaped for markup.
    href.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&#39;", "'").replace("&amp;", "&");
    std::optional<TaskLink> link = ParseTaskLink(href);
    if (!link)
        throw EOleError("OpenTaskLink: the link is not velt://Zentar/company/program/query/condition");
    // Someone must be signed on, and the link's company must equal the signed-on company.
    if (signedUser_.empty() || link->company.toStdString() != db_->DbToUtf8(signedCompany_))
        throw EOleError("OpenTaskLink: the link belongs to company " + link->company.toStdString() +
                        ", not to the company signed on");
    // Builds the header RunProgram expects, with window 0; the options {0} give open mode 0.
    std::vector<Variant> header{db_->FromDb(signedUser_), db_->FromDb(signedCompany_),
                                Variant(link->program.toStdU16String()), Variant(int64_t{0})};
    return Variant(RunProgram(header, Variant(link->condition.toStdU16String()), {Variant(0)}));
}

TWorkCenterManager::~TWorkCenterManager() = default;

// Looks in order at libraryDir_, then the LibraryDir registry value, then "lib" beside the
// executable's folder. For example, /opt/app/bin/shell gives /opt/app/lib.
std::string TWorkCenterManager::LibraryDir() const
{
    if (!libraryDir_.empty())
        return libraryDir_;
    std::string dir = WorkCenterFolder("LibraryDir");
    if (!dir.empty())
        return dir;
    return (std::filesystem::path(ExecutableFileName()).parent_path().parent_path() / "lib").string();
}

int32_t TWorkCenterManager::ExecWorkCode(VariantArgs& args)
{
    RequireArgs(args, 4, "ExecWork");
    std::vector<Variant> header = Elements(args[0]);
    std::vector<Variant> options = Elements(args[2]);
    // An empty mode or work kind counts as 0. Mode 2 runs a program whatever the kind; otherwise
    // kinds 6 and 11 print, and anything else raises.
    int32_t mode = args[3].IsEmptyOrNull() ? 0 : args[3].AsInteger();
    int32_t job = options.empty() || options[0].IsEmptyOrNull() ? 0 : options[0].AsInteger();
    Variant dummy;
    // result refers to the caller's fifth argument when there is one, so RunPrintJob can hand back
    // the PDF path; otherwise a local dummy takes the write.
    Variant& result = args.size() > 4 ? args[4] : dummy;
    if (mode == 2)
        return RunProgram(header, args[1], options);
    if (job == 6 || job == 11)
        return RunPrintJob(header, options, result);
    throw EOleError("ExecWork: mode " + std::to_string(mode) + " with work kind " + std::to_string(job) +
                    " is not a kind of work this shell runs");
}

// A work item for the user's task centre: ["kind", ["", "", link]].
int32_t TWorkCenterManager::AddTaskItem(const std::string& user, const std::string& company, const Variant& parameters)
{
    // Only the kind and the third text (the link) are stored; the first two texts must be present
    // but are not kept.
    std::vector<Variant> p = Elements(parameters);
    std::vector<Variant> texts = p.size() > 1 ? Elements(p[1]) : std::vector<Variant>();
    if (p.empty() || texts.size() < 3)
        throw EOleError("ExecWork: a task-centre item needs [kind, [text, text, link]]");
    appserver::InTransaction(db_->Db(), [&] { StoreTaskItem(*db_, user, company, Trim(db_->ToDb(p[0])), db_->ToDb(texts[2])); });
    return 0;
}

int32_t TWorkCenterManager::RunProgram(const std::vector<Variant>& header, const Variant& parameters,
                                       const std::vector<Variant>& options)
{
    // Codes: −1 for an unregistered program, an unusable library name or a missing file; −4 when
    // the rights query fails; −5 for no rights; −2 for a load or resolve failure; −3 for a null
    // controller; −6 when CreateForm fails; −7 for any other exception.
    if (header.size() < 3)
        throw EOleError("ExecWork: the header must be [user, company, program, window]");
    std::string user = Trim(db_->ToDb(header[0])), company = Trim(db_->ToDb(header[1]));
    std::string program = Upper(Trim(db_->ToDb(header[2])));
    // For TMCI05 no library is loaded; the parameters become a task item.
    if (program == "TMCI05")
        return AddTaskItem(user, company, parameters);
    std::vector<std::string> reg = db_->FirstRow("SELECT MB012 FROM ADMMB WHERE MB001 = ?", {program});
    if (reg.empty() || Trim(reg[0]).empty())
        return -1;
    std::string library = Trim(reg[0]);
    // A name with '/' or ".." is refused, so the file stays under LibraryDir(). MB012 "inv" gives
    // LibraryDir() + "/libinv.so".
    if (library.find('/') != std::string::npos || library.find("..") != std::string::npos)
        return -1;
    std::string file = LibraryDir() + "/lib" + library + ".so";
    if (!std::filesystem::exists(file))
        return -1;
    std::vector<std::vector<std::string>> rights;
    try {
        rights = db_->Rows("SELECT MF003 FROM QVRMF WHERE MF002 = ? AND MF003 <> '' AND (MF001 = ? OR MF001 IN "
                           "(SELECT MD002 FROM QVRMD WHERE MD001 = ?))",
                           {program, user, user});
    } catch (const appserver::ESqlError&) {
        return -4;
    }
    if (rights.empty())
        return -5;
    // Symbols stay local to each library; the library stays loaded after
    // `lib` goes (QLibrary unloads only when asked).
    QLibrary lib(QString::fromStdString(file));
    lib.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!lib.load())
        return -2;
    auto getController = reinterpret_cast<GetControllerFn>(lib.resolve("GetController"));
    if (!getController)
        return -2;
    try {
        // The Running is built first, so each early return below frees the controller through the
        // unique_ptr.
        auto run = std::make_unique<Running>();
        run->program = program;
        run->controller.reset(getController());
        if (!run->controller)
            return -3;
        TDLLBaseController* c = run->controller.get();
        c->WorkCenter = Variant(shared_from_this());
        c->OnNotify = [this](int32_t code, TDLLBaseController* sender) {
            // std::printf and std::fflush print the code at once, even when stdout is buffered.
            if (verbose_)
                std::printf("notification %d\n", code), std::fflush(stdout);
            if (code != ncFormDestroy)
                return;
            // Freed once the library has finished its own destroy handling.
            QTimer::singleShot(0, QCoreApplication::instance(), [this, sender] {
                running_.remove_if([sender](const std::unique_ptr<Running>& r) { return r->controller.get() == sender; });
            });
        };
        // The same database rule as SignOn: an empty MB012, or no company row, means the company
        // code itself.
        std::vector<std::string> co = db_->FirstRow("SELECT MB012 FROM QVRMB WHERE MB001 = ?", {company});
        std::string database = co.empty() || co[0].empty() ? company : co[0];
        Variant window = header.size() > 3 ? header[3] : Variant(0);
        try {
            // CreateForm receives [user, company, database, window, empty]. A non-zero answer or
            // an exception gives −6.
            if (c->CreateForm(VarArrayOf({db_->FromDb(user), db_->FromDb(company), db_->FromDb(database), window,
                                          Variant()})) != 0)
                return -6;
        } catch (const std::exception&) {
            return -6;
        }
        // SetParams is called only when there are parameters, as [empty, parameters].
        if (!parameters.IsEmptyOrNull())
            c->SetParams(VarArrayOf({Variant(), parameters}));
        int32_t openMode = options.empty() || options[0].IsEmptyOrNull() ? 0 : options[0].AsInteger();
        // The open mode is options[0], the rights are the value FormRights last set, and
        // options[2] is passed on when present.
        c->SetOpenMode(openMode, formRights_, options.size() > 2 ? options[2] : Variant());
        c->SetVisible(true);
        // The program is added only after its form is shown, so ProgramWindow never finds a
        // half-opened program.
        running_.push_back(std::move(run));
        return 0;
    } catch (const std::exception&) {
        return -7;
    }
}

// Print (6) and picture (11) jobs: a page with the document's report format,
// keys and who printed it; a PDF for print jobs, JPG pictures for pictures.
int32_t TWorkCenterManager::RunPrintJob(const std::vector<Variant>& header, const std::vector<Variant>& options,
                                        Variant& result)
{
    // options[2] carries the data: [preview, key, …] for print jobs, and [keys, type, target, dpi]
    // for picture jobs.
    if (header.size() < 3 || options.size() < 3)
        throw EOleError("ExecWork: a print job needs [user, company, report] and [kind, 0, data]");
    std::string user = Trim(db_->ToDb(header[0])), company = Trim(db_->ToDb(header[1]));
    std::string report = Trim(db_->ToDb(header[2]));
    // The first NT002 of the report, in order, is printed as its format; an unknown report gives
    // −1.
    std::vector<std::string> format = db_->FirstRow("SELECT NT002 FROM WARRANT WHERE NT001 = ? ORDER BY NT002", {report});
    if (format.empty())
        return -1;  // no such report
    int32_t job = options[0].AsInteger();
    std::vector<Variant> data = Elements(options[2]);
    std::vector<Variant> keys;
    bool preview = false;
    std::string target;
    int pictureType = 1;
    int dpi = 96;
    if (job == 6) {
        preview = !data.empty() && !data[0].IsEmptyOrNull() && data[0].AsBoolean();
        // The keys are every data element after the preview flag; with one element or none there
        // are no keys.
        keys.assign(data.size() > 1 ? data.begin() + 1 : data.end(), data.end());
    } else {
        if (data.size() < 3)
            throw EOleError("ExecWork: a picture job needs [keys, 1 (JPG) or 2 (GIF), file base name, ...]");
        keys = Elements(data[0]);
        pictureType = data[1].AsInteger();
        target = WideToUtf8(data[2].AsWide());
        if (pictureType != 1 && pictureType != 2)
            throw EOleError("ExecWork: the picture type must be 1 (JPG) or 2 (GIF)");
        if (data.size() > 3 && !data[3].IsEmptyOrNull()) {
            // The resolution defaults to 96 and must lie between 48 and 300.
            dpi = data[3].AsInteger();
            if (dpi < 48 || dpi > 300)
                throw EOleError("ExecWork: the picture resolution must be 48 to 300 dots per inch");
        }
    }
    QStringList lines;
    // Tr picks one of the three texts for each line, which are filled by arg().
    lines << Tr("报表: %1  格式: %2", "報表: %1  格式: %2", "Report: %1  Format: %2")
                 .arg(Q(db_->DbToUtf8(report)), Q(db_->DbToUtf8(format[0])));
    QStringList keyTexts;
    for (const Variant& k : keys)
        keyTexts << QString::fromStdU16String(k.IsEmptyOrNull() ? std::u16string() : k.AsWide());
    lines << Tr("单据: %1", "單據: %1", "Document: %1").arg(keyTexts.join(" / "));
    lines << Tr("公司: %1  打印者: %2  时间: %3", "公司: %1  列印者: %2  時間: %3", "Company: %1  Printed by: %2  At: %3")
                 .arg(Q(db_->DbToUtf8(company)), Q(db_->DbToUtf8(user)),
                      QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
    auto paint = [&](QPainter& p, QRect area) {
        QFont f("WenQuanYi Micro Hei");
        // The pixel size is the area height over 40, but at least 12. For an A4 page at 96 dpi
        // (1123 pixels high) that is 28, so the lines start at y 56, move down 56 at a time and
        // are inset 28 from the left.
        f.setPixelSize(std::max(12, area.height() / 40));
        p.setFont(f);
        int y = area.top() + f.pixelSize() * 2;
        for (const QString& l : lines) {
            p.drawText(area.left() + f.pixelSize(), y, l);
            y += f.pixelSize() * 2;
        }
    };
    if (job == 6) {
        // PDFs go to a fixed subfolder of the temporary folder.
        QDir dir(Q(GetTempFolder() + "/zentar-print"));
        dir.mkpath(".");
        // For example, report "R 1" with keys "A" and "B" gives "R_1-A-B-" + the 17-digit stamp +
        // ".pdf". The stamp keeps repeated prints of one document apart.
        std::string base = SafeFilePart(report) + "-" + SafeFilePart(keyTexts.join("-").toStdString()) + "-" + QDateTime::currentDateTime().toString("yyyyMMddHHmmsszzz").toStdString() + ".pdf";
        QString file = dir.filePath(Q(base));
        {
            // The scope ends the painter and the writer before the path is handed back or opened,
            // so the PDF is complete by then.
            QPdfWriter pdf(file);
            pdf.setTitle(Q(db_->DbToUtf8(report)));
            QPainter p(&pdf);
            paint(p, QRect(0, 0, pdf.width(), pdf.height()));
        }
        result = Variant(Utf8ToWide(file.toStdString()));
        // For preview the PDF opens, but whether it opened does not change the answer.
        if (preview)
            OpenUrl(QUrl::fromLocalFile(file));
        return 0;
    }
    // The keys are joined with " / " in the text, but each one is checked on its own for
    // separators.
    QString file = PictureFile(target, keyTexts, db_->DbToUtf8(company), pictureType == 2 ? "GIF" : "JPG");
    // An A4 page (210 x 297 mm) at the resolution asked.
    QImage page(qRound(210 / 25.4 * dpi), qRound(297 / 25.4 * dpi), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        paint(p, page.rect());
    }
    if (pictureType == 2) {
        QString why = WriteGif(page, file);
        if (!why.isEmpty())
            throw EOleError("ExecWork: the picture " + file.toStdString() + " could not be written: " + why.toStdString());
    } else if (!page.save(file, "JPG")) {
        throw EOleError("ExecWork: the picture " + file.toStdString() + " could not be written");
    }
    // Picture jobs hand back an empty result; the file path is not returned.
    result = Variant();
    return 0;
}

}  // namespace zentar::shell

// The factory CreateOleObject finds through the registry.
extern "C" __attribute__((visibility("default"))) zentar::Dispatch* CreateAutomationObject(const char* progId)
{
    // The ProgID is compared without regard to case, and any other name or null gives null. The
    // caller owns the new manager.
    if (!progId || strcasecmp(progId, "CorvinWorkCenter.Manager") != 0)
        return nullptr;
    return new zentar::shell::TWorkCenterManager();
}
