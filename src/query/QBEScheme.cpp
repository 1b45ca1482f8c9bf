/*
 * Turns the query dialog's state into one delimited text and back, checks scheme names, and keeps
 * schemes on the application server. EncodeScheme writes the row limit and a BEL, then either the
 * grid rows (page 0) or the first memo, sort list, line switch and second memo separated by ETX
 * (pages 1 and 2). DecodeScheme splits the same text in the same order and raises EQBEScheme on
 * any part it cannot place. TServerSchemeStore converts names and texts between interface and
 * storage text, widens them from the wire code page, and sends them with the broker's user and
 * program to the data module's server calls.
 */
#include "query/QBEScheme.h"

#include "broker/Brokers.h"
#include "datamodules/RadicalCD.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Dates.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"
#include "platform/data/DB.h"
#include "platform/data/DBClient.h"

namespace zentar {

namespace {

// The server reads every text of a scheme call from this code page.
constexpr unsigned kWireCodePage = 936;

// Bytes from 0x80 up pass, so multibyte characters of the storage code page are never taken for
// controls; only bytes below 0x20 and DEL count.
bool HasControl(const std::string& text, bool allowLineBreaks)
{
    for (unsigned char c : text) {
        // CR, LF and TAB are let through only for memo text; any other control byte, BEL, BS and
        // ETX among them, still fails.
        if (allowLineBreaks && (c == '\r' || c == '\n' || c == '\t'))
            continue;
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Raises EQBEScheme on the smTextControl line, so a caller that catches it can show the dialog's
// own message.
void RefuseControl(const std::string& text, bool allowLineBreaks)
{
    if (HasControl(text, allowLineBreaks))
        throw EQBEScheme(smTextControl, "a text of the query holds a control character");
}

// Memo lines are kept with CR LF whatever the editor gives.
std::string ToCrLf(const std::string& text)
{
    std::string out;
    // Every lone CR is dropped and every LF becomes CR LF, so "a\r\nb", "a\nb" and "a\rb\n" give
    // "a\r\nb", "a\r\nb" and "ab\r\n".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r')
            continue;
        if (text[i] == '\n')
            out += "\r\n";
        else
            out += text[i];
    }
    return out;
}

// Undoes ToCrLf when reading, so a memo comes back with the "\n" line breaks the editor shows.
std::string FromCrLf(const std::string& text) { return ReplaceAll(text, "\r\n", "\n", false); }

// An empty text gives one empty part and a trailing separator gives a trailing empty part:
// "a\bb\b" split on BS gives "a", "b" and "".
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    // The text after the last separator is always kept, even when empty, so the part count is the
    // separator count plus one.
    out.push_back(text.substr(from));
    return out;
}

// Like Split, but on the two-byte CR LF, so a lone CR or LF stays inside a cell.
std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
        out.push_back(text.substr(from, at - from));
        // Skips both bytes of the CR LF so the next cell starts after it.
        from = at + 2;
    }
    out.push_back(text.substr(from));
    return out;
}

// Every read fault is reported on the smOpenFailed line with the reason appended.
[[noreturn]] void Unreadable(const std::string& why) { throw EQBEScheme(smOpenFailed, "the scheme cannot be read: " + why); }

}  // namespace

// Example for page 0: row limit "100" and one row {"Name", "=", "x", "AND"} encode as "100", BEL,
// "Name\r\n=\r\nx\r\nAND", BS.
std::string EncodeScheme(const TSchemeState& s)
{
    // A page outside 0..2 would have no defined layout, so it is refused before anything is
    // written.
    if (s.Page < 0 || s.Page > 2)
        throw EQBEScheme(smSaveFailed, "the query page " + std::to_string(s.Page) + " cannot be kept");
    RefuseControl(s.TopRow, false);
    // The row limit may not hold a line break, since BEL and the later separators must be the only
    // control bytes in it.
    std::string out = s.TopRow + kSchemeBel;
    if (s.Page == 0) {
        for (const TSchemeGridRow& r : s.Rows) {
            // Rows with neither a field nor a value are left out, so empty grid lines are never
            // stored.
            if (TrimText(r.Field).empty() && TrimText(r.Value).empty())
                continue;
            for (const std::string* cell : {&r.Field, &r.Operator, &r.Value, &r.Connective})
                RefuseControl(*cell, false);
            // The four cells are joined by CR LF and each row is closed by BS, which is the layout
            // DecodeScheme splits back apart.
            out += r.Field + "\r\n" + r.Operator + "\r\n" + r.Value + "\r\n" + r.Connective + kSchemeBs;
        }
        return out;
    }
    // The memo lines may break lines, but no byte of the encoding may occur.
    RefuseControl(s.Memo1, true);
    RefuseControl(s.Memo2, true);
    // Example for page 1: memo "a\nb", one descending sort item "Col", no line switch and an empty
    // second memo give "a\r\nb", ETX, "Col", BS, "1", TAB, ETX, "0", ETX.
    out += ToCrLf(s.Memo1) + kSchemeEtx;
    for (const TSchemeSortItem& item : s.Sort) {
        RefuseControl(item.Text, false);
        // Each sort item is its text, BS, the direction mark "1" for descending or "0", and a
        // closing TAB.
        out += item.Text + kSchemeBs + (item.Descending ? "1" : "0") + kSchemeTab;
    }
    out += kSchemeEtx;
    out += s.Body ? "1" : "0";
    out += kSchemeEtx;
    out += ToCrLf(s.Memo2);
    return out;
}

