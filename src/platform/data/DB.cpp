/*
 * Implements a dataset cursor and the notifications that flow from it: a filter expression parser
 * and evaluator, field lookup and binding to a record layout, record access, navigation, search,
 * bookmarks, and the browse/edit/insert state machine with post, cancel and delete. TDataSet
 * reaches rows only through SyncView, ViewSize, ViewRow and FetchMoreRows, and changes them
 * through the Internal* calls. It keeps the cursor in pos_ and the record being edited in
 * editBuffer_, and computed fields in calcBuffer_; state_, readRow_ and filterRow_ decide which
 * values a field reads at any moment. Every move or edit first calls CheckBrowseMode, which posts
 * or cancels a pending edit. Changes then go out as DataEvent calls, from the dataset to each
 * TDataSource and on to each TDataLink.
 */
#include "platform/data/DB.h"

#include "platform/data/FilterNode.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace zentar {

namespace {

// Both states hold the record under change in editBuffer_ rather than in the row itself.
bool IsEditing(TDataSetState s) { return s == dsEdit || s == dsInsert; }

}  // namespace

// ====================================================================== filter expressions

namespace {

// text holds a name without its brackets, a string without quotes and with '' undoubled, a
// number's text, or a normalised operator.
struct Token {
    enum Kind { End, Name, String, Number, Op, LParen, RParen } kind = End;
    std::string text;
};

class FilterParser {
public:
    // Reads the first token at once. s_ is a reference, so the string must outlive the parser.
    explicit FilterParser(const std::string& s) : s_(s) { Advance(); }

    // Precedence from loosest to tightest: or, and, not, comparison. Leftover tokens are rejected:
    // "a = 1 b" fails at 'b'.
    std::shared_ptr<FilterNode> Parse()
    {
        auto n = OrExpr();
        if (tok_.kind != Token::End)
            Fail("unexpected '" + tok_.text + "'");
        return n;
    }

private:
    using Node = FilterNode;

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EDatabaseError("filter expression \"" + s_ + "\": " + what);
    }

    // Keywords are Name tokens compared ASCII case-insensitively, so "AND" and "and" both match; a
    // bracketed [and] also yields a Name and matches.
    bool Keyword(const char* kw) const
    {
        return tok_.kind == Token::Name && SameTextAscii(tok_.text, kw);
    }

    void Advance()
    {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_])))
            ++p_;
        tok_ = Token{};
        if (p_ >= s_.size())
            return;
        char c = s_[p_];
        if (c == '(' || c == ')') {
            tok_.kind = c == '(' ? Token::LParen : Token::RParen;
            tok_.text = c;
            ++p_;
        } else if (c == '\'') {
            tok_.kind = Token::String;
            // A doubled quote inside text stands for one quote: 'O''Brien' gives O'Brien.
            for (++p_;; ++p_) {
                if (p_ >= s_.size())
                    Fail("unterminated text");
                if (s_[p_] == '\'') {
                    if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
                        tok_.text += '\'';
                        ++p_;
                        continue;
                    }
                    ++p_;
                    break;
                }
                tok_.text += s_[p_];
            }
        } else if (c == '[') {
            // Brackets let a field name hold spaces or operator characters; the name ends at the
            // first ']'.
            size_t e = s_.find(']', p_);
            if (e == std::string::npos)
                Fail("unterminated field name");
            tok_.kind = Token::Name;
            tok_.text = s_.substr(p_ + 1, e - p_ - 1);
            p_ = e + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
            tok_.kind = Token::Number;
            size_t b = p_++;
            while (p_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[p_])) || s_[p_] == '.'))
                ++p_;
            tok_.text = s_.substr(b, p_ - b);
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
            tok_.kind = Token::Name;
            size_t b = p_;
            while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_' ||
                                      static_cast<unsigned char>(s_[p_]) >= 0x80))
                ++p_;
            tok_.text = s_.substr(b, p_ - b);
        } else if (c == '=' || c == '<' || c == '>' || c == '!') {
            tok_.kind = Token::Op;
            size_t b = p_++;
            // Takes a second character only for "<=", ">=", "==", "!=" and "<>". Normalising "!="
            // to "<>" and rejecting "!" and "==" leaves CompareResult six operators.
            if (p_ < s_.size() && (s_[p_] == '=' || (c == '<' && s_[p_] == '>')))
                ++p_;
            tok_.text = s_.substr(b, p_ - b);
            if (tok_.text == "!=")
                tok_.text = "<>";
            if (tok_.text == "!" || tok_.text == "==")
                Fail("unknown operator '" + tok_.text + "'");
        } else
            Fail(std::string("unexpected character '") + c + "'");
    }

    // Left-associative: "a or b or c" builds Or(Or(a, b), c); AndExpr does the same for and.
    std::shared_ptr<Node> OrExpr()
    {
        auto left = AndExpr();
        while (Keyword("or")) {
            Advance();
            auto n = std::make_shared<Node>();
            n->op = Node::Or;
            n->a = left;
            n->b = AndExpr();
            left = n;
        }
        return left;
    }

    std::shared_ptr<Node> AndExpr()
    {
        auto left = NotExpr();
        while (Keyword("and")) {
            Advance();
            auto n = std::make_shared<Node>();
            n->op = Node::And;
            n->a = left;
            n->b = NotExpr();
            left = n;
        }
        return left;
    }

    std::shared_ptr<Node> NotExpr()
    {
        if (Keyword("not")) {
            Advance();
            auto n = std::make_shared<Node>();
            n->op = Node::Not;
            // Recursing lets "not not x" nest; a parenthesis restarts at OrExpr, so "not (a or b)"
            // negates the whole group.
            n->a = NotExpr();
            return n;
        }
        if (tok_.kind == Token::LParen) {
            Advance();
            auto n = OrExpr();
            if (tok_.kind != Token::RParen)
                Fail("missing ')'");
            Advance();
            return n;
        }
        return Comparison();
    }

    // A comparison is a field followed by either IS [NOT] NULL, or an operator and a literal or
    // another field.
    std::shared_ptr<Node> Comparison()
    {
        if (tok_.kind != Token::Name)
            Fail("a field name expected");
        auto n = std::make_shared<Node>();
        n->field = tok_.text;
        Advance();
        if (Keyword("is")) {
            Advance();
            n->op = Node::IsNull;
            if (Keyword("not")) {
                n->op = Node::IsNotNull;
                Advance();
            }
            if (!Keyword("null"))
                Fail("'null' expected after 'is'");
            Advance();
            return n;
        }
        if (tok_.kind != Token::Op)
            Fail("a comparison expected after '" + n->field + "'");
        n->cmp = tok_.text;
        Advance();
        switch (tok_.kind) {
        case Token::String: n->literal = Variant(tok_.text); break;
        case Token::Number: {
            double d;
            // Numbers are converted here, so a bad number fails when the filter is set rather than
            // on each row.
            if (!TryStrToFloat(tok_.text, d))
                Fail("invalid number '" + tok_.text + "'");
            n->literal = Variant(d);
            break;
        }
        // A bare name on the right is another field, except the keyword null.
        case Token::Name:
            if (Keyword("null"))
                n->literal = Variant::Null();
            else
                n->rfield = tok_.text;
            break;
        default: Fail("a value expected after '" + n->cmp + "'");
        }
        Advance();
        // "= null" and "<> null" become IsNull and IsNotNull: "[a] <> null" is IsNotNull([a]). Any
        // other operator with null fails.
        if (n->literal.IsNull() && n->rfield.empty()) {
            if (n->cmp != "=" && n->cmp != "<>")
                Fail("null compares only with = or <>");
            n->op = n->cmp == "=" ? Node::IsNull : Node::IsNotNull;
        }
        return n;
    }

    const std::string& s_;
    size_t p_ = 0;
    Token tok_;
};

