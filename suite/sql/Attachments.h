// The files attached to documents: rows of ATTACH (who attached what to
// which document, when) and their bytes in ATTCT. One implementation for the
// attachment object's store, the server's document delete and the demo data.
//
// Everything a caller passes is checked before it reaches the database:
// names are plain file names (no folder parts, no control characters, at
// most 255 bytes in the database code page), key texts are free of control
// characters and fit the column, and no file is larger than kMaxAttachmentSize.
// Refusals raise EAttachmentRefused, whose code names the reason.
#pragma once

#include "SqlDb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zentar::appserver {

// The largest file kept (the bytes, before the base64 text grows them by a third).
constexpr int64_t kMaxAttachmentSize = 16 * 1024 * 1024;

class EAttachmentRefused : public ESqlError {
public:
    // code: "ATT01" name, "ATT02" size, "ATT03" document key, "ATT04" no such
    // attachment, "ATT05" content damaged, "ATT06" company, user or program.
    EAttachmentRefused(std::string code, const std::string& reason)
        : ESqlError(code + ": " + reason), code_(std::move(code))
    {
    }
    const std::string& Code() const { return code_; }

private:
    std::string code_;
};

// Which document: texts in the database code page.
struct AttachmentOwner {
    std::string company, program, keyValues;
};

struct AttachmentInfo {
    int64_t seqNo = 0;
    std::string fileName, userId, addDate, addTime;  // database code page; "YYYYMMDD", "hhmmss"
    int64_t size = 0;
};

// Why a file name or a document key text, as the caller gave it (UTF-16),
// cannot be kept: empty when it can. A name must be a plain file name (no
// "/" or "\\", not "." or "..", no control characters); both must survive
// the database code page `codePage` unchanged and fit their columns.
std::string AttachmentNameProblem(const std::u16string& fileName, unsigned codePage);
std::string AttachmentKeyProblem(const std::u16string& keyValues, unsigned codePage);

// The document's files, by sequence number.
std::vector<AttachmentInfo> ListAttachments(SqlConnection& db, const AttachmentOwner& owner);
// Stores a file under the next sequence number (in one transaction of its
// own) and returns it. InsertAttachment does the same inside the caller's.
int64_t AddAttachment(SqlConnection& db, const AttachmentOwner& owner, const std::string& userId,
                      const std::string& keyFields, const std::string& fileName, const std::string& bytes);
int64_t InsertAttachment(SqlConnection& db, const AttachmentOwner& owner, const std::string& userId,
                      const std::string& keyFields, const std::string& fileName, const std::string& bytes);
// The bytes of one file, checked against their size and SHA-256.
std::string ReadAttachment(SqlConnection& db, const AttachmentOwner& owner, int64_t seqNo);
// Deletes one file; false when there was none.
bool RemoveAttachment(SqlConnection& db, const AttachmentOwner& owner, int64_t seqNo);
// Deletes every file of a document, inside the caller's transaction; the
// number of files deleted.
int64_t RemoveDocumentAttachments(SqlConnection& db, const AttachmentOwner& owner);

// Lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(const std::string& bytes);

}  // namespace zentar::appserver