// The page comes from the stored entry, not from the text, so the same text read as another page
// fails or reads differently.
TSchemeState DecodeScheme(int page, const std::string& text)
{
    if (page < 0 || page > 2)
        Unreadable("page " + std::to_string(page));
    TSchemeState s;
    s.Page = page;
    // The first BEL ends the row limit; a text without one is not a scheme at all.
    const size_t bel = text.find(kSchemeBel);
    if (bel == std::string::npos)
        Unreadable("no row limit");
    s.TopRow = TrimText(text.substr(0, bel));
    // An empty row limit passes, since it has no non-digit byte; "10a" fails.
    if (s.TopRow.find_first_not_of("0123456789") != std::string::npos)
        Unreadable("the row limit is not a number");
    const std::string rest = text.substr(bel + 1);
    if (page == 0) {
        // Splitting "Name\r\n=\r\nx\r\nAND" BS gives that row and a trailing empty part, which the
        // blank check below skips.
        for (const std::string& part : Split(rest, kSchemeBs)) {
            // Only a part's ends are blank-trimmed: a row without a field
            // starts with its line break, which must stay to keep the cells
            // in their places.
            if (TrimText(part).empty())
                continue;
            std::vector<std::string> cells = SplitCrLf(part);
            // A cell holding CR LF, or a missing one, changes the count and makes the whole scheme
            // unreadable rather than shifting cells.
            if (cells.size() != 4)
                Unreadable("a grid row has " + std::to_string(cells.size()) + " cells");
            TSchemeGridRow r{TrimText(cells[0]), TrimText(cells[1]), TrimText(cells[2]), TrimText(cells[3])};
            // Mirrors the encoder's skip, so a text written by other code with empty rows reads
            // the same.
            if (r.Field.empty() && r.Value.empty())
                continue;
            s.Rows.push_back(std::move(r));
        }
        return s;
    }
    // For the page 1 example this gives "a\r\nb", "Col" BS "1" TAB, "0" and "", four parts.
    std::vector<std::string> parts = Split(rest, kSchemeEtx);
    if (parts.size() < 3)
        Unreadable("the advanced parts are missing");
    s.Memo1 = FromCrLf(parts[0]);
    // A blank sort part means no sort items; splitting it would give an empty item that is skipped
    // anyway.
    if (!TrimText(parts[1]).empty()) {
        for (const std::string& item : Split(parts[1], kSchemeTab)) {
            if (item.empty())
                continue;
            // The last BS is taken, so a sort text that holds a BS of its own keeps it in the
            // text.
            size_t bs = item.rfind(kSchemeBs);
            if (bs == std::string::npos)
                Unreadable("a sort item has no direction");
            const std::string mark = item.substr(bs + 1);
            if (mark != "0" && mark != "1")
                Unreadable("a sort item's direction is " + mark);
            s.Sort.push_back({item.substr(0, bs), mark == "1"});
        }
    }
    // A blank switch reads as off, so only "1" turns line conditions on.
    const std::string body = TrimText(parts[2]);
    if (!body.empty() && body != "0" && body != "1")
        Unreadable("the line switch is " + body);
    s.Body = body == "1";
    if (parts.size() > 3) {
        // Part 4 holds the rest: a line condition may not hold ETX, but an
        // old text that has one keeps it rather than losing it.
        std::string memo2 = parts[3];
        for (size_t i = 4; i < parts.size(); ++i)
            memo2 += kSchemeEtx + parts[i];
        s.Memo2 = FromCrLf(memo2);
    }
    return s;
}

// The checks run in this order: blank, then control bytes, then length, so a blank name never
// reports as too long.
int SchemeNameFault(const std::string& storedName)
{
    if (TrimText(storedName).empty())
        return smRenameEmpty;
    if (HasControl(storedName, false))
        return smNameControl;
    // The length is in stored bytes after trimming: 21 ASCII characters fail, and so do 11
    // characters that take two bytes each.
    if (TrimText(storedName).size() > kSchemeNameBytes)
        return smNameTooLong;
    return 0;
}

// ---------------------------------------------------------------- server store

TServerSchemeStore::TServerSchemeStore(TdmRadical* module, TBrokers* broker, TCodeConverter* converter)
    : module_(module), broker_(broker), converter_(converter)
{
}