// The final fallback serves ">=", the only operator left after the parser's checks.
bool CompareResult(int c, const std::string& op)
{
    if (op == "=")
        return c == 0;
    if (op == "<>")
        return c != 0;
    if (op == "<")
        return c < 0;
    if (op == ">")
        return c > 0;
    if (op == "<=")
        return c <= 0;
    return c >= 0;
}

}  // namespace

// An empty expression gives no tree. A parse error throws before filterTree_ is assigned, so the
// old tree stays.
void TDataSet::CompileFilter() { filterTree_ = filter_.empty() ? nullptr : FilterParser(filter_).Parse(); }

// Runs while RowAccepted has state_ at dsFilter, so FieldByName(...) reads the row under test
// through ActiveValues.
bool TDataSet::EvalFilter(const FilterNode& n)
{
    switch (n.op) {
    case FilterNode::And: return EvalFilter(*n.a) && EvalFilter(*n.b);
    case FilterNode::Or: return EvalFilter(*n.a) || EvalFilter(*n.b);
    case FilterNode::Not: return !EvalFilter(*n.a);
    case FilterNode::IsNull: return FieldByName(n.field).IsNull();
    case FilterNode::IsNotNull: return !FieldByName(n.field).IsNull();
    case FilterNode::Compare: break;
    }
    TField& f = FieldByName(n.field);
    // A null field matches no comparison, "<>" included; only IS NULL tests find it.
    if (f.IsNull())
        return false;
    Variant right = n.rfield.empty() ? n.literal : FieldByName(n.rfield).Value();
    if (right.IsEmptyOrNull())
        return false;
    bool ci = filterOptions_ & foCaseInsensitive;
    if (IsTextType(f.DataType())) {
        std::string l = f.AsString(), r = VarToStr(right);
        // A partial match applies only to text, a literal ending in '*', "=" or "<>", and no
        // foNoPartialCompare: "[name] = 'Sm*'" matches "Smith", and "<>" rejects it. A field on
        // the right is always compared whole.
        if (!n.rfield.empty() || (filterOptions_ & foNoPartialCompare) || r.empty() || r.back() != '*' ||
            (n.cmp != "=" && n.cmp != "<>"))
            return CompareResult(CompareAnsi(l, r, ci), n.cmp);
        r.pop_back();
        bool prefix = l.size() >= r.size() && CompareAnsi(std::string_view(l).substr(0, r.size()), r, ci) == 0;
        return n.cmp == "=" ? prefix : !prefix;
    }
    // Other types compare as doubles, with booleans as 0 or 1 on both sides.
    double l = f.AsFloat(), r;
    try {
        // A literal that does not convert, such as text against a number field, becomes a database
        // error naming the field.
        r = f.DataType() == ftBoolean ? (right.AsBoolean() ? 1.0 : 0.0) : right.AsDouble();
    } catch (const EVariantError&) {
        throw EDatabaseError("filter expression \"" + filter_ + "\": '" + VarToStr(right) +
                             "' cannot be compared with field '" + f.FieldName() + "'");
    }
    if (f.DataType() == ftBoolean)
        l = f.AsBoolean() ? 1.0 : 0.0;
    return CompareResult(l < r ? -1 : (l > r ? 1 : 0), n.cmp);
}

// ====================================================================== TDataSet

TDataSet::TDataSet(QObject* owner) : QObject(owner) {}

// Sources are detached first so that they no longer point here. The loop relies on each field's
// deletion taking it out of fields_; otherwise it would never end.
TDataSet::~TDataSet()
{
    for (TDataSource* s : sources_)
        s->dataSet_ = nullptr;
    while (!fields_.empty())
        delete fields_.back();
}

void TDataSet::AddFieldToList(TField* field) { fields_.push_back(field); }

// Removes the field from both lists, so a default field that was deleted is not deleted again by
// UnbindDataFields.
void TDataSet::RemoveFieldFromList(TField* field)
{
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
    defaultFields_.erase(std::remove(defaultFields_.begin(), defaultFields_.end(), field), defaultFields_.end());
}

void TDataSet::RemoveField(TField& field)
{
    // Refused while open, when bindings and buffers are laid out around the current fields.
    if (Active())
        throw EDatabaseError(objectName().toStdString() + ": cannot remove field '" + field.FieldName() +
                             "' from an open data set");
    delete &field;
}

