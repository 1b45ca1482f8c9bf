// Saving: a delta of pvdMain (documents with their lines) or of pvdConSave
// applied row by row in savepoints of one transaction, with the update
// counter checked and advanced and refused rows reported back.
#include "Attachments.h"
#include "AppServerSession.h"

#include "platform/data/DBClient.h"
#include "runtime/LibStrs.h"

namespace zentar::appserver {

namespace {

enum ErrorCode { ecConflict = 1, ecDuplicate = 2, ecConstraint = 3, ecInvalid = 4, ecRefused = 5 };

// Who made a row and for whom: written by the server from the signed-on
// session when the row is inserted, never from the packet, and never changed
// afterwards. Rights by owner and by group rest on them.
constexpr const char* kOwnerColumns[] = {"CREATOR", "COMPANY", "CREATE_DATE", "USR_GROUP"};

bool IsOwnerColumn(std::string_view name)
{
    for (const char* c : kOwnerColumns)
        if (SameText(name, c))
            return true;
    return false;
}

// Two cells hold the same value for the owner check: texts alike but for
// trailing blanks (fixed-width clients pad them), numbers alike, or both empty.
bool SameStamp(const SqlValue& a, const SqlValue& b)
{
    auto blank = [](const SqlValue& v) {
        auto* t = std::get_if<std::string>(&v);
        return std::holds_alternative<std::monostate>(v) || (t && Trim(*t).empty());
    };
    if (blank(a) || blank(b))
        return blank(a) && blank(b);
    auto* ta = std::get_if<std::string>(&a);
    auto* tb = std::get_if<std::string>(&b);
    if (ta && tb)
        return Trim(*ta) == Trim(*tb);
    return a == b;
}

// The text a cell holds (a number as its digits); empty when it holds none.
std::string CellText(const TRowValues& v, size_t i)
{
    SqlValue value = CellValue(v, i);
    if (auto* t = std::get_if<std::string>(&value))
        return *t;
    if (std::holds_alternative<std::monostate>(value))
        return {};
    return ValueText(value);
}

struct Applier {
    SqlConnection& db;
    Session& s;
    std::map<uint32_t, TRowError> errors;
    std::string lastInsertedKey;
    std::string today = TodayText();  // one date for the whole save
    // The status columns of the documents (TXNDF): a save never changes them
    // and never touches a confirmed, unconfirmed or invalidated document, so
    // that every status change goes through the status transaction.
    std::optional<StatusDef> status;
    bool wholeRefused = false;  // a status refusal: nothing of the packet is written

    void Refuse(const TDataRow& row, const std::string& code, const std::vector<std::string>& args,
                std::string context)
    {
        int64_t number = 0;
        TryStrToInt(code, number);
        Error(row, static_cast<int>(number), ServerMessage(db, s.config.codePage, "E", code, args), std::move(context));
        wholeRefused = true;
    }

    // After a status refusal nothing of the packet is written: every other
    // change is reported as not saved too, so that a client accepting rows in
    // error does not take them for saved.
    void RefuseTheRest(const TRowSet& set)
    {
        for (const auto& r : set.rows) {
            if (r->status != usUnmodified && !errors.count(r->id))
                Error(*r, ecRefused, "The row was not saved: another row of the same save was refused.", "");
            for (size_t i = 0; i < r->values.Count(); ++i)
                if (r->values.Kind(i) == TCellKind::Nested && r->values.Nested(i))
                    RefuseTheRest(*r->values.Nested(i));
        }
    }

