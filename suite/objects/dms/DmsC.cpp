/*
 * Answers the document store's single member CheckOut, which maps a document and revision to a
 * file path on the server after checking the request, the user and the file. Refusals do not
 * throw: they write ["", message] into the second argument and return a negative code. Success
 * writes [path] and returns 0. The database opens on first use with a schema check, and Invoke
 * turns anything thrown into an OLE error and logs it.
 */
#include "DmsC.h"

#include "LookupData.h"
#include "OleErrors.h"
#include "Schema.h"
#include "platform/CodePage.h"
#include "platform/DesktopService.h"
#include "platform/Text.h"

namespace zentar::dms {

using namespace appserver;

TDmsServer::TDmsServer(DbConfig config, Log log) : config_(std::move(config)), log_(std::move(log))
{
    Member("CheckOut", [this](VariantArgs& args) { return CheckOut(args); });
}

TDmsServer::~TDmsServer() = default;

SqlConnection& TDmsServer::Db()
{
    // db_ is kept only once the schema check has passed, so a failed check is retried on the next
    // call.
    if (!db_) {
        auto opened = OpenDatabase(config_);
        CheckSchemaVersion(*opened);
        db_ = std::move(opened);
    }
    return *db_;
}

Variant TDmsServer::CheckOut(VariantArgs& args)
{
    RequireArgs(args, 2, "CheckOut");
    const unsigned cp = config_.codePage;
    // Every refusal looks up message E "200913" with the reason, so even a badly shaped request
    // opens the database.
    auto refuse = [&](int32_t result, const std::string& reason) {
        std::string text = ServerMessage(Db(), cp, "E", "200913", {reason});
        if (log_)
            log_("document store: refused (" + std::to_string(result) + "): " + text);
        args[1] = VarArrayOf({Variant(std::u16string()), Variant(AnsiToWide(text, cp))});
        return Variant(result);
    };
    // A non-array or multi-dimensional request gives no elements and is refused as -1.
    std::vector<Variant> e = args[0].IsArray() && args[0].Array().DimCount() == 1 ? args[0].Array().Items()
                                                                                  : std::vector<Variant>();
    // Exactly five elements, each text or Empty/Null; the fifth is never read.
    bool shaped = e.size() == 5;
    for (const Variant& v : e)
        shaped = shaped && (v.IsString() || v.IsEmptyOrNull());
    if (!shaped)
        return refuse(-1, "the request is not [user, \"R\", document, revision, \"\"]");
    std::string user = TrimText(CallTextToDb(e[0], cp)), mode = TrimText(CallTextToDb(e[1], cp)),
                document = TrimText(CallTextToDb(e[2], cp)), revision = TrimText(CallTextToDb(e[3], cp));
    // A mode such as "W" is refused with -1.
    if (mode != "R")
        return refuse(-1, "only reading (\"R\") is offered, not \"" + mode + "\"");
    bool active = false;
    // The user is checked before the document name, so an unknown user with no document gives -2,
    // not -3.
    Db().Query("SELECT 1 FROM QVRMA WHERE MA001 = ? AND MA004 = 'Y'", {user}, [&](const SqlRow&) { active = true; });
    if (!active)
        return refuse(-2, "the user " + user + " is unknown or not active");
    if (document.empty())
        return refuse(-3, "no document was named");
    std::string path;
    bool found = false;
    // With several matching rows, the last one's path is kept.
    Db().Query("SELECT DC003 FROM DMSDOC WHERE DC001 = ? AND DC002 = ?", {document, revision}, [&](const SqlRow& r) {
        found = true;
        path = TrimText(r.Text(0));
    });
    // An empty stored path counts as not found, with "document/revision" as the reason.
    if (!found || path.empty())
        return refuse(-4, document + "/" + revision);
    // The file check uses the path converted for the file system, while the answer carries the
    // path as stored, widened with the code page.
    switch (CheckDocumentFile(ToFileSystemPath(path))) {
    case TDocumentFileCheck::Ok: break;
    case TDocumentFileCheck::Missing: return refuse(-5, DocumentFileRefusal(TDocumentFileCheck::Missing, path));
    case TDocumentFileCheck::NotRegular: return refuse(-6, DocumentFileRefusal(TDocumentFileCheck::NotRegular, path));
    case TDocumentFileCheck::Executable: return refuse(-7, DocumentFileRefusal(TDocumentFileCheck::Executable, path));
    }
    args[1] = VarArrayOf({Variant(AnsiToWide(path, cp))});
    return Variant(int32_t{0});
}

Variant TDmsServer::Invoke(std::string_view member, InvokeKind kind, VariantArgs& args)
{
    try {
        return AutoObject::Invoke(member, kind, args);
    } catch (...) {
        OleErrorWording wording;
        wording.log = [this](const std::string& line) {
            if (log_)
                log_("document store: " + line);
        };
        RethrowAsOleError(member, wording);
    }
}

}  // namespace zentar::dms