TField* TDataSet::FindField(std::string_view name) const
{
    // Lengths are compared before the case-insensitive comparison; with duplicate names, the first
    // field in fields_ wins.
    for (TField* f : fields_)
        if (f->FieldName().size() == name.size() && CompareAnsi(f->FieldName(), name, true) == 0)
            return f;
    return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const
{
    if (TField* f = FindField(name))
        return *f;
    throw EDatabaseError(objectName().toStdString() + ": Field '" + std::string(name) + "' not found");
}

TField& TDataSet::FieldByNumber(int fieldNo) const
{
    // Unbound fields, with fieldNo_ -1, are skipped.
    for (TField* f : fields_)
        if (f->fieldNo_ >= 0 && f->FieldNo() == fieldNo)
            return *f;
    throw EDatabaseError(objectName().toStdString() + ": no field number " + std::to_string(fieldNo));
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(objectName().toStdString() + ": Cannot perform this operation on a closed dataset");
}

// Maps an event name, ASCII case-insensitive, to that member of this dataset; returns null for an
// unknown name.
TDataSetNotifyEvent* TDataSet::FindEvent(std::string_view name)
{
    struct Entry {
        const char* name;
        TDataSetNotifyEvent TDataSet::*member;
    };
    static const Entry table[] = {
        {"BeforeOpen", &TDataSet::BeforeOpen},     {"AfterOpen", &TDataSet::AfterOpen},
        {"BeforeClose", &TDataSet::BeforeClose},   {"AfterClose", &TDataSet::AfterClose},
        {"BeforeInsert", &TDataSet::BeforeInsert}, {"AfterInsert", &TDataSet::AfterInsert},
        {"BeforeEdit", &TDataSet::BeforeEdit},     {"AfterEdit", &TDataSet::AfterEdit},
        {"BeforePost", &TDataSet::BeforePost},     {"AfterPost", &TDataSet::AfterPost},
        {"BeforeCancel", &TDataSet::BeforeCancel}, {"AfterCancel", &TDataSet::AfterCancel},
        {"BeforeDelete", &TDataSet::BeforeDelete}, {"AfterDelete", &TDataSet::AfterDelete},
        {"BeforeScroll", &TDataSet::BeforeScroll}, {"AfterScroll", &TDataSet::AfterScroll},
        {"OnNewRecord", &TDataSet::OnNewRecord},   {"OnCalcFields", &TDataSet::OnCalcFields},
    };
    for (const Entry& e : table)
        if (SameTextAscii(e.name, name))
            return &(this->*e.member);
    return nullptr;
}

void TDataSet::Notify(const TDataSetNotifyEvent& event)
{
    if (event) {
        // Calling a copy keeps the handler alive even if it reassigns the event while it runs.
        TDataSetNotifyEvent copy = event;  // the handler may replace itself
        copy(*this);
    }
}

void TDataSet::DoBeforeScroll() { Notify(BeforeScroll); }
void TDataSet::DoAfterScroll() { Notify(AfterScroll); }

// ---------------------------------------------------------------- record access

TDataRow* TDataSet::CurrentRow()
{
    if (TDataRow* o = OverrideRow())
        return o;
    SyncView();
    size_t n = ViewSize();
    if (n == 0)
        return nullptr;
    if (pos_ >= n)
        pos_ = n - 1;
    return ViewRow(pos_);
}

const TRowValues* TDataSet::RecordValues()
{
    // While editing, fields read the buffer rather than the stored row, unless an override row is
    // set.
    if (IsEditing(state_) && !OverrideRow())
        return &editBuffer_;
    TDataRow* row = CurrentRow();
    return row ? &row->values : nullptr;
}

// Chooses the values fields read: the source being computed, the row under filter, the row's
// original copy if kept, a grid row being read, or else the current record.
const TRowValues* TDataSet::ActiveValues()
{
    switch (state_) {
    case dsInactive: return nullptr;
    case dsCalcFields: return calcSource_;
    case dsFilter: return filterRow_ ? &filterRow_->values : nullptr;
    case dsOldValue: {
        TDataRow* row = CurrentRow();
        return row ? (row->original ? row->original.get() : &row->values) : nullptr;
    }
    default: return readRow_ ? readRow_ : RecordValues();
    }
}

// ---------------------------------------------------------------- rows by position

int TDataSet::RowCount()
{
    if (!Active())
        return 0;
    SyncView();
    // During an insert, the unposted row counts as one more grid row.
    return static_cast<int>(ViewSize()) + (state_ == dsInsert ? 1 : 0);
}

int TDataSet::ActiveRow()
{
    if (!Active())
        return -1;
    SyncView();
    if (state_ == dsInsert)
        return static_cast<int>(insertAt_);
    size_t n = ViewSize();
    return n == 0 ? -1 : static_cast<int>(std::min(pos_, n - 1));
}

// The values grid row `row` shows (the view is in step).
const TRowValues* TDataSet::GridValues(size_t row)
{
    if (state_ == dsInsert) {
        if (row == insertAt_)
            return &editBuffer_;
        if (row > insertAt_)
            --row;
    }
    if (row >= ViewSize())
        return nullptr;
    // The row being edited shows its pending values.
    if (state_ == dsEdit && row == pos_ && !OverrideRow())
        return &editBuffer_;
    return &ViewRow(row)->values;
}

TBookmark TDataSet::RowBookmark(int row)
{
    if (!Active() || row < 0)
        return {};
    SyncView();
    size_t r = static_cast<size_t>(row);
    if (state_ == dsInsert) {
        // The row being inserted is not stored yet, so it has no bookmark.
        if (r == insertAt_)
            return {};
        if (r > insertAt_)
            --r;
    }
    return r < ViewSize() ? TBookmark{ViewRow(r)} : TBookmark{};
}

// Runs read with field reads pointed at one grid row. Returns false when inactive, for a negative
// or out-of-range row, or while computing or filtering.
bool TDataSet::ReadRow(int row, const std::function<void()>& read)
{
    if (!Active() || row < 0 || state_ == dsCalcFields || state_ == dsFilter)
        return false;
    SyncView();
    const TRowValues* values = GridValues(static_cast<size_t>(row));
    if (!values)
        return false;
    // The cursor's own record: the fields show it already, computed values included.
    if (!readRow_ && values == RecordValues()) {
        read();
        return true;
    }
    // Both rollbacks restore the previous values even if read throws; readCalcReady_ false lets
    // ReadCell compute this row's fields once.
    QScopedValueRollback<const TRowValues*> shown(readRow_, values);
    QScopedValueRollback<bool> ready(readCalcReady_, false);
    // Without computed fields there is nothing to swap.
    if (calcBuffer_.Count() == 0) {
        read();
        return true;
    }
    // The cursor's computed values wait aside while the row's are computed.
    TRowValues saved = std::move(calcBuffer_);
    calcBuffer_ = std::move(readCalc_);
    if (calcBuffer_.Count() != saved.Count())
        calcBuffer_.Reset(saved.Count());
    auto restore = qScopeGuard([&] {
        readCalc_ = std::move(calcBuffer_);
        calcBuffer_ = std::move(saved);
    });
    read();
    return true;
}

// Packs the change for deRowsChange; positions and counts are narrowed to int.
void TDataSet::RowsChanged(TRowsChange::Kind kind, size_t first, size_t count, size_t to)
{
    TRowsChange change;
    change.kind = kind;
    change.first = static_cast<int>(first);
    change.count = static_cast<int>(count);
    change.to = static_cast<int>(to);
    DataEvent(deRowsChange, &change);
}

bool TDataSet::ReadCell(const TField& field, TCellView& out)
{
    out = TCellView{};
    if (field.IsComputed()) {
        // Computed values of a grid row are worked out on the first computed-field read only, and
        // never from inside a calculation.
        if (readRow_ && !readCalcReady_ && !calculating_) {
            readCalcReady_ = true;
            CalculateFieldsFrom(readRow_);
        }
        if (field.calcNo_ < 0 || static_cast<size_t>(field.calcNo_) >= calcBuffer_.Count())
            return false;
        size_t i = static_cast<size_t>(field.calcNo_);
        out.kind = calcBuffer_.Kind(i);
        // For a computed cell, the text is copied whatever its kind; for a data cell below, only
        // the member for its kind is filled.
        out.i = out.kind == TCellKind::Int ? calcBuffer_.Int(i) : 0;
        out.d = out.kind == TCellKind::Float ? calcBuffer_.Float(i) : 0;
        out.text = calcBuffer_.Text(i);
        return true;
    }
    // An unbound field, or a slot beyond the row, reads as nothing.
    const TRowValues* row = field.fieldNo_ >= 0 ? ActiveValues() : nullptr;
    if (!row || static_cast<size_t>(field.fieldNo_) >= row->Count())
        return false;
    size_t i = static_cast<size_t>(field.fieldNo_);
    out.kind = row->Kind(i);
    switch (out.kind) {
    case TCellKind::Int: out.i = row->Int(i); break;
    case TCellKind::Float: out.d = row->Float(i); break;
    case TCellKind::Text: out.text = row->Text(i); break;
    case TCellKind::Nested: out.nested = &row->Nested(i); break;
    default: break;
    }
    return true;
}

// Computed fields write to calcBuffer_ while computing, editing or browsing; data fields write
// only to editBuffer_ while editing or inserting.
TRowValues* TDataSet::TargetFor(const TField& field)
{
    if (field.IsComputed()) {
        if (state_ == dsCalcFields || IsEditing(state_) || state_ == dsBrowse)
            return &calcBuffer_;
    } else if (IsEditing(state_) && field.fieldNo_ >= 0) {
        return &editBuffer_;
    }
    throw EDatabaseError(objectName().toStdString() + ": Dataset not in edit or insert mode");
}

// pending carries the new value in its cell 0, which is copied into the field's slot.
void TDataSet::SetFieldValue(TField& field, TRowValues& pending)
{
    CheckActive();
    TRowValues* target = TargetFor(field);
    bool computing = state_ == dsCalcFields;
    // While computing, read-only computed fields can be set, and neither validation nor any event
    // runs.
    if (field.ReadOnly() && !computing)
        throw EDatabaseError("Field '" + field.DisplayLabel() + "' cannot be modified");
    if (!computing && field.OnValidate) {
        // While the handler runs the field reads the proposed value; when it
        // raises, the record keeps the old one.
        QScopedValueRollback<const TRowValues*> guard(field.pending_, &pending);
        field.OnValidate(field);
    }
    size_t slot = static_cast<size_t>(field.IsComputed() ? field.calcNo_ : field.fieldNo_);
    target->CopyCell(slot, pending, 0);
    if (computing)
        return;
    // Only a data field marks the record modified and triggers a recalculation; a computed field's
    // change does neither.
    if (!field.IsComputed()) {
        modified_ = true;
        if (AutoCalcFields)
            CalculateFields();
    }
    if (field.OnChange)
        field.OnChange(field);
    DataEvent(deFieldChange, &field);
}

Variant TDataSet::OldFieldValue(const TField& field)
{
    if (field.IsComputed() || !Active())
        return Variant::Null();
    // An inserted record has no stored row, so its old values are null.
    TDataRow* row = state_ == dsInsert ? nullptr : CurrentRow();
    if (!row)
        return Variant::Null();
    return field.ValueFromRow(row->original ? row->original.get() : &row->values);
}

Variant TDataSet::NewFieldValue(const TField& field) { return field.Value(); }

void TDataSet::SetNewFieldValue(TField& field, const Variant&)
{
    // Always throws here.
    throw EDatabaseError("Field '" + field.DisplayLabel() + "': a new value is set only while reconciling");
}

Variant TDataSet::CurFieldValue(const TField&) { return Variant(); }

// ---------------------------------------------------------------- computed fields

void TDataSet::ClearCalcFields()
{
    size_t n = calcBuffer_.Count();
    // Keeps the slot count and resets every value.
    calcBuffer_.Reset(n);
}

void TDataSet::CalculateFields()
{
    if (calcBuffer_.Count() == 0 || calculating_ || !Active())
        return;
    CalculateFieldsFrom(RecordValues());
}

// calculating_ stops re-entry, for example CalculateFields called from a SetValue inside
// OnCalcFields. dsCalcFields makes fields read source and write calcBuffer_; all three values are
// restored on exit.
void TDataSet::CalculateFieldsFrom(const TRowValues* source)
{
    if (calcBuffer_.Count() == 0 || calculating_ || !Active())
        return;
    // Cleared first, so a null source leaves every computed field empty.
    ClearCalcFields();
    if (!source)
        return;
    QScopedValueRollback<bool> busy(calculating_, true);
    QScopedValueRollback<const TRowValues*> src(calcSource_, source);
    QScopedValueRollback<TDataSetState> st(state_, dsCalcFields);
    // Lookup fields are resolved before OnCalcFields, so the handler can read them.
    for (TField* f : fields_) {
        if (f->FieldKind() != fkLookup || !f->LookupDataSet || !f->LookupDataSet->Active())
            continue;
        // One key field gives a plain value and several give an array, matching what ParseKeys
        // expects.
        std::vector<std::string> keys = SplitList(f->KeyFields, ';');
        Variant keyValues;
        if (keys.size() == 1)
            keyValues = FieldByName(keys[0]).Value();
        else {
            std::vector<Variant> vals;
            for (const auto& k : keys)
                vals.push_back(FieldByName(k).Value());
            keyValues = VarArrayOf(vals);
        }
        f->SetValue(f->LookupDataSet->Lookup(f->LookupKeyFields, keyValues, f->LookupResultField));
    }
    Notify(OnCalcFields);
}

// ---------------------------------------------------------------- fields and layout

void TDataSet::BindDataFields(const TRecordLayout& layout)
{
    // If any data field exists, only those are bound, by name and with type checks; otherwise one
    // default field is created per layout column.
    bool persistent = false;
    for (TField* f : fields_)
        if (f->FieldKind() == fkData)
            persistent = true;
    if (persistent) {
        for (TField* f : fields_) {
            if (f->FieldKind() != fkData)
                continue;
            int i = layout.IndexOf(f->FieldName());
            if (i < 0)
                throw EDatabaseError(objectName().toStdString() + ": Field '" + f->FieldName() + "' not found");
            const TFieldDesc& d = layout.fields[static_cast<size_t>(i)];
            // Two scaled types count as a match even when they differ.
            if (d.type != f->DataType() && !(IsScaledType(d.type) && IsScaledType(f->DataType())))
                throw EDatabaseError(objectName().toStdString() + ": Type mismatch for field '" + f->FieldName() +
                                     "', expecting: " + FieldTypeName(f->DataType()) +
                                     " actual: " + FieldTypeName(d.type));
            f->fieldNo_ = i;
            if (d.type == ftString)
                f->size_ = d.size;
        }
    } else {
        for (size_t i = 0; i < layout.fields.size(); ++i) {
            const TFieldDesc& d = layout.fields[i];
            TField* f = CreateFieldOfType(*this, d);
            f->fieldNo_ = static_cast<int>(i);
            f->required_ = d.flags & pfRequired;
            // Nested dataset columns are always read-only.
            f->readOnly_ = (d.flags & pfReadOnly) || d.type == ftDataSet;
            f->visible_ = !(d.flags & pfHidden);
            defaultFields_.push_back(f);
        }
    }
    int calc = 0;
    // Computed fields are numbered in fields_ order: computed fields at positions 1 and 3 get
    // calcNo_ 0 and 1, and all others -1.
    for (TField* f : fields_)
        f->calcNo_ = f->IsComputed() ? calc++ : -1;
    calcBuffer_.Reset(static_cast<size_t>(calc));
}

void TDataSet::UnbindDataFields()
{
    // Iterates over a copy with the list already cleared, since deleting a field also edits
    // defaultFields_.
    std::vector<TField*> created = defaultFields_;
    defaultFields_.clear();
    for (TField* f : created)
        delete f;
    for (TField* f : fields_) {
        f->fieldNo_ = -1;
        f->calcNo_ = -1;
    }
    // With every field unbound, calcBuffer_ is emptied, which makes CalculateFields a no-op until
    // the next bind.
    calcBuffer_ = TRowValues();
}

// ---------------------------------------------------------------- open and close

void TDataSet::SetActive(bool active)
{
    if (active == Active())
        return;
    if (active) {
        Notify(BeforeOpen);
        try {
            InternalOpen();
        } catch (...) {
            UnbindDataFields();
            throw;
        }
        pos_ = 0;
        bof_ = true;
        eof_ = ViewSize() == 0;
        NoteRowsReset();
        SetState(dsBrowse);
        // The first row's computed values are ready before AfterOpen runs.
        CalculateFields();
        Notify(AfterOpen);
        NotifyDetails();
        // AfterScroll fires only when there is a row to stand on.
        if (!IsEmpty())
            DoAfterScroll();
    } else {
        Notify(BeforeClose);
        // A pending insert is cancelled and an edit is dropped without posting.
        if (state_ == dsInsert)
            InternalCancel(editBuffer_, true);
        editBuffer_ = TRowValues();
        NoteRowsReset();
        // Controls and details learn of the close before InternalClose runs and the fields are
        // unbound.
        SetState(dsInactive);
        NotifyDetails();
        InternalClose();
        UnbindDataFields();
        Notify(AfterClose);
    }
}

void TDataSet::SetState(TDataSetState state)
{
    if (state_ == state)
        return;
    state_ = state;
    // Every state change clears modified_; setting the state it already has does nothing, with no
    // event.
    modified_ = false;
    DataEvent(deUpdateState);
}

bool TDataSet::IsEmpty()
{
    if (!Active())
        return true;
    SyncView();
    // An insert in progress counts as content even when the view holds no rows.
    return ViewSize() == 0 && state_ != dsInsert;
}

// ---------------------------------------------------------------- navigation

void TDataSet::SetPosition(size_t pos, bool bof, bool eof)
{
    pos_ = pos;
    bof_ = bof;
    eof_ = eof;
    // Every cursor placement recomputes computed fields for the new row.
    CalculateFields();
}

void TDataSet::PlaceCursor(size_t pos)
{
    size_t n = ViewSize();
    // An empty view sets both bof and eof; otherwise the position is clamped to the last row.
    if (n == 0)
        SetPosition(0, true, true);
    else
        SetPosition(std::min(pos, n - 1), false, false);
}

void TDataSet::First()
{
    CheckActive();
    // Any pending edit is posted or cancelled before the cursor moves.
    CheckBrowseMode();
    DoBeforeScroll();
    SyncView();
    SetPosition(0, true, ViewSize() == 0);
    DataEvent(deDataSetChange);
    NotifyDetails();
    DoAfterScroll();
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    DoBeforeScroll();
    // Fetches every remaining row so that the last row is truly the last.
    while (FetchMoreRows()) {
    }
    SyncView();
    size_t n = ViewSize();
    SetPosition(n ? n - 1 : 0, n == 0, true);
    DataEvent(deDataSetChange);
    NotifyDetails();
    DoAfterScroll();
}

// Returns how far the cursor moved. Starting on the third of five rows with nothing more to fetch,
// MoveBy(5) moves 2 and sets eof.
int TDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    DoBeforeScroll();
    SyncView();
    int moved = 0;
    if (distance > 0 && !eof_) {
        while (moved < distance) {
            if (pos_ + 1 < ViewSize() || FetchMoreRows()) {
                // A fetch that adds no row to the view ends the walk.
                if (pos_ + 1 >= ViewSize())
                    break;
                ++pos_;
                ++moved;
            } else
                break;
        }
        bool hitEnd = moved < distance;
        SetPosition(pos_, ViewSize() == 0, hitEnd);
        if (moved > 0)
            bof_ = false;
    } else if (distance < 0 && !bof_) {
        while (moved > distance && pos_ > 0) {
            --pos_;
            --moved;
        }
        // Going back, bof is set when the move fell short; eof only when the view is empty.
        SetPosition(pos_, moved > distance, ViewSize() == 0);
    }
    if (moved != 0) {
        DataEvent(deDataSetScroll, &moved);
        NotifyDetails();
    }
    // AfterScroll fires even when nothing moved.
    DoAfterScroll();
    return moved;
}