    // False (and the row refused) when a document row or one of its lines
    // would go around the status transactions: a change or delete of a
    // document stored as Y, U or V (its lines included), a status column
    // changed to anything but what is stored, an insert carrying another
    // status than the open one or a confirmer.
    bool StatusAllows(const TRecordLayout& l, const TDataRow& r, const TRowSet* lines, const TRecordLayout* ll)
    {
        const StatusDef& d = *status;
        bool linesChanged = false;
        if (lines)
            for (const auto& line : lines->rows)
                linesChanged = linesChanged || line->status != usUnmodified;
        if (r.status == usUnmodified && !linesChanged)
            return true;  // nothing of this document is saved
        const TRowValues& keyRow = r.status == usInserted || !r.original ? r.values : *r.original;
        std::string keyText, where;
        SqlParams keyParams;
        for (const std::string& k : d.headKey) {
            int i = l.IndexOf(k);
            if (i < 0)
                return true;  // the row is refused for its missing key when it is applied
            keyText += (keyText.empty() ? "" : "-") + Trim(CellText(keyRow, static_cast<size_t>(i)));
            where += (where.empty() ? "" : " AND ") + k + " = ?";
            keyParams.push_back(CellValue(keyRow, static_cast<size_t>(i)));
        }
        std::string context = d.head->name + " " + keyText;

        bool stored = false;
        std::string storedStatus, storedConfirmer;
        if (r.status != usInserted) {
            db.Query("SELECT " + d.status + ", " + (d.confirmer.empty() ? std::string("''") : d.confirmer) + " FROM " +
                         d.head->name + " WHERE " + where,
                     keyParams, [&](const SqlRow& row) {
                         stored = true;
                         storedStatus = row.IsNull(0) ? std::string() : Trim(row.Text(0));
                         storedConfirmer = row.IsNull(1) ? std::string() : Trim(row.Text(1));
                     });
            if (stored && !SameStatus(storedStatus, "N")) {
                Refuse(r, "200908", {keyText}, context);
                return false;
            }
        }
        // The header's status columns: as stored, or open and empty on insert.
        auto headColumn = [&](const std::string& column, bool isStatus) {
            int i = column.empty() ? -1 : l.IndexOf(column);
            if (i < 0 || r.values.Kind(static_cast<size_t>(i)) == TCellKind::Unassigned)
                return true;
            std::string v = Trim(CellText(r.values, static_cast<size_t>(i)));
            if (r.status == usInserted)
                return isStatus ? SameStatus(v, "N") : v.empty();
            if (r.status != usModified || !stored)
                return true;
            return isStatus ? SameStatus(v, storedStatus) : v == storedConfirmer;
        };
        for (auto [column, isStatus] : {std::pair{d.status, true}, std::pair{d.confirmer, false}})
            if (!headColumn(column, isStatus)) {
                Refuse(r, "200909", {column}, context);
                return false;
            }
        if (!lines || !ll || !d.line)
            return true;
        int li = ll->IndexOf(d.lineStatus);
        if (li < 0)
            return true;
        const size_t lineIndex = static_cast<size_t>(li);
        for (const auto& line : lines->rows) {
            if (line->values.Kind(lineIndex) == TCellKind::Unassigned ||
                (line->status != usInserted && line->status != usModified))
                continue;
            std::string v = Trim(CellText(line->values, lineIndex));
            bool fine = true;
            if (line->status == usInserted) {
                fine = SameStatus(v, "N");
            } else if (line->original) {
                std::string lineWhere;
                SqlParams lineParams;
                for (const std::string& k : d.line->key) {
                    int i = ll->IndexOf(k);
                    if (i < 0)
                        return true;  // refused for its missing key when applied
                    lineWhere += (lineWhere.empty() ? "" : " AND ") + k + " = ?";
                    lineParams.push_back(CellValue(*line->original, static_cast<size_t>(i)));
                }
                db.Query("SELECT " + d.lineStatus + " FROM " + d.line->name + " WHERE " + lineWhere, lineParams,
                         [&](const SqlRow& row) { fine = SameStatus(row.IsNull(0) ? std::string() : row.Text(0), v); });
            }
            if (!fine) {
                Refuse(*line, "200909", {d.lineStatus}, d.line->name + " " + keyText);
                return false;
            }
        }
        return true;
    }

    void Error(const TDataRow& row, int code, std::string message, std::string context)
    {
        TRowError e;
        e.message = std::move(message);
        e.errorCode = code;
        e.context = std::move(context);
        errors.emplace(row.id, std::move(e));
    }

    // Column index pairs: layout field → table column.
    struct Col {
        size_t field;
        const ColumnDef* column;
    };
    static std::vector<Col> Columns(const TableDef& t, const TRecordLayout& l)
    {
        std::vector<Col> cols;
        for (size_t i = 0; i < l.fields.size(); ++i)
            if (l.fields[i].type != ftDataSet)
                if (const ColumnDef* c = t.Find(l.fields[i].name))
                    cols.push_back({i, c});
        return cols;
    }

