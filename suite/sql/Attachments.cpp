/*
 * Validates and stores file attachments of documents in two tables. ATTACH holds one row per
 * attachment (name, user, date, time, size), and ATTCT holds its content as Base64 together with
 * its size and SHA-256. Both tables are keyed by program (Parent), company and document key plus a
 * sequence number. The *Problem functions check UTF-16 names and keys against the database's code
 * page and byte limits. The list, insert, read and remove calls check the owner with CheckOwner
 * before querying. AddAttachment wraps the two inserts in one transaction, and ReadAttachment
 * verifies the content against the stored size and checksum before returning it.
 */
#include "Attachments.h"

#include "platform/CodePage.h"
#include "platform/Dates.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace zentar::appserver {
namespace {

// Limits are in bytes of the database's code page, not in characters.
constexpr size_t kNameBytes = 255;  // ATTACH.FileName
constexpr size_t kKeyBytes = 255;   // ATTACH.KeyValues, ATTCT.KeyValues

// Rejects C0 controls, DEL, C1 controls and the Unicode line and paragraph separators.
bool HasControl(const std::u16string& s)
{
    for (char16_t c : s)
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            return true;
    return false;
}

// Whether the text comes back from the code page as it went in, and its bytes there.
bool Survives(const std::u16string& s, unsigned codePage, std::string& bytes)
{
    // A character the code page cannot map does not convert back to itself, so the comparison
    // fails. `bytes` is filled either way, so the caller can measure its length.
    bytes = WideToAnsi(s, codePage);
    return AnsiToWide(bytes, codePage) == s;
}

// Works on bytes already in the database's encoding. Company and program must be non-empty, and
// the key must hold 1 to 255 bytes.
void CheckOwner(const AttachmentOwner& o)
{
    if (o.company.empty() || o.program.empty())
        throw EAttachmentRefused("ATT06", "the company and the program must be given");
    if (o.keyValues.empty() || o.keyValues.size() > kKeyBytes)
        throw EAttachmentRefused("ATT03", "the document key is empty or longer than " + std::to_string(kKeyBytes) +
                                              " bytes");
    // The three strings are joined only so that one loop scans them all for bytes below 0x20 or
    // 0x7f.
    for (unsigned char c : o.keyValues + o.company + o.program)
        if (c < 0x20 || c == 0x7f)
            throw EAttachmentRefused("ATT03", "the document key holds a control character");
}

// The order matches the "Parent = ? AND CompanyID = ? AND KeyValues = ?" clauses used by every
// query below.
SqlParams OwnerParams(const AttachmentOwner& o) { return {o.program, o.company, o.keyValues}; }

}  // namespace

// Returns an empty string when the name is acceptable, otherwise the first problem found, in the
// order below. The length is checked last, on the converted bytes.
std::string AttachmentNameProblem(const std::u16string& name, unsigned codePage)
{
    if (name.empty())
        return "the file name is empty";
    if (name == u"." || name == u"..")
        return "\"" + WideToUtf8(name) + "\" is not a file name";
    // Any slash or backslash is refused, so a path cannot be stored as a name.
    if (name.find_first_of(u"/\\") != std::u16string::npos)
        return "the file name \"" + WideToUtf8(name) + "\" names a folder; only the file's own name is kept";
    if (HasControl(name))
        return "the file name holds a control character";
    std::string bytes;
    if (!Survives(name, codePage, bytes))
        return "the file name \"" + WideToUtf8(name) + "\" has characters the database's code page " +
               std::to_string(codePage) + " cannot hold";
    // A name of 200 characters that each take two bytes in the code page is 400 bytes and is
    // refused.
    if (bytes.size() > kNameBytes)
        return "the file name is longer than " + std::to_string(kNameBytes) + " bytes";
    return {};
}

std::string AttachmentKeyProblem(const std::u16string& key, unsigned codePage)
{
    if (key.empty())
        return "the document key is empty";
    if (HasControl(key))
        return "the document key holds a control character";
    std::string bytes;
    if (!Survives(key, codePage, bytes))
        return "the document key has characters the database's code page cannot hold";
    if (bytes.size() > kKeyBytes)
        return "the document key is longer than " + std::to_string(kKeyBytes) + " bytes";
    return {};
}