int TDataSet::RecNo()
{
    if (!Active() || state_ == dsInsert)
        return -1;
    SyncView();
    // One-based; -1 while inserting or when empty.
    return ViewSize() == 0 ? -1 : static_cast<int>(pos_) + 1;
}

void TDataSet::SetRecNo(int recNo)
{
    CheckActive();
    CheckBrowseMode();
    SyncView();
    // Fetches until recNo is in range or there is nothing more. recNo is then clamped: 0 or less
    // goes to 1, and too large goes to the last row.
    while (recNo > static_cast<int>(ViewSize()) && FetchMoreRows()) {
    }
    int n = static_cast<int>(ViewSize());
    if (n == 0)
        return;
    recNo = std::clamp(recNo, 1, n);
    // Already there: no scroll events.
    if (recNo == RecNo())
        return;
    DoBeforeScroll();
    SetPosition(static_cast<size_t>(recNo - 1), false, false);
    DataEvent(deDataSetChange);
    NotifyDetails();
    DoAfterScroll();
}

int TDataSet::RecordCount()
{
    CheckActive();
    SyncView();
    return static_cast<int>(ViewSize());
}

// ---------------------------------------------------------------- locate and lookup

struct TDataSet::LocateKey {
    TField* field;
    Variant value;
};

// Several names need a variant array with at least that many items. One name takes a scalar as the
// value, or the first item of an array.
std::vector<TDataSet::LocateKey> TDataSet::ParseKeys(const std::string& keyFields, const Variant& keyValues)
{
    std::vector<std::string> names = SplitList(keyFields, ';');
    if (names.empty())
        throw EDatabaseError(objectName().toStdString() + ": no key fields given");
    std::vector<LocateKey> keys;
    bool array = keyValues.IsArray() && keyValues.Array().ElementType() == varVariant;
    if (names.size() > 1 || (array && keyValues.Array().ElementCount() == 1)) {
        if (!array || keyValues.Array().ElementCount() < names.size())
            throw EDatabaseError(objectName().toStdString() + ": " + std::to_string(names.size()) +
                                 " key values are needed for '" + keyFields + "'");
    }
    for (size_t i = 0; i < names.size(); ++i) {
        TField& f = FieldByName(names[i]);
        // Computed and nested fields are refused because MatchesKeys reads the stored cell at
        // fieldNo_.
        if (f.IsComputed() || f.DataType() == ftDataSet)
            throw EDatabaseError(objectName().toStdString() + ": field '" + f.FieldName() +
                                 "' cannot be used as a search key");
        Variant v = array ? keyValues.Array().Items()[i] : keyValues;
        keys.push_back({&f, v});
    }
    return keys;
}

