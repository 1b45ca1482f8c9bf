/*
 * Serves the attachment store's four automation members over the server database, and each member
 * first checks the owner array through CheckedOwner. CheckedOwner checks the shape and the key,
 * then also confirms that the user is active and the company is known. The connection opens on
 * first use and its schema version is checked before it is kept. Invoke wraps every member: a
 * refusal is logged and rethrown as EOleError with its own text, and any other error is reworded
 * by RethrowAsOleError with the same log prefix. Texts arrive wide and are converted with the
 * configured code page before they reach the database.
 */
#include "AttachStore.h"

#include "Attachments.h"
#include "LookupData.h"
#include "OleErrors.h"
#include "Schema.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

namespace zentar::attach {

using namespace appserver;

// owner is what the attachment functions key on; user and keyFields are used only for Add and for
// log lines.
struct TAttachStore::Owner {
    AttachmentOwner owner;
    std::string user, keyFields;
};

TAttachStore::TAttachStore(DbConfig config, Log log) : config_(std::move(config)), log_(std::move(log))
{
    Member("List", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 1, "List");
        Owner o = CheckedOwner(args[0]);
        std::vector<Variant> rows;
        const unsigned cp = config_.codePage;
        for (const AttachmentInfo& a : ListAttachments(Db(), o.owner))
            rows.push_back(VarArrayOf({Variant(a.seqNo), Variant(AnsiToWide(a.fileName, cp)), Variant(a.size),
                                       Variant(AnsiToWide(a.userId, cp)), Variant(AnsiToWide(a.addDate, cp)),
                                       Variant(AnsiToWide(a.addTime, cp))}));
        // No rows give Empty rather than an empty array.
        return rows.empty() ? Variant() : VarArrayOf(rows);
    });
    Member("Add", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 3, "Add");
        Owner o = CheckedOwner(args[0]);
        // The name must be text and must pass AttachmentNameProblem for the configured code page,
        // otherwise ATT01; it is converted to ANSI only after that check.
        if (!args[1].IsString())
            throw EAttachmentRefused("ATT01", "the file name is not a text");
        std::u16string name = args[1].AsWide();
        std::string problem = AttachmentNameProblem(name, config_.codePage);
        if (!problem.empty())
            throw EAttachmentRefused("ATT01", problem);
        // The content must be a one-dimensional byte array, otherwise ATT02.
        if (!args[2].IsArray() || args[2].Array().DimCount() != 1 || args[2].Array().ElementType() != varByte)
            throw EAttachmentRefused("ATT02", "the content is not a byte array");
        const std::string& bytes = args[2].Array().Bytes();
        int64_t seq = AddAttachment(Db(), o.owner, o.user, o.keyFields, WideToAnsi(name, config_.codePage), bytes);
        if (log_)
            log_("attachments: " + o.user + " added " + WideToUtf8(name) + " (" + std::to_string(bytes.size()) +
                 " bytes) to " + o.owner.program + " " + AnsiToUtf8(o.owner.keyValues, config_.codePage));
        return Variant(seq);
    });
    Member("Read", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 2, "Read");
        Owner o = CheckedOwner(args[0]);
        // A seq that cannot be read as an integer throws, and Invoke turns that into an OLE error.
        return VarByteArray(ReadAttachment(Db(), o.owner, args[1].AsInt64()));
    });
    Member("Remove", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 2, "Remove");
        Owner o = CheckedOwner(args[0]);
        bool removed = RemoveAttachment(Db(), o.owner, args[1].AsInt64());
        // Both outcomes are logged, so a second Remove of the same seq shows up as "found no".
        if (log_)
            log_("attachments: " + o.user + (removed ? " removed " : " found no ") + "attachment " +
                 std::to_string(args[1].AsInt64()) + " of " + o.owner.program + " " +
                 AnsiToUtf8(o.owner.keyValues, config_.codePage));
        return Variant(removed);
    });
}

TAttachStore::~TAttachStore() = default;

SqlConnection& TAttachStore::Db()
{
    // The connection is stored only after the schema check passes, so a failed check leaves db_
    // empty and the next call tries again.
    if (!db_) {
        auto opened = OpenDatabase(config_);
        CheckSchemaVersion(*opened);
        db_ = std::move(opened);
    }
    return *db_;
}

TAttachStore::Owner TAttachStore::CheckedOwner(const Variant& v)
{
    std::vector<Variant> e = VariantElements(v);
    // Four elements are enough; the key-field names are optional, and every element, including any
    // extra one, must be text or Empty/Null.
    if (e.size() < 4)
        throw EAttachmentRefused("ATT06", "the owner is not [company, user, program, key, key fields]");
    for (const Variant& x : e)
        if (!x.IsString() && !x.IsEmptyOrNull())
            throw EAttachmentRefused("ATT06", "the owner holds something other than texts");
    const unsigned cp = config_.codePage;
    std::u16string key = e[3].IsEmptyOrNull() ? std::u16string() : e[3].AsWide();
    // The key is checked in wide form before conversion, and a problem is refused as ATT03.
    std::string problem = AttachmentKeyProblem(key, cp);
    if (!problem.empty())
        throw EAttachmentRefused("ATT03", problem);
    Owner o;
    // Company, user, program and key fields are converted and trimmed, while the key is only
    // converted, not trimmed.
    o.owner.company = TrimText(CallTextToDb(e[0], cp));
    o.user = TrimText(CallTextToDb(e[1], cp));
    o.owner.program = TrimText(CallTextToDb(e[2], cp));
    o.owner.keyValues = WideToAnsi(key, cp);
    o.keyFields = e.size() > 4 ? TrimText(CallTextToDb(e[4], cp)) : std::string();
    bool active = false, known = false;
    // Both lookups run before either is judged, so an inactive user is reported ahead of an
    // unknown company; any returned row sets the flag.
    Db().Query("SELECT 1 FROM QVRMA WHERE MA001 = ? AND MA004 = 'Y'", {o.user}, [&](const SqlRow&) { active = true; });
    Db().Query("SELECT 1 FROM QVRMB WHERE MB001 = ?", {o.owner.company}, [&](const SqlRow&) { known = true; });
    if (!active)
        throw EAttachmentRefused("ATT06", "the user " + o.user + " is unknown or not active");
    if (!known)
        throw EAttachmentRefused("ATT06", "the company " + o.owner.company + " is unknown");
    return o;
}

Variant TAttachStore::Invoke(std::string_view member, InvokeKind kind, VariantArgs& args)
{
    try {
        return AutoObject::Invoke(member, kind, args);
    } catch (const EAttachmentRefused& e) {
        if (log_)
            log_(std::string("attachments: refused ") + std::string(member) + ": " + e.what());
        // A refusal's own text goes to the client unchanged.
        throw EOleError(e.what());
    } catch (...) {
        OleErrorWording wording;
        wording.log = [this](const std::string& line) {
            if (log_)
                log_("attachments: " + line);
        };
        RethrowAsOleError(member, wording);
    }
}

}  // namespace zentar::attach