    static std::string KeyText(const TableDef& t, const std::vector<Col>& cols, const TRowValues& v)
    {
        std::string s;
        for (const std::string& k : t.key)
            for (const Col& c : cols)
                if (c.column->name == k)
                    s += (s.empty() ? "" : ", ") + k + "=" + ValueText(CellValue(v, c.field));
        return s;
    }

    // The checks of a value before it is written; empty when it is fine.
    static std::string CheckValue(const ColumnDef& c, const TRowValues& v, size_t i)
    {
        if (c.type == ftString && v.Kind(i) == TCellKind::Text && v.Text(i).size() > static_cast<size_t>(c.size))
            return "the value of " + c.name + " is " + std::to_string(v.Text(i).size()) + " bytes long; the column holds " +
                   std::to_string(c.size);
        if ((c.type == ftString || c.type == ftMemo) && (v.Kind(i) == TCellKind::Int || v.Kind(i) == TCellKind::Float))
            return "the value of " + c.name + " is not a text";
        if ((c.type == ftInteger || c.type == ftFloat) && v.Kind(i) == TCellKind::Text)
            return "the value of " + c.name + " is not a number";
        return {};
    }

    // Two inserts numbered at the same time must not both see the same
    // highest number. SQLite writers are serialised already (BEGIN
    // IMMEDIATE). PostgreSQL reads committed data at every statement, so the
    // numbering of one prefix is serialised with a lock held until the
    // transaction ends: the next numberer waits for the insert and then sees it.
    void LockNumbering(const std::string& name)
    {
        if (db.Kind() != DbKind::PostgreSQL)
            return;
        uint64_t h = 1469598103934665603ull;  // FNV-1a: a stable 64-bit lock key
        for (unsigned char ch : name) {
            h ^= ch;
            h *= 1099511628211ull;
        }
        db.Query("SELECT pg_advisory_xact_lock(?::bigint)", {static_cast<int64_t>(h)}, [](const SqlRow&) {});
    }

    // The next document number for a server-numbered insert: the same prefix,
    // the number after the highest one in use, padded to the same width.
    std::string NextNumber(const TableDef& t, const std::string& column, const std::string& given)
    {
        size_t width = given.size();
        size_t digits = 0;
        while (digits < given.size() && isdigit(static_cast<unsigned char>(given[given.size() - 1 - digits])))
            ++digits;
        std::string prefix = given.substr(0, given.size() - digits);
        if (digits == 0)
            width = static_cast<size_t>(t.Find(column)->size);
        LockNumbering(t.name + "." + column + "." + prefix);
        int64_t best = 0;
        db.Query("SELECT " + column + " FROM " + t.name + " WHERE " + column + " LIKE ?", {prefix + "%"},
                 [&](const SqlRow& r) {
                     std::string_view k = r.Text(0);
                     if (k.size() != width)
                         return;
                     int64_t n = 0;
                     if (TryStrToInt(k.substr(prefix.size()), n) && n > best)
                         best = n;
                 });
        std::string num = std::to_string(best + 1);
        if (prefix.size() + num.size() > width)
            throw ESqlError("no document number is left after " + prefix + std::string(width - prefix.size(), '9'));
        return prefix + std::string(width - prefix.size() - num.size(), '0') + num;
    }

    // The update counter a saved row moves to: (FLAG + 1) mod 1000, the rule
    // the client's own audit stamping follows; an empty counter counts 0.
    static SqlValue NextFlag(const TRowValues& v, size_t i)
    {
        int64_t n = 0;
        switch (v.Kind(i)) {
        case TCellKind::Int: n = v.Int(i); break;
        case TCellKind::Float: n = static_cast<int64_t>(v.Float(i)); break;
        case TCellKind::Text: TryStrToInt(Trim(v.Text(i)), n); break;
        default: break;
        }
        return ((n + 1) % 1000 + 1000) % 1000;
    }