bool TDataSet::MatchesKeys(TDataRow& row, const std::vector<LocateKey>& keys, unsigned options)
{
    for (const LocateKey& k : keys) {
        size_t i = static_cast<size_t>(k.field->fieldNo_);
        TCellKind kind = row.values.Kind(i);
        // A null key matches only a null cell, and a non-null key never matches a null or
        // unassigned cell.
        if (k.value.IsEmptyOrNull()) {
            if (kind != TCellKind::Null)
                return false;
            continue;
        }
        if (kind == TCellKind::Null || kind == TCellKind::Unassigned)
            return false;
        TFieldType t = k.field->DataType();
        try {
            if (IsTextType(t)) {
                std::string_view cell = row.values.Text(i);
                std::string key = VarToStr(k.value);
                bool ci = options & loCaseInsensitive;
                // With loPartialKey, the key must be a prefix: "Sm" matches "Smith".
                if (options & loPartialKey) {
                    if (cell.size() < key.size() || CompareAnsi(cell.substr(0, key.size()), key, ci) != 0)
                        return false;
                } else if (cell.size() != key.size() || CompareAnsi(cell, key, ci) != 0)
                    return false;
            } else if (IsScaledType(t)) {
                // Scaled values are compared as their scaled integers.
                if (row.values.Int(i) != k.value.CurrencyScaled())
                    return false;
            } else if (t == ftBoolean) {
                if ((row.values.Int(i) != 0) != k.value.AsBoolean())
                    return false;
            } else if (IsIntegerType(t)) {
                // Compared as doubles: key 3.0 matches 3, and 3.5 matches nothing.
                double key = k.value.AsDouble();
                if (static_cast<double>(row.values.Int(i)) != key)
                    return false;
            } else if (row.values.Float(i) != k.value.AsDouble())
                return false;
        } catch (const EVariantError&) {
            return false;  // a key that does not convert matches nothing
        }
    }
    return true;
}