// Without a converter, texts pass unchanged in both directions.
std::string TServerSchemeStore::ToDB(const std::string& text) const
{
    return converter_ ? converter_->UIToDB(Variant(text)).AsText() : text;
}

std::string TServerSchemeStore::ToUI(const std::string& text) const
{
    return converter_ ? converter_->DBToUI(Variant(text)).AsText() : text;
}

std::string TServerSchemeStore::StoredName(const std::string& name) const { return ToDB(TrimText(name)); }

// Every text for the server is widened from the wire code page, so it must already be in storage
// form, as ToDB gives.
Variant TServerSchemeStore::Wide(const std::string& dbText) const
{
    return Variant(AnsiToWide(dbText, kWireCodePage));
}

// Without a broker, user and program are empty.
std::string TServerSchemeStore::User() const { return broker_ ? broker_->UserID : std::string(); }
std::string TServerSchemeStore::Program() const { return broker_ ? broker_->ProgramID : std::string(); }

// Returns an empty list when there is no data module.
std::vector<TSchemeEntry> TServerSchemeStore::Load()
{
    std::vector<TSchemeEntry> out;
    if (!module_)
        return out;
    // The server call selects this user's and program's schemes; the list itself is then read from
    // the client data set.
    OleCall(module_->AppServer, "LoadTable", {VarArrayOf({Wide(User()), Wide(Program())})});
    TClientDataSet& set = *module_->cdsSaveCondition;
    // Closing before opening refetches the rows the call just selected instead of keeping a list
    // from an earlier load.
    set.Close();
    set.Open();
    for (set.First(); !set.Eof(); set.Next()) {
        TSchemeEntry e;
        // The name is trimmed before conversion, so padding the server keeps does not reach the
        // list.
        e.Name = ToUI(TrimText(set.FieldByName("NCONDITION").AsString()));
        e.Date = TrimText(set.FieldByName("CREATE_DATE").AsString());
        e.Page = set.FieldByName("ActivePage").AsInteger();
        // The text is converted as a whole but not trimmed, since its trailing parts belong to the
        // scheme.
        e.Text = ToUI(set.FieldByName("VCONDITION").AsString());
        out.push_back(std::move(e));
    }
    return out;
}

bool TServerSchemeStore::Exists(const std::string& name)
{
    // Without a broker no name is reported as taken.
    if (!broker_)
        return false;
    Variant answer;
    return broker_->CheckValue("DOCUS", "01", answer,
                               VarArrayOf({Variant(StoredName(name)), Variant(User()), Variant(Program())}));
}

std::string TServerSchemeStore::Insert(const std::string& name, const std::string& text, int page, bool replace)
{
    if (!module_)
        return "no data module";
    // The save date is sent as "yyyymmdd", the form Load reads back into TSchemeEntry::Date.
    const std::string today = FormatDateTime("yyyymmdd", Now());
    Variant answer = OleCall(module_->AppServer, "InsertConTable",
                             {VarArrayOf({Wide(StoredName(name)), Wide(User()), Wide(today), Wide(Program()),
                                          Wide(ToDB(text)), Variant(int32_t{page}), Variant(replace)})});
    // The server's answer is an error text; converted to interface text, an empty one means the
    // scheme was stored.
    return ToUI(VarToStr(answer));
}

std::string TServerSchemeStore::Delete(const std::string& name)
{
    if (!module_)
        return "no data module";
    // The scheme is found by its stored name together with the user and program.
    Variant answer = OleCall(module_->AppServer, "DeleteConTable",
                             {VarArrayOf({Wide(StoredName(name)), Wide(User()), Wide(Program())})});
    return ToUI(VarToStr(answer));
}

std::string TServerSchemeStore::Rename(const std::string& oldName, const std::string& newName)
{
    if (!module_)
        return "no data module";
    // The old and the new key are passed as two arrays of name, user and program.
    Variant answer = OleCall(module_->AppServer, "ChangeConName",
                             {VarArrayOf({Wide(StoredName(oldName)), Wide(User()), Wide(Program())}),
                              VarArrayOf({Wide(StoredName(newName)), Wide(User()), Wide(Program())})});
    std::string error = ToUI(VarToStr(answer));
    if (error.empty()) {
        // The list data set follows, so that the form's menu finds the new name.
        TClientDataSet& set = *module_->cdsSaveCondition;
        // Only an open list data set with a row for the old name is changed; otherwise the next
        // Load brings the new name.
        if (set.Active() &&
            set.Locate("NCONDITION;CREATOR;PROGRAMME",
                       VarArrayOf({Variant(StoredName(oldName)), Variant(User()), Variant(Program())}))) {
            set.Edit();
            set.FieldByName("NCONDITION").SetAsString(StoredName(newName));
            set.Post();
            // Folds the edit into the data set's data, so it is not held as a pending change.
            set.MergeChangeLog();
        }
    }
    return error;
}

}  // namespace zentar