    // Applies one row in a savepoint; false when it was refused. An
    // unmodified row (a document whose lines changed) only has its update
    // counter checked and advanced.
    // The audit stamps of a document row (header or line) come from the
    // session: on insert who made it, for which company and group, and when;
    // on a change who changed it and when. The owner columns of a stored row
    // are never rewritten: a change that visibly alters them is refused, and
    // a value sent unchanged is left out of the statement.
    void Stamp(const TableDef& t, const TDataRow& row, std::map<std::string, SqlValue>& overrides) const
    {
        auto put = [&](const char* column, SqlValue v) {
            if (t.HasColumn(column) && !overrides.count(column))
                overrides[column] = std::move(v);
        };
        if (row.status == usInserted) {
            put("CREATOR", s.user);
            put("COMPANY", s.company);
            put("CREATE_DATE", today);
            put("USR_GROUP", s.group);
            put("MODIFIER", std::monostate{});
            put("MODI_DATE", std::monostate{});
        } else if (row.status == usModified || row.status == usUnmodified) {
            put("MODIFIER", s.user);
            put("MODI_DATE", today);
        }
    }

    // The owner column a change tries to alter, or empty.
    static std::string ChangedOwnerColumn(const std::vector<Col>& cols, const TDataRow& row)
    {
        if (row.status != usModified || !row.original)
            return {};
        for (const Col& c : cols)
            if (IsOwnerColumn(c.column->name) && row.values.Kind(c.field) != TCellKind::Unassigned &&
                !SameStamp(CellValue(row.values, c.field), CellValue(*row.original, c.field)))
                return c.column->name;
        return {};
    }