// Walks the view from the first row, fetching as it goes, and moves only on a match. With no match
// it returns false and the cursor stays where it was.
bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, unsigned options)
{
    CheckActive();
    CheckBrowseMode();
    std::vector<LocateKey> keys = ParseKeys(keyFields, keyValues);
    SyncView();
    for (size_t i = 0;; ++i) {
        if (i >= ViewSize() && !FetchMoreRows())
            return false;
        // A fetch that returns true but adds no row to the view also ends the search.
        if (i >= ViewSize())
            return false;
        if (MatchesKeys(*ViewRow(i), keys, options)) {
            DoBeforeScroll();
            SetPosition(i, false, false);
            DataEvent(deDataSetChange);
            NotifyDetails();
            DoAfterScroll();
            return true;
        }
    }
}

// Matches like Locate but exact and case-sensitive, without moving the cursor. It returns one
// value or an array of values, and Null when no row matches.
Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields)
{
    CheckActive();
    std::vector<LocateKey> keys = ParseKeys(keyFields, keyValues);
    std::vector<TField*> results;
    for (const std::string& name : SplitList(resultFields, ';')) {
        TField& f = FieldByName(name);
        if (f.IsComputed())
            throw EDatabaseError(objectName().toStdString() + ": computed field '" + name +
                                 "' cannot be a lookup result");
        results.push_back(&f);
    }
    SyncView();
    for (size_t i = 0;; ++i) {
        if (i >= ViewSize() && (!FetchMoreRows() || i >= ViewSize()))
            return Variant::Null();
        TDataRow* row = ViewRow(i);
        if (!MatchesKeys(*row, keys, 0))
            continue;
        if (results.size() == 1)
            return results[0]->ValueFromRow(&row->values);
        std::vector<Variant> values;
        for (TField* f : results)
            values.push_back(f->ValueFromRow(&row->values));
        return VarArrayOf(values);
    }
}

// ---------------------------------------------------------------- bookmarks

TBookmark TDataSet::GetBookmark()
{
    if (!Active() || state_ == dsInsert)
        return {};
    TDataRow* row = CurrentRow();
    // The bookmark is the row pointer itself; an empty view gives a null one.
    return {row};
}

// Valid only while that row pointer is still in the current view, checked by a linear search.
bool TDataSet::BookmarkValid(const TBookmark& bookmark)
{
    if (!Active() || !bookmark.IsValid())
        return false;
    SyncView();
    for (size_t i = 0; i < ViewSize(); ++i)
        if (ViewRow(i) == bookmark.row)
            return true;
    return false;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    CheckActive();
    CheckBrowseMode();
    SyncView();
    for (size_t i = 0; i < ViewSize(); ++i)
        if (ViewRow(i) == bookmark.row) {
            DoBeforeScroll();
            SetPosition(i, false, false);
            DataEvent(deDataSetChange);
            NotifyDetails();
            DoAfterScroll();
            return;
        }
    // A bookmark to a row no longer in the view throws, and the cursor stays where it was.
    throw EDatabaseError(objectName().toStdString() + ": Record not found");
}

// ---------------------------------------------------------------- editing

void TDataSet::RunOperation(const std::function<void()>& op, TDataSetErrorEvent& handler)
{
    for (;;) {
        try {
            op();
            return;
        } catch (EDatabaseError& e) {
            if (!handler)
                throw;
            TDataAction action = daFail;
            handler(*this, e, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                Abort();
        }
    }
}

void TDataSet::CheckRequiredFields()
{
    // Only writable data fields are checked; the first empty one gets focus before the throw.
    for (TField* f : fields_)
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
            f->FocusControl();
            throw EDatabaseError("Field '" + f->DisplayLabel() + "' must have a value");
        }
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    // Details settle their own edits before this dataset does.
    for (auto& d : details_)
        if (d && d->Active())
            d->CheckBrowseMode();
    if (!IsEditing(state_))
        return;
    // Pulls values still held in controls into the fields, then posts if anything changed and
    // cancels otherwise.
    UpdateRecord();
    if (modified_)
        Post();
    else
        Cancel();
}

void TDataSet::UpdateRecord()
{
    if (!IsEditing(state_))
        throw EDatabaseError(objectName().toStdString() + ": Dataset not in edit or insert mode");
    // Links respond by writing their controls' pending values into the fields.
    DataEvent(deUpdateRecord);
}

void TDataSet::Edit()
{
    CheckActive();
    if (IsEditing(state_))
        return;
    SyncView();
    // Editing an empty dataset starts an insert instead.
    if (ViewSize() == 0) {
        Insert();
        return;
    }
    if (!CanModify())
        throw EDatabaseError(objectName().toStdString() + ": Cannot modify a read-only dataset");
    Notify(BeforeEdit);
    RunOperation(
        [this] {
            if (!CurrentRow())
                throw EDatabaseError(objectName().toStdString() + ": Record not found");
        },
        OnEditError);
    // The edit buffer starts as a copy of the stored row; the row itself changes only at
    // InternalPost.
    editBuffer_ = CurrentRow()->values;
    SetState(dsEdit);
    CalculateFields();
    DataEvent(deRecordChange);
    Notify(AfterEdit);
}

void TDataSet::Append() { BeginInsertAppend(true); }
void TDataSet::Insert() { BeginInsertAppend(false); }