// 64 lowercase hexadecimal characters, the form stored in CT_SHA256 and compared on reading.
std::string Sha256Hex(const std::string& bytes)
{
    QByteArray digest = QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                                 QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

std::vector<AttachmentInfo> ListAttachments(SqlConnection& db, const AttachmentOwner& owner)
{
    CheckOwner(owner);
    std::vector<AttachmentInfo> out;
    db.Query("SELECT SeqNo, FileName, UserID, AddDate, AddTime, FileSize FROM ATTACH "
             "WHERE Parent = ? AND CompanyID = ? AND KeyValues = ? ORDER BY SeqNo",
             OwnerParams(owner), [&](const SqlRow& r) {
                 AttachmentInfo a;
                 a.seqNo = r.Int(0);
                 // NULL text columns become empty strings, and a NULL FileSize becomes 0.
                 auto text = [&](int c) { return r.IsNull(c) ? std::string() : std::string(r.Text(c)); };
                 a.fileName = text(1);
                 a.userId = text(2);
                 a.addDate = text(3);
                 a.addTime = text(4);
                 a.size = r.IsNull(5) ? 0 : r.Int(5);
                 out.push_back(std::move(a));
             });
    return out;
}

// Runs two inserts and no transaction of its own; AddAttachment supplies one. Returns the new
// sequence number.
int64_t InsertAttachment(SqlConnection& db, const AttachmentOwner& owner, const std::string& userId,
                         const std::string& keyFields, const std::string& fileName, const std::string& bytes)
{
    CheckOwner(owner);
    if (fileName.empty() || fileName.size() > kNameBytes)
        throw EAttachmentRefused("ATT01", "the file name is empty or longer than " + std::to_string(kNameBytes) +
                                              " bytes");
    // The size limit is checked before any SQL runs, so a refused file leaves the database
    // untouched.
    if (static_cast<int64_t>(bytes.size()) > kMaxAttachmentSize)
        throw EAttachmentRefused("ATT02", "the file has " + std::to_string(bytes.size()) +
                                              " bytes; at most " + std::to_string(kMaxAttachmentSize) + " are kept");
    // The next number is one above the document's highest, so existing 1, 2 and 5 give 6, and the
    // first attachment gets 1.
    int64_t seq = 1;
    db.Query("SELECT MAX(SeqNo) FROM ATTACH WHERE Parent = ? AND CompanyID = ? AND KeyValues = ?", OwnerParams(owner),
             [&](const SqlRow& r) {
                 if (!r.IsNull(0))
                     seq = r.Int(0) + 1;
             });
    TDateTime now = Now();
    // The date is stored as yyyymmdd and the time as hhnnss, from one Now() reading, and KeyFields
    // is cut to its first 255 bytes.
    db.Exec("INSERT INTO ATTACH (Parent, CompanyID, KeyValues, UserID, Type, SeqNo, FileName, DocID, Revision, "
            "AddDate, AddTime, KeyFields, FileSize) VALUES (?, ?, ?, ?, 'FILE', ?, ?, '', '', ?, ?, ?, ?)",
            {owner.program, owner.company, owner.keyValues, userId, seq, fileName, FormatDateTime("yyyymmdd", now),
             FormatDateTime("hhnnss", now), keyFields.substr(0, 255), static_cast<int64_t>(bytes.size())});
    // fromRawData wraps the bytes without copying; they are only read here.
    QByteArray base64 =
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    db.Exec("INSERT INTO ATTCT (Parent, CompanyID, KeyValues, SeqNo, CT_SIZE, CT_SHA256, CT_DATA) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {owner.program, owner.company, owner.keyValues, seq, static_cast<int64_t>(bytes.size()), Sha256Hex(bytes),
             base64.toStdString()});
    return seq;
}

int64_t AddAttachment(SqlConnection& db, const AttachmentOwner& owner, const std::string& userId,
                      const std::string& keyFields, const std::string& fileName, const std::string& bytes)
{
    int64_t seq = 0;
    InTransaction(db, [&] { seq = InsertAttachment(db, owner, userId, keyFields, fileName, bytes); });
    return seq;
}

std::string ReadAttachment(SqlConnection& db, const AttachmentOwner& owner, int64_t seqNo)
{
    CheckOwner(owner);
    SqlParams p = OwnerParams(owner);
    p.push_back(seqNo);
    bool found = false;
    int64_t size = 0;
    std::string sha, data;
    db.Query("SELECT CT_SIZE, CT_SHA256, CT_DATA FROM ATTCT WHERE Parent = ? AND CompanyID = ? AND KeyValues = ? "
             "AND SeqNo = ?",
             p, [&](const SqlRow& r) {
                 found = true;
                 // A NULL CT_SIZE becomes −1, which no decoded length can equal, so such a row
                 // always fails the check below with ATT05.
                 size = r.IsNull(0) ? -1 : r.Int(0);
                 sha = r.IsNull(1) ? std::string() : std::string(r.Text(1));
                 data = r.IsNull(2) ? std::string() : std::string(r.Text(2));
             });
    if (!found)
        throw EAttachmentRefused("ATT04", "attachment " + std::to_string(seqNo) + " of the document is not stored");
    QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(data));
    std::string bytes(raw.constData(), static_cast<size_t>(raw.size()));
    // Both the decoded length and the SHA-256 must match what was stored with the content.
    if (static_cast<int64_t>(bytes.size()) != size || Sha256Hex(bytes) != sha)
        throw EAttachmentRefused("ATT05", "the stored content of attachment " + std::to_string(seqNo) +
                                              " does not match its size and checksum");
    return bytes;
}

bool RemoveAttachment(SqlConnection& db, const AttachmentOwner& owner, int64_t seqNo)
{
    CheckOwner(owner);
    SqlParams p = OwnerParams(owner);
    p.push_back(seqNo);
    int64_t n = 0;
    // The content goes with its row (ON DELETE CASCADE); deleting it first
    // as well keeps a database made without the cascade clean.
    InTransaction(db, [&] {
        db.Exec("DELETE FROM ATTCT WHERE Parent = ? AND CompanyID = ? AND KeyValues = ? AND SeqNo = ?", p);
        n = db.Exec("DELETE FROM ATTACH WHERE Parent = ? AND CompanyID = ? AND KeyValues = ? AND SeqNo = ?", p);
    });
    // True only when an ATTACH row was deleted; a missing attachment gives false rather than an
    // error.
    return n > 0;
}

// Skips CheckOwner and brings no transaction of its own. An empty key returns 0 without touching
// the database. Otherwise the function deletes content first, then rows, and returns how many
// ATTACH rows went.
int64_t RemoveDocumentAttachments(SqlConnection& db, const AttachmentOwner& owner)
{
    if (owner.keyValues.empty())
        return 0;
    db.Exec("DELETE FROM ATTCT WHERE Parent = ? AND CompanyID = ? AND KeyValues = ?", OwnerParams(owner));
    return db.Exec("DELETE FROM ATTACH WHERE Parent = ? AND CompanyID = ? AND KeyValues = ?", OwnerParams(owner));
}

}  // namespace zentar::appserver