    bool Row(const TableDef& t, const TRecordLayout& l, const TDataRow& row,
             const std::map<std::string, SqlValue>& given, std::map<std::string, SqlValue>* producedKeys,
             bool audit = false)
    {
        std::vector<Col> cols = Columns(t, l);
        const TRowValues& cur = row.values;
        const TRowValues& orig = row.original ? *row.original : row.values;
        const char* what = row.status == usInserted ? "insert" : row.status == usDeleted ? "delete" : "update";
        std::string context = t.name + " " + what + " " + KeyText(t, cols, row.status == usInserted ? cur : orig);
        const Col* flag = nullptr;
        for (const Col& c : cols)
            if (c.column->name == "FLAG")
                flag = &c;
        if (row.status == usUnmodified && !flag)
            return true;  // nothing to check the row against

        std::map<std::string, SqlValue> overrides = given;
        if (audit) {
            std::string owner = ChangedOwnerColumn(cols, row);
            if (!owner.empty()) {
                Error(row, ecRefused,
                      "The row was not saved: " + owner +
                          " is set by the server when the row is created and cannot be changed.",
                      context);
                return false;
            }
            Stamp(t, row, overrides);
        }
        // Owner columns of a stored row stay as they are, whatever was sent.
        auto frozen = [&](const std::string& column) {
            return audit && row.status != usInserted && IsOwnerColumn(column);
        };
        // A change that leaves FLAG as it was read must still move it, or a
        // second writer holding the same reading would pass the check below.
        // A counter the client has advanced itself is kept as it was sent.
        if (flag && (row.status == usModified || row.status == usUnmodified) && !overrides.count("FLAG")) {
            bool advanced = row.status == usModified && cur.Kind(flag->field) != TCellKind::Unassigned &&
                            CellValue(cur, flag->field) != CellValue(orig, flag->field);
            if (!advanced)
                overrides["FLAG"] = NextFlag(orig, flag->field);
        }

        for (const Col& c : cols)
            if (row.status != usDeleted && cur.Kind(c.field) != TCellKind::Unassigned && !overrides.count(c.column->name) &&
                !frozen(c.column->name)) {
                std::string bad = CheckValue(*c.column, cur, c.field);
                if (!bad.empty()) {
                    Error(row, ecInvalid, "The row was not saved: " + bad + ".", context);
                    return false;
                }
            }

        auto value = [&](const Col& c, const TRowValues& v) -> SqlValue {
            auto o = overrides.find(c.column->name);
            return o != overrides.end() ? o->second : CellValue(v, c.field);
        };
        // Overridden columns the packet's layout does not carry are written all the same.
        auto inLayout = [&](const std::string& column) {
            for (const Col& c : cols)
                if (c.column->name == column)
                    return true;
            return false;
        };

        std::string sql;
        SqlParams params;
        if (row.status == usInserted) {
            std::string names, marks;
            for (const Col& c : cols) {
                if (cur.Kind(c.field) == TCellKind::Unassigned && !overrides.count(c.column->name))
                    continue;
                names += (names.empty() ? "" : ", ") + c.column->name;
                marks += marks.empty() ? "?" : ", ?";
                params.push_back(value(c, cur));
            }
            for (const auto& [column, v] : overrides)
                if (!inLayout(column) && t.HasColumn(column)) {
                    names += (names.empty() ? "" : ", ") + t.Find(column)->name;
                    marks += marks.empty() ? "?" : ", ?";
                    params.push_back(v);
                }
            for (const std::string& k : t.key) {
                bool filled = false;
                for (const Col& c : cols)
                    if (c.column->name == k) {
                        SqlValue v = value(c, cur);
                        auto* text = std::get_if<std::string>(&v);
                        filled = !std::holds_alternative<std::monostate>(v) && !(text && Trim(*text).empty());
                        if (text && text->find("~~~~") != std::string::npos)
                            filled = false;  // the placeholder of a line whose document has no key yet
                        if (producedKeys)
                            (*producedKeys)[k] = v;
                    }
                if (!filled) {
                    Error(row, ecInvalid, "The row was not saved: the key column " + k + " is empty.", context);
                    return false;
                }
            }
            sql = "INSERT INTO " + t.name + " (" + names + ") VALUES (" + marks + ")";
        } else {
            std::string where;
            SqlParams whereParams;
            for (const std::string& k : t.key)
                for (const Col& c : cols)
                    if (c.column->name == k) {
                        where += (where.empty() ? "" : " AND ") + k + " = ?";
                        whereParams.push_back(CellValue(orig, c.field));
                    }
            if (where.empty())
                throw ESqlError("the packet does not carry the key of " + t.name);
            if (flag) {
                if (orig.IsNull(flag->field))
                    where += " AND FLAG IS NULL";
                else {
                    where += " AND FLAG = ?";
                    whereParams.push_back(CellValue(orig, flag->field));
                }
            }
            if (row.status == usDeleted) {
                sql = "DELETE FROM " + t.name + " WHERE " + where;
            } else {
                std::string set;
                for (const Col& c : cols)
                    if (((row.status == usModified && cur.Kind(c.field) != TCellKind::Unassigned) ||
                         overrides.count(c.column->name)) &&
                        !frozen(c.column->name)) {
                        set += (set.empty() ? "" : ", ") + c.column->name + " = ?";
                        params.push_back(value(c, cur));
                    }
                for (const auto& [column, v] : overrides)
                    if (!inLayout(column) && t.HasColumn(column) && !frozen(column)) {
                        set += (set.empty() ? "" : ", ") + t.Find(column)->name + " = ?";
                        params.push_back(v);
                    }
                if (set.empty())
                    set = t.key[0] + " = " + t.key[0];  // checks the row all the same
                sql = "UPDATE " + t.name + " SET " + set + " WHERE " + where;
            }
            params.insert(params.end(), whereParams.begin(), whereParams.end());
            if (producedKeys)
                for (const std::string& k : t.key)
                    for (const Col& c : cols)
                        if (c.column->name == k)
                            (*producedKeys)[k] = cur.Kind(c.field) == TCellKind::Unassigned ? CellValue(orig, c.field)
                                                                                            : CellValue(cur, c.field);
        }

        db.ExecScript("SAVEPOINT zrow");
        try {
            int64_t changed = db.Exec(sql, params);
            if (changed == 0 && row.status != usInserted) {
                db.ExecScript("ROLLBACK TO SAVEPOINT zrow");
                db.ExecScript("RELEASE SAVEPOINT zrow");
                Conflict(t, cols, row, orig, flag, context);
                return false;
            }
            db.ExecScript("RELEASE SAVEPOINT zrow");
        } catch (const ESqlConstraint& e) {
            db.ExecScript("ROLLBACK TO SAVEPOINT zrow");
            db.ExecScript("RELEASE SAVEPOINT zrow");
            std::string m = e.Message();
            bool foreign = m.find("FOREIGN KEY") != std::string::npos || m.find("foreign key") != std::string::npos;
            std::string keys = KeyText(t, cols, row.status == usInserted ? cur : orig);
            if (foreign && row.status == usDeleted)
                Error(row, ecConstraint,
                      "The document " + keys + " was not deleted: it still has lines in the database that this "
                      "delete did not name (added by another user since it was read).",
                      context);
            else if (foreign)
                Error(row, ecConstraint, "The line " + keys + " was not saved: its document does not exist.", context);
            else
                Error(row, ecDuplicate, "The key " + keys + " already exists in " + t.name + "; the row was not saved.",
                      context);
            return false;
        }
        return true;
    }