void TDataSet::BeginInsertAppend(bool append)
{
    CheckActive();
    CheckBrowseMode();
    if (!CanModify())
        throw EDatabaseError(objectName().toStdString() + ": Cannot modify a read-only dataset");
    CheckInsertAllowed();
    Notify(BeforeInsert);
    DoBeforeScroll();
    SyncView();
    // Append, or an empty view, places the new row at the end; Insert places it at the cursor.
    // With pos_ 2 of 5 rows, Insert gives 2 and Append 5.
    insertAt_ = append || ViewSize() == 0 ? ViewSize() : pos_;
    InternalInitRecord(editBuffer_);
    bof_ = false;
    eof_ = append;
    SetState(dsInsert);
    // The grid learns of the new row before OnNewRecord runs, so the rollback below sends a
    // matching Removed.
    RowsChanged(TRowsChange::Inserted, insertAt_);
    try {
        ClearCalcFields();
        NotifyDetails();
        Notify(OnNewRecord);
    } catch (...) {
        if (state_ == dsInsert) {
            InternalCancel(editBuffer_, true);
            editBuffer_ = TRowValues();
            SetState(dsBrowse);
            PlaceCursor(pos_);
            RowsChanged(TRowsChange::Removed, insertAt_);
            NotifyDetails();
        }
        throw;
    }
    if (state_ != dsInsert)
        return;  // the new-record handler cancelled the insert
    // Values set by OnNewRecord do not count as changes, so an untouched new record is cancelled
    // by CheckBrowseMode rather than posted.
    modified_ = false;
    CalculateFields();
    DataEvent(deDataSetChange);
    Notify(AfterInsert);
    DoAfterScroll();
}

void TDataSet::Post()
{
    CheckActive();
    if (!IsEditing(state_))
        return;
    UpdateRecord();
    for (auto& d : details_)
        if (d && d->Active())
            d->CheckBrowseMode();
    Notify(BeforePost);
    // BeforePost may have cancelled the edit.
    if (!IsEditing(state_))
        return;  // BeforePost cancelled
    size_t pos = 0;
    bool inserting = state_ == dsInsert;
    size_t from = inserting ? insertAt_ : pos_;
    // rowsBefore counts the inserted row. Grid updates are sent only if rowsEpoch_ is the same
    // after the post as before it.
    size_t rowsBefore = ViewSize() + (inserting ? 1 : 0);
    uint64_t epoch = rowsEpoch_;
    RunOperation(
        [&] {
            CheckRequiredFields();
            pos = InternalPost(editBuffer_, state_ == dsInsert, insertAt_);
        },
        OnPostError);
    editBuffer_ = TRowValues();
    SetState(dsBrowse);
    PlaceCursor(pos);
    // The posted row keeps its place, moves in the order, or leaves a
    // filtered view.
    // (Rebuilt underneath, the grid starts over anyway.)
    size_t rowsAfter = ViewSize();
    if (epoch == rowsEpoch_) {
        // For an insert at 2 in 5 rows, rowsBefore is 6. Six rows after with the row at 4 sends
        // Moved from 2 to 4; five rows after (filtered out) sends Removed; any other count resets
        // the grid.
        if (rowsAfter == rowsBefore && pos != from)
            RowsChanged(TRowsChange::Moved, from, 1, pos);
        else if (rowsAfter + 1 == rowsBefore)
            RowsChanged(TRowsChange::Removed, from);
        else if (rowsAfter != rowsBefore)
            NoteRowsReset();
    }
    DataEvent(deDataSetChange);
    NotifyDetails();
    Notify(AfterPost);
}

void TDataSet::Cancel()
{
    CheckActive();
    if (!IsEditing(state_))
        return;
    // Details cancel first.
    for (auto& d : details_)
        if (d && d->Active())
            d->Cancel();
    Notify(BeforeCancel);
    bool inserting = state_ == dsInsert;
    InternalCancel(editBuffer_, inserting);
    editBuffer_ = TRowValues();
    SetState(dsBrowse);
    SyncView();
    PlaceCursor(pos_);
    if (inserting)
        RowsChanged(TRowsChange::Removed, insertAt_);
    DataEvent(deDataSetChange);
    NotifyDetails();
    Notify(AfterCancel);
}

void TDataSet::Delete()
{
    CheckActive();
    // Deleting a record still being inserted only cancels the insert.
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    SyncView();
    if (ViewSize() == 0)
        throw EDatabaseError(objectName().toStdString() + ": Cannot perform this operation on an empty dataset");
    if (!CanModify())
        throw EDatabaseError(objectName().toStdString() + ": Cannot modify a read-only dataset");
    for (auto& d : details_)
        if (d && d->Active())
            d->CheckBrowseMode();
    Notify(BeforeDelete);
    DoBeforeScroll();
    size_t from = pos_;
    size_t rowsBefore = ViewSize();
    uint64_t epoch = rowsEpoch_;
    RunOperation([this] { InternalDelete(pos_); }, OnDeleteError);
    editBuffer_ = TRowValues();
    SetState(dsBrowse);
    SyncView();
    PlaceCursor(pos_);
    if (epoch == rowsEpoch_) {
        // Exactly one row fewer sends Removed; any other result resets the grid.
        if (ViewSize() + 1 == rowsBefore)
            RowsChanged(TRowsChange::Removed, from);
        else
            NoteRowsReset();
    }
    DataEvent(deDataSetChange);
    NotifyDetails();
    Notify(AfterDelete);
    DoAfterScroll();
}

// By default a new record has no cells.
void TDataSet::InternalInitRecord(TRowValues& buffer) { buffer.Reset(0); }

void TDataSet::ResyncAfterChange(TDataRow* keep)
{
    SyncView();
    size_t n = ViewSize();
    // If keep is still in the view the cursor goes to it; otherwise pos_ is clamped to the rows
    // left.
    size_t pos = std::min(pos_, n ? n - 1 : 0);
    for (size_t i = 0; keep && i < n; ++i)
        if (ViewRow(i) == keep) {
            pos = i;
            break;
        }
    PlaceCursor(pos);
    DataEvent(deDataSetChange);
    NotifyDetails();
}

void TDataSet::NotifyDetails()
{
    // Iterates over a copy because MasterMoved may change details_; details that have been
    // destroyed are pruned afterwards.
    std::vector<QPointer<TDataSet>> copy = details_;
    for (auto& d : copy)
        if (d)
            d->MasterMoved();
    details_.erase(std::remove_if(details_.begin(), details_.end(), [](const QPointer<TDataSet>& p) { return !p; }),
                   details_.end());
}

// ---------------------------------------------------------------- filtering

void TDataSet::SetFilter(const std::string& expression)
{
    std::string old = filter_;
    filter_ = expression;
    // A bad expression throws and leaves both the old text and the old tree in place.
    try {
        CompileFilter();
    } catch (...) {
        filter_ = old;
        throw;
    }
    if (filtered_ && Active())
        Refilter();
}

void TDataSet::SetFiltered(bool on)
{
    if (filtered_ == on)
        return;
    filtered_ = on;
    if (Active())
        Refilter();
}

void TDataSet::SetFilterOptions(unsigned options)
{
    filterOptions_ = options;
    if (filtered_ && Active())
        Refilter();
}

