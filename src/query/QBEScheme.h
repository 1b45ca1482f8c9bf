// Saved query schemes: the query dialog's state kept under a name per user and
// program. The state is stored as one text whose parts are separated by
// single control bytes (BEL after the row limit; on the grid page BS after
// each row and CR LF between a row's cells; on the advanced pages ETX between
// the parts and BS/TAB inside the sort list). A text that itself holds one of
// those bytes would come back cut in the wrong places, so the encoder refuses
// it instead of storing something that reopens differently.
//
// Names are limited in stored bytes, not in characters: the storage code page
// takes two bytes for a Chinese character, so 20 Chinese characters do not
// fit and are refused rather than cut.
#pragma once

#include "platform/SysUtils.h"
#include "platform/Variant.h"

#include <string>
#include <vector>

namespace zentar {

class TBrokers;
class TCodeConverter;
class TdmRadical;

constexpr char kSchemeBel = '\x07';
constexpr char kSchemeBs = '\x08';
constexpr char kSchemeEtx = '\x03';
constexpr char kSchemeTab = '\t';
// The longest name the server keeps, in storage bytes.
constexpr size_t kSchemeNameBytes = 20;

// One grid row as the dialog shows it (display texts, not operator codes).
struct TSchemeGridRow {
    std::string Field, Operator, Value, Connective;
    bool operator==(const TSchemeGridRow&) const = default;
};

struct TSchemeSortItem {
    std::string Text;
    bool Descending = false;
    bool operator==(const TSchemeSortItem&) const = default;
};

struct TSchemeState {
    int Page = 0;                      // 0 the grid, 1 the advanced page, 2 the line page
    std::string TopRow;                // the row limit as typed
    std::vector<TSchemeGridRow> Rows;  // page 0
    std::string Memo1;                 // pages 1 and 2, lines separated by "\n"
    std::vector<TSchemeSortItem> Sort;
    bool Body = false;                 // with line conditions
    std::string Memo2;
    bool operator==(const TSchemeState&) const = default;
};

// A scheme that cannot be stored or read back. Line is the query dialog's
// message line that tells the clerk.
class EQBEScheme : public Exception {
public:
    EQBEScheme(int line, std::string text) : Exception(std::move(text)), line_(line) {}
    int Line() const { return line_; }

private:
    int line_;
};

// Message lines of the query dialog used by the schemes.
enum TSchemeMessage {
    smSaveFailed = 1,
    smNameColumn = 2,
    smDateColumn = 3,
    smOpenFailed = 4,
    smDeleteAsk = 5,
    smRenameEmpty = 8,
    smNameTooLong = 9,
    smNameTaken = 10,
    smRenameFailed = 11,
    smNameControl = 14,
    smTextControl = 15,
};

// The stored text of a state; raises EQBEScheme (smTextControl) when a text
// holds a byte the encoding uses, or when the page is not 0, 1 or 2.
std::string EncodeScheme(const TSchemeState& state);
// The state a stored text describes. Rows without a field and without a
// value are dropped. Raises EQBEScheme (smOpenFailed) when the text is not
// a scheme of that page.
TSchemeState DecodeScheme(int page, const std::string& text);

// Why a name (in storage bytes) cannot be stored: 0 when it can, else the
// message line (empty, too long, control characters).
int SchemeNameFault(const std::string& storedName);

// ---- where the schemes live

struct TSchemeEntry {
    std::string Name;  // interface text
    std::string Date;  // "YYYYMMDD"
    int Page = 0;
    std::string Text;  // the stored text, display-converted
};

// The schemes of one user and program. Names and texts are interface texts;
// the store converts them for storage. The changing calls return an error
// text, empty when done.
class TSchemeStore {
public:
    virtual ~TSchemeStore() = default;
    virtual std::vector<TSchemeEntry> Load() = 0;
    virtual bool Exists(const std::string& name) = 0;
    virtual std::string Insert(const std::string& name, const std::string& text, int page, bool replace) = 0;
    virtual std::string Delete(const std::string& name) = 0;
    virtual std::string Rename(const std::string& oldName, const std::string& newName) = 0;
    // The name as it is stored (the storage code page), for the byte checks.
    virtual std::string StoredName(const std::string& name) const = 0;
};

// The application server's schemes through a data module: LoadTable and
// pvdConSave to list, CheckValue "DOCUS" "01" to ask for a name,
// InsertConTable / DeleteConTable / ChangeConName to change.
class TServerSchemeStore : public TSchemeStore {
public:
    TServerSchemeStore(TdmRadical* module, TBrokers* broker, TCodeConverter* converter);
    std::vector<TSchemeEntry> Load() override;
    bool Exists(const std::string& name) override;
    std::string Insert(const std::string& name, const std::string& text, int page, bool replace) override;
    std::string Delete(const std::string& name) override;
    std::string Rename(const std::string& oldName, const std::string& newName) override;
    std::string StoredName(const std::string& name) const override;

private:
    std::string ToDB(const std::string& text) const;
    std::string ToUI(const std::string& text) const;
    Variant Wide(const std::string& dbText) const;
    std::string User() const;
    std::string Program() const;

    TdmRadical* module_;
    TBrokers* broker_;
    TCodeConverter* converter_;
};

}  // namespace zentar