    void Conflict(const TableDef& t, const std::vector<Col>& cols, const TDataRow& row, const TRowValues& orig,
                  const Col* flag, const std::string& context)
    {
        std::string where;
        SqlParams params;
        for (const std::string& k : t.key)
            for (const Col& c : cols)
                if (c.column->name == k) {
                    where += (where.empty() ? "" : " AND ") + k + " = ?";
                    params.push_back(CellValue(orig, c.field));
                }
        bool exists = false;
        std::string now;
        db.Query("SELECT " + std::string(flag ? "FLAG" : "1") + " FROM " + t.name + " WHERE " + where, params,
                 [&](const SqlRow& r) {
                     exists = true;
                     now = r.IsNull(0) ? "empty" : std::to_string(r.Int(0));
                 });
        std::string keys = KeyText(t, cols, orig);
        if (!exists)
            Error(row, ecConflict,
                  "The row " + keys + " of " + t.name + " was deleted by another user since it was read.", context);
        else
            Error(row, ecConflict,
                  "The row " + keys + " of " + t.name +
                      " was changed by another user since it was read (update counter " +
                      (flag && !orig.IsNull(flag->field) ? std::to_string(orig.Int(flag->field)) : std::string("?")) +
                      " when read, " + now + " now); reload it before changing it.",
                  context);
    }

    // A set of line rows: deletes first, then changes, then inserts, so a
    // line number freed in the same save can be used again.
    void Lines(const TableDef& t, const TRecordLayout& l, const TRowSet& set,
               const std::map<std::string, SqlValue>& overrides)
    {
        for (TUpdateStatus pass : {usDeleted, usModified, usInserted})
            for (const auto& r : set.rows)
                if (r->status == pass)
                    Row(t, l, *r, overrides, nullptr, true);
    }

    // The files attached to a deleted document go in the same transaction:
    // should their delete fail, the document stays too (the error rolls the
    // whole apply back), so no attachment is ever left without its document.
    // The document's key text is its key values joined by "||".
    void DocumentAttachments(const TableDef& head, const std::map<std::string, SqlValue>& keys)
    {
        std::string text;
        for (size_t i = 0; i < head.key.size(); ++i) {
            auto it = keys.find(head.key[i]);
            if (it == keys.end())
                return;
            text += (i ? "||" : "") + (std::get_if<std::string>(&it->second) ? std::get<std::string>(it->second)
                                                                               : ValueText(it->second));
        }
        int64_t n = RemoveDocumentAttachments(db, AttachmentOwner{s.company, s.program, text});
        if (n > 0)
            s.Log("deleted " + std::to_string(n) + " attachment(s) with document " + text + " of " + s.program);
    }