void TDataSet::Refilter()
{
    CheckActive();
    CheckBrowseMode();
    // Any pending edit is settled first; the view is then rebuilt and the cursor returns to the
    // first row.
    ViewChanged();
    pos_ = 0;
    ResyncAfterChange(nullptr);
}

bool TDataSet::RowAccepted(TDataRow& row)
{
    // With nothing to test, every row passes.
    if (!filtered_ || (!filterTree_ && !OnFilterRecord))
        return true;
    QScopedValueRollback<TDataRow*> r(filterRow_, &row);
    QScopedValueRollback<TDataSetState> s(state_, dsFilter);
    bool accept = true;
    if (filterTree_)
        accept = EvalFilter(*filterTree_);
    // OnFilterRecord sees only rows the expression accepted and can still reject them; the
    // rollbacks restore state_ and filterRow_ even on a throw.
    if (accept && OnFilterRecord)
        OnFilterRecord(*this, accept);
    return accept;
}

// ---------------------------------------------------------------- notifications

void TDataSet::DisableControls()
{
    // Calls nest; only the outermost one clears the pending flag.
    if (disableCount_++ == 0)
        pendingChange_ = false;
}

void TDataSet::EnableControls()
{
    // An extra EnableControls is ignored. The last one sends a single deDataSetChange if anything
    // was held back.
    if (disableCount_ == 0 || --disableCount_ > 0)
        return;
    if (pendingChange_) {
        pendingChange_ = false;
        DataEvent(deDataSetChange);
    }
}

void TDataSet::DataEvent(TDataEvent event, const void* info)
{
    // A row change nobody hears of is one a grid must start over from.
    if (calculating_ && event != deUpdateState) {
        if (event == deRowsChange)
            NoteRowsReset();
        return;
    }
    bool disabled = disableCount_ > 0;
    // While disabled, everything but state changes is held back, and row changes become a reset.
    if (disabled && event != deUpdateState) {
        if (event == deRowsChange)
            NoteRowsReset();
        pendingChange_ = true;
        return;
    }
    // State changes still reach the sources while disabled, though not their links, and mark a
    // change as pending.
    if (disabled)
        pendingChange_ = true;
    // Sources are iterated over a copy and checked for membership, since a handler may detach one.
    std::vector<TDataSource*> copy = sources_;
    for (TDataSource* s : copy)
        if (std::find(sources_.begin(), sources_.end(), s) != sources_.end())
            s->DataEvent(event, info, !disabled);
}

// ====================================================================== TDataSource

TDataSource::TDataSource(QObject* owner) : QObject(owner) {}

TDataSource::~TDataSource()
{
    // A source going away tells its links, not its own handlers: what those
    // handlers captured may already be gone.
    OnDataChange = nullptr;
    OnStateChange = nullptr;
    OnUpdateData = nullptr;
    // Detaches from the dataset after the handlers are cleared, so the events sent on detaching
    // call none of them.
    SetDataSet(nullptr);
    std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links)
        l->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet_ == dataSet)
        return;
    if (dataSet_)
        dataSet_->sources_.erase(std::remove(dataSet_->sources_.begin(), dataSet_->sources_.end(), this),
                                 dataSet_->sources_.end());
    dataSet_ = dataSet;
    if (dataSet)
        dataSet->sources_.push_back(this);
    DataEvent(deUpdateState, nullptr, true);
    DataEvent(deDataSetChange, nullptr, true);
}

void TDataSource::SetEnabled(bool v)
{
    // Links sync once with the source enabled and then again with the new value.
    enabled_ = true;  // let the links see the change itself
    for (TDataLink* l : std::vector<TDataLink*>(links_))
        l->SyncState();
    enabled_ = v;
    for (TDataLink* l : std::vector<TDataLink*>(links_))
        l->SyncState();
}

void TDataSource::Edit()
{
    // Starts an edit only from browse mode and only when AutoEdit is set.
    if (AutoEdit && dataSet_ && dataSet_->State() == dsBrowse)
        dataSet_->Edit();
}

void TDataSource::DataEvent(TDataEvent event, const void* info, bool linksToo)
{
    // A disabled source passes nothing on, neither to handlers nor to links.
    if (!enabled_)
        return;
    if (event == deUpdateState && OnStateChange)
        OnStateChange(*this);
    if (linksToo)
        for (TDataLink* l : std::vector<TDataLink*>(links_))
            if (std::find(links_.begin(), links_.end(), l) != links_.end())
                l->Event(event, info);
    switch (event) {
    case deFieldChange:
        if (OnDataChange)
            OnDataChange(*this, const_cast<TField*>(static_cast<const TField*>(info)));
        break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange)
            OnDataChange(*this, nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(*this);
        break;
    default: break;
    }
}

// ====================================================================== TDataLink

TDataLink::TDataLink() = default;

TDataLink::~TDataLink()
{
    if (source_)
        source_->links_.erase(std::remove(source_->links_.begin(), source_->links_.end(), this),
                              source_->links_.end());
}

void TDataLink::SetDataSource(TDataSource* source)
{
    if (source_ == source)
        return;
    if (source_)
        source_->links_.erase(std::remove(source_->links_.begin(), source_->links_.end(), this),
                              source_->links_.end());
    source_ = source;
    if (source_)
        source_->links_.push_back(this);
    SyncState();
}

void TDataLink::SyncState()
{
    TDataSet* ds = DataSet();
    // Active needs an enabled source on an open dataset; editing also needs the link not to be
    // ReadOnly. Callbacks fire only on a change.
    bool active = source_ && source_->Enabled() && ds && ds->Active();
    bool editing = active && IsEditing(ds->State()) && !ReadOnly;
    if (active != active_) {
        active_ = active;
        ActiveChanged();
    }
    if (editing != editing_) {
        editing_ = editing;
        EditingChanged();
    }
}

bool TDataLink::Edit()
{
    if (!ReadOnly && source_)
        source_->Edit();
    SyncState();
    // Returns whether the link is editing after the attempt.
    return editing_;
}

void TDataLink::UpdateRecord()
{
    if (updating_)
        return;
    // updating_ stops re-entry when UpdateData itself triggers another deUpdateRecord.
    QScopedValueRollback<bool> guard(updating_, true);
    UpdateData();
}

void TDataLink::Event(TDataEvent event, const void* info)
{
    switch (event) {
    case deUpdateState: SyncState(); break;
    case deFieldChange: RecordChanged(const_cast<TField*>(static_cast<const TField*>(info))); break;
    case deRecordChange: RecordChanged(nullptr); break;
    case deDataSetChange:
        SyncState();
        DataSetChanged();
        break;
    // The scroll distance arrives as a pointer to int; null means 0.
    case deDataSetScroll: DataSetScrolled(info ? *static_cast<const int*>(info) : 0); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(const_cast<TField*>(static_cast<const TField*>(info))); break;
    case deRowsChange:
        // A rows change without its payload is ignored.
        if (info)
            RowsChanged(*static_cast<const TRowsChange*>(info));
        break;
    }
}

}  // namespace zentar