    // The documents of a pvdMain delta.
    void Documents(const TRecordLayout& l, const TRowSet& set)
    {
        const TableDef& head = Table(kHeadTable);
        const TableDef& line = Table(kLineTable);
        int nested = l.IndexOf(proto::kLinesField);
        const TRecordLayout* lineLayout = nested >= 0 ? l.fields[nested].nested.get() : nullptr;
        for (const auto& r : set.rows) {
            const TRowSet* lines = nullptr;
            if (nested >= 0 && r->values.Kind(nested) == TCellKind::Nested && r->values.Nested(nested))
                lines = r->values.Nested(nested).get();
            if (status && !StatusAllows(l, *r, lines, lineLayout))
                continue;
            std::map<std::string, SqlValue> headOverrides, lineOverrides, keys;
            if (r->status == usInserted && s.isSeq) {
                int k = l.IndexOf(head.key.back());
                std::string given = k >= 0 ? std::string(r->values.Text(static_cast<size_t>(k))) : std::string();
                std::string number = NextNumber(head, head.key.back(), Trim(given));
                headOverrides[head.key.back()] = number;
            }
            bool ok = true;
            if (r->status == usDeleted) {
                if (lines)
                    Lines(line, *lineLayout, *lines, lineOverrides);
                ok = Row(head, l, *r, headOverrides, &keys, true);
                if (ok)
                    DocumentAttachments(head, keys);
            } else {
                // A change of the lines alone is a change of the document: its
                // counter is checked and advanced all the same.
                if (r->status != usUnmodified || (lines && !lines->rows.empty()))
                    ok = Row(head, l, *r, headOverrides, &keys, true);
                if (r->status == usInserted && ok) {
                    // The lines of a new document carry its key (a server number replaces theirs).
                    for (size_t i = 0; i + 1 < line.key.size() && i < head.key.size(); ++i)
                        if (headOverrides.count(head.key[i]))
                            lineOverrides[line.key[i]] = headOverrides[head.key[i]];
                    auto it = keys.find(head.key.back());
                    if (it != keys.end())
                        lastInsertedKey = std::get_if<std::string>(&it->second) ? std::get<std::string>(it->second)
                                                                                : ValueText(it->second);
                }
                if (lines)
                    Lines(line, *lineLayout, *lines, lineOverrides);
            }
        }
    }
};

}  // namespace

Variant ApplyDelta(Session& s, const std::string& provider, const Variant& deltaValue, int maxErrors, int& errorCount)
{
    TDataPacket delta = PacketFromVariant(deltaValue);
    if (delta.kind != TPacketKind::Delta || !delta.layout || !delta.rows)
        throw EOleError("AS_ApplyUpdates: the packet is not a delta");
    // Reading on with an old snapshot would stall a writer: open cursors
    // are closed (paging then starts again from the position asked for).
    s.cursors.clear();
    SqlConnection& db = s.Db();
    Applier a{db, s, {}, {}, TodayText(), {}, false};
    bool conSave = SameText(provider, proto::kProviderConSave);
    db.Begin();
    try {
        if (conSave) {
            const TableDef& t = Table("DOCUS");
            int found = delta.layout->IndexOf("CREATOR");
            for (const auto& r : delta.rows->rows) {
                // A delta without the owner column cannot show whose schemes its rows are.
                bool own = found >= 0;
                if (own) {
                    size_t creator = static_cast<size_t>(found);
                    const TRowValues& v = r->original ? *r->original : r->values;
                    own = v.Kind(creator) == TCellKind::Text && v.Text(creator) == s.user;
                    if (r->status == usInserted || (r->status == usModified && r->values.Kind(creator) == TCellKind::Text))
                        own = own && r->values.Kind(creator) == TCellKind::Text && r->values.Text(creator) == s.user;
                }
                if (!own) {
                    a.Error(*r, ecRefused, "Only the user's own query schemes can be changed.", "DOCUS");
                    continue;
                }
                // A name with a control byte could never be listed or asked for again.
                if (int at = delta.layout->IndexOf("NCONDITION"); at >= 0 && r->status != usDeleted &&
                                                                   r->values.Kind(static_cast<size_t>(at)) == TCellKind::Text) {
                    bool control = false;
                    for (unsigned char c : r->values.Text(static_cast<size_t>(at)))
                        control = control || c < 0x20 || c == 0x7F;
                    if (control) {
                        a.Error(*r, ecInvalid, "[E920002] The scheme name holds a control character.", "DOCUS");
                        continue;
                    }
                }
                if (r->status != usUnmodified)
                    a.Row(t, *delta.layout, *r, {}, nullptr);
            }
        } else {
            a.status = StatusDefOfTable(db, kHeadTable);
            a.Documents(*delta.layout, *delta.rows);
            if (a.wholeRefused)
                a.RefuseTheRest(*delta.rows);
        }
        errorCount = static_cast<int>(a.errors.size());
        if ((maxErrors >= 0 && errorCount > maxErrors) || a.wholeRefused)
            db.Rollback();
        else
            db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
    if (!(maxErrors >= 0 && errorCount > maxErrors) && !a.wholeRefused && !a.lastInsertedKey.empty())
        s.seqNo = a.lastInsertedKey;
    if (errorCount > 0)
        s.Log("refused " + std::to_string(errorCount) + " row(s) of " + provider + " for " + s.user + ": " +
              a.errors.begin()->second.message);
    if (a.errors.empty())
        return {};
    // Every refused row with its reason, and the rows above it so that a
    // refused line can be placed in its document.
    TErrorPacketBuilder builder(delta);
    for (auto& [id, e] : a.errors)
        builder.AddError(id, e);
    return PacketToVariant(builder.Build());
}

}  // namespace zentar::appserver
