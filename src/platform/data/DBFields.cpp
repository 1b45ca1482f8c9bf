/*
 * Converts field values between Variants, text and the single cell of a TRowValues buffer, and
 * formats numbers for display and editing. Writes go the same way for every type: SetValue or
 * SetAsString fills a one-cell pending buffer through the type's ToCell or TextToCell, which parse
 * and range-check, and WriteCell hands that buffer to the data set's SetFieldValue. Reads go
 * through ReadCell, which takes the cell from pending_ when it is set and otherwise asks the data
 * set, then through the virtual FromCell, CellText and FormatText of the concrete type. Fields can
 * be added, resized or re-kinded only while their data set is closed; most display setters notify
 * the data set with deLayoutChange. A factory builds fields from descriptions, and TIndexDefs
 * holds index definitions looked up by case-folded name.
 */
#include "platform/data/DB.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zentar {

EDatabaseError::EDatabaseError(std::string message) : Exception(std::move(message)) {}
EDatabaseError::~EDatabaseError() = default;

namespace {

// Field, index and display-value names: ASCII letters fold, double-byte characters do not.
bool SameName(std::string_view a, std::string_view b) { return CompareAnsi(a, b, true) == 0; }

// Copies cell i of the row into a view by its kind; Null, Unassigned and any other kind carry only
// the kind. The nested member points into the row, so the view must not outlive it.
TCellView ViewOf(const TRowValues& row, size_t i)
{
    TCellView v;
    v.kind = row.Kind(i);
    switch (v.kind) {
    case TCellKind::Int: v.i = row.Int(i); break;
    case TCellKind::Float: v.d = row.Float(i); break;
    case TCellKind::Text: v.text = row.Text(i); break;
    case TCellKind::Nested: v.nested = &row.Nested(i); break;
    default: break;
    }
    return v;
}

// Decimal digits of |value| rounded half up at `decimals` places, from its
// 15 significant digits (so that 2.675 rounds like the written number does).
void DecimalParts(double value, int decimals, std::string& intPart, std::string& fracPart)
{
    char buf[64];
    // "%.14e" writes one digit before the point and fourteen after, fifteen significant digits in
    // all; the sign is dropped here and left to the caller.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    std::string mant;
    for (const char* p = buf; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            mant += *p;
    // The exponent follows the 'e', so 2.675 gives mantissa digits "267500000000000" and exp 0.
    int exp = std::atoi(std::strchr(buf, 'e') + 1);
    // digits[k] has weight 10^(exp - k); make the integer part explicit.
    std::string digits = mant;
    int pointPos = exp + 1;  // digits before the decimal point
    // For values below 1 zeros are prepended so that at least one integer digit exists: 0.05 has
    // exp -2, becomes "005000…" with pointPos 1.
    if (pointPos <= 0) {
        digits.insert(0, static_cast<size_t>(1 - pointPos), '0');
        pointPos = 1;
    }
    // Keep the integer digits plus the requested decimals, padding with zeros when the mantissa is
    // shorter, as for 1e20 whose 15 digits fall short of the 21 integer places.
    size_t keep = static_cast<size_t>(pointPos + decimals);
    if (digits.size() < keep)
        digits.append(keep - digits.size(), '0');
    // Only the first dropped digit decides: 2.675 to two places drops '5' and rounds up, while
    // 0.1249 drops '4' and stays 0.12.
    bool up = digits.size() > keep && digits[keep] >= '5';
    digits.resize(keep);
    // The carry runs leftward through nines: 9.96 to one place turns "99" into "00" and leaves the
    // carry pending.
    for (size_t k = keep; up && k-- > 0;) {
        if (digits[k] == '9')
            digits[k] = '0';
        else {
            ++digits[k];
            up = false;
        }
    }
    // A carry out of the top digit adds a new leading 1, giving "100" with pointPos 2, that is
    // 10.0.
    if (up) {
        digits.insert(0, "1");
        ++pointPos;
    }
    intPart = digits.substr(0, static_cast<size_t>(pointPos));
    fracPart = digits.substr(static_cast<size_t>(pointPos));
    // Leading zeros are stripped, so a zero integer part comes back empty (0.05 to one place gives
    // "" and "1"); the caller pads it.
    size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "" : intPart.substr(nz);
}

// Splits a format at ';' outside single or double quotes; the quote characters stay in the section
// for FormatSection. There is always at least one section, and "0.00;(0.00);" yields three, the
// last empty.
std::vector<std::string> SplitSections(const std::string& format)
{
    std::vector<std::string> out(1);
    char quote = 0;
    for (char c : format) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"')
            quote = c;
        else if (c == ';') {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return out;
}

// Reads one section: '0' is a forced digit, '#' an optional one, '.' the decimal point, ','
// anywhere turns on grouping, '%' scales by 100; quoted text and other characters are literals
// before the first placeholder (prefix) or after the last one (suffix).
std::string FormatSection(const std::string& section, double value, bool withSign)
{
    std::string prefix, suffix;
    int intZeros = 0, fracZeros = 0, fracAll = 0;
    bool thousands = false, point = false, percent = false, seenDigit = false;
    char quote = 0;
    for (char c : section) {
        // The literal target is chosen per character, so everything before the first placeholder
        // lands in the prefix.
        std::string& lit = seenDigit ? suffix : prefix;
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                lit += c;
            continue;
        }
        switch (c) {
        case '\'':
        case '"': quote = c; break;
        case '0':
        case '#':
            seenDigit = true;
            // Clearing the suffix at each placeholder keeps only the literals after the last one.
            suffix.clear();  // literals between placeholders are dropped
            // fracAll counts every placeholder after the point and fracZeros the position of the
            // last '0' among them: "0.0#0#" gives fracAll 4 and fracZeros 3, so the value is
            // rounded to four places and keeps at least three.
            if (point) {
                ++fracAll;
                if (c == '0')
                    fracZeros = fracAll;
            } else if (c == '0')
                ++intZeros;
            break;
        case '.': point = true; seenDigit = true; suffix.clear(); break;
        case ',': thousands = true; break;
        // The percent sign is both a literal and the signal to scale the value.
        case '%': percent = true; lit += c; break;
        default: lit += c;
        }
    }
    // A section without placeholders is printed as its literal text alone, ignoring the value,
    // with quotes removed.
    if (!seenDigit)
        return prefix;
    if (percent)
        value *= 100;
    std::string ip, fp;
    // Example "#,##0.0#" with 1234.5: rounding to two places gives "1234" and "50", trimming keeps
    // "5", intZeros 1 needs no padding, and grouping gives "1,234.5".
    DecimalParts(value, fracAll, ip, fp);
    while (static_cast<int>(fp.size()) > fracZeros && !fp.empty() && fp.back() == '0')
        fp.pop_back();
    // With no '0' before the point the integer part can stay empty, so 0.5 in "#.##" prints ".5".
    if (static_cast<int>(ip.size()) < intZeros)
        ip.insert(0, static_cast<size_t>(intZeros) - ip.size(), '0');
    // Commas go in every three digits from the right: "1234567" gets one at 4, then at 1, giving
    // "1,234,567".
    if (thousands && ip.size() > 3)
        for (int k = static_cast<int>(ip.size()) - 3; k > 0; k -= 3)
            ip.insert(static_cast<size_t>(k), ",");
    std::string number = ip + (fp.empty() ? "" : "." + fp);
    // A result that shows only zeros never gets a minus sign, so -0.001 in "0.00" prints "0.00";
    // the minus precedes the prefix.
    bool zero = number.find_first_not_of("0.,") == std::string::npos;
    return (withSign && value < 0 && !zero ? "-" : "") + prefix + number + suffix;
}

}  // namespace

// ====================================================================== helpers

std::string TNumericField::FormatNumber(const std::string& format, double value)
{
    // An empty format uses FloatToStr. Otherwise the third section serves exact zero, the second
    // serves negatives with the value negated so that the section supplies its own sign, and the
    // first serves the rest with a minus added; an empty second or third section falls back to the
    // first. The zero test is on the unrounded value.
    if (format.empty())
        return FloatToStr(value);
    std::vector<std::string> sections = SplitSections(format);
    if (value == 0 && sections.size() >= 3 && !sections[2].empty())
        return FormatSection(sections[2], value, false);
    if (value < 0 && sections.size() >= 2 && !sections[1].empty())
        return FormatSection(sections[1], -value, false);
    return FormatSection(sections[0], value, true);
}

// ====================================================================== TField

TField::TField(TDataSet& dataSet, std::string fieldName, TFieldType type, int size, TFieldKind kind)
    : QObject(&dataSet), dataSet_(&dataSet), fieldName_(std::move(fieldName)), dataType_(type), fieldKind_(kind),
      size_(size)
{
    // The checks run before AddFieldToList, so a refused field never enters the list, and
    // FindField cannot find this field itself yet.
    if (fieldName_.empty())
        throw EDatabaseError(dataSet.objectName().toStdString() + ": a field needs a name");
    if (dataSet.Active())
        throw EDatabaseError(dataSet.objectName().toStdString() + ": cannot add field '" + fieldName_ +
                             "' to an open data set");
    if (dataSet.FindField(fieldName_))
        throw EDatabaseError(dataSet.objectName().toStdString() + ": duplicate field name '" + fieldName_ + "'");
    setObjectName(QString::fromLatin1(fieldName_.c_str()));
    alignment_ = taLeftJustify;
    dataSet.AddFieldToList(this);
}

// Removes the field from its data set's list, undoing the constructor's AddFieldToList.
TField::~TField() { dataSet_->RemoveFieldFromList(this); }

void TField::SetFieldKind(TFieldKind kind)
{
    if (dataSet_->Active())
        throw EDatabaseError("cannot change the kind of field '" + fieldName_ + "' of an open data set");
    fieldKind_ = kind;
}

void TField::SetSize(int size)
{
    if (dataSet_->Active())
        throw EDatabaseError("cannot change the size of field '" + fieldName_ + "' of an open data set");
    size_ = size;
}

int TField::Index() const
{
    const auto& list = dataSet_->Fields();
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

// The field is removed before it is reinserted, so index is its final position, clamped to the
// list: with three fields, SetIndex(5) moves it to the end.
void TField::SetIndex(int index)
{
    auto& list = dataSet_->fields_;
    int n = static_cast<int>(list.size());
    index = std::clamp(index, 0, n - 1);
    list.erase(list.begin() + Index());
    list.insert(list.begin() + index, this);
    dataSet_->DataEvent(deLayoutChange);
}

void TField::SetVisible(bool v)
{
    // Only a real change notifies the data set; the label, width, format and alignment setters
    // notify on every call.
    if (visible_ != v) {
        visible_ = v;
        dataSet_->DataEvent(deLayoutChange);
    }
}

void TField::SetDisplayLabel(std::string v)
{
    displayLabel_ = std::move(v);
    dataSet_->DataEvent(deLayoutChange);
}

int TField::DisplayWidth() const
{
    // An explicit width above zero wins; a string field is as wide as its size or its label, so
    // size 4 with label "Customer" gives 8.
    if (displayWidth_ > 0)
        return displayWidth_;
    switch (dataType_) {
    case ftString: return std::max(size_, static_cast<int>(DisplayLabel().size()));
    case ftBoolean: return 5;
    case ftDateTime: return 18;
    default: return 10;
    }
}

void TField::SetDisplayWidth(int v)
{
    displayWidth_ = v;
    dataSet_->DataEvent(deLayoutChange);
}

void TField::SetDisplayFormat(std::string v)
{
    displayFormat_ = std::move(v);
    dataSet_->DataEvent(deLayoutChange);
}

void TField::SetEditMask(std::string v)
{
    if (v == editMask_)
        return;
    editMask_ = std::move(v);
    dataSet_->DataEvent(deLayoutChange);
}

void TField::SetAlignment(TAlignment v)
{
    alignment_ = v;
    // Records that the alignment was chosen explicitly rather than left at the type's default.
    alignmentSet_ = true;
    dataSet_->DataEvent(deLayoutChange);
}

TCellView TField::ReadCell() const
{
    // When pending_ is set its first cell is read instead of asking the data set.
    if (pending_)
        return ViewOf(*pending_, 0);
    TCellView v;
    dataSet_->ReadCell(*this, v);
    return v;
}

bool TField::IsNull() const
{
    // Both Null and Unassigned count as null here, although Value tells them apart.
    TCellKind k = ReadCell().kind;
    return k == TCellKind::Null || k == TCellKind::Unassigned;
}

void TField::Clear() { SetValue(Variant::Null()); }

Variant TField::Value() const
{
    TCellView c = ReadCell();
    if (c.kind == TCellKind::Null)
        return Variant::Null();
    if (c.kind == TCellKind::Unassigned)
        return Variant();
    return FromCell(c);
}

void TField::SetValue(const Variant& value)
{
    TRowValues pending(1);
    // An empty or Null value leaves the pending cell as constructed, so writing it clears the
    // field; Clear relies on this.
    if (!value.IsEmptyOrNull())
        ToCell(value, pending);
    WriteCell(pending);
}

void TField::WriteCell(TRowValues& pending) { dataSet_->SetFieldValue(*this, pending); }

std::string TField::AsString() const
{
    TCellView c = ReadCell();
    return c.kind == TCellKind::Null || c.kind == TCellKind::Unassigned ? std::string() : CellText(c);
}

void TField::SetAsString(const std::string& value)
{
    TRowValues pending(1);
    // The text goes through the type's TextToCell, so parsing and range checks fail before the
    // data set is touched.
    TextToCell(value, pending);
    WriteCell(pending);
}

void TField::ConvertError(const std::string& value, const char* kind) const
{
    // Always throws EConvertError naming the field by its display label.
    throw EConvertError("'" + value + "' is not a valid " + kind + " value for field '" + DisplayLabel() + "'");
}

int32_t TField::AsInteger() const
{
    // AsLargeInt does the conversion; a value outside 32 bits is refused rather than cut.
    int64_t v = AsLargeInt();
    if (v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("value of field '" + DisplayLabel() + "' out of integer range");
    return static_cast<int32_t>(v);
}

namespace {

// The field's value read as one type: Null reads as the type's zero, a value
// that cannot be read that way is refused with the field's name.
template <class T, class Read>
T ReadAs(const TField& field, const Variant& v, Read read, const char* kind,
         void (TField::*fail)(const std::string&, const char*) const)
{
    // Null and Unassigned read as the type's zero, so a null integer field gives 0 and a null
    // boolean false.
    if (v.IsEmptyOrNull())
        return T{};
    try {
        return read(v);
    } catch (const EVariantError&) {
        (field.*fail)(v.AsText(), kind);
        return T{};
    }
}

}  // namespace

int64_t TField::AsLargeInt() const
{
    return ReadAs<int64_t>(*this, Value(), [](const Variant& v) { return v.AsInt64(); }, "integer",
                           &TField::ConvertError);
}

double TField::AsFloat() const
{
    return ReadAs<double>(*this, Value(), [](const Variant& v) { return v.AsDouble(); }, "floating point",
                          &TField::ConvertError);
}

bool TField::AsBoolean() const
{
    return ReadAs<bool>(*this, Value(), [](const Variant& v) { return v.AsBoolean(); }, "boolean",
                        &TField::ConvertError);
}

double TField::AsDateTime() const
{
    TCellView c = ReadCell();
    if (c.kind == TCellKind::Null || c.kind == TCellKind::Unassigned)
        return 0;
    // A float cell is already the date-time number; text is parsed, and any other kind goes
    // through AsFloat.
    if (c.kind == TCellKind::Float)
        return c.d;
    if (c.kind == TCellKind::Text) {
        double d;
        if (TryStrToDateTime(c.text, d))
            return d;
        ConvertError(std::string(c.text), "date and time");
    }
    return AsFloat();
}

std::string TField::Text() const
{
    // OnGetText replaces the formatting; its last argument tells the handler whether display or
    // edit text is wanted. The const_cast is needed because the handler takes a non-const field.
    if (OnGetText) {
        std::string text;
        const_cast<TField*>(this)->OnGetText(*const_cast<TField*>(this), text, false);
        return text;
    }
    TCellView c = ReadCell();
    // Text is the edit form: FormatText with display false, which numeric fields give their
    // EditFormat.
    return c.kind == TCellKind::Null || c.kind == TCellKind::Unassigned ? std::string() : FormatText(c, false);
}

std::string TField::DisplayText() const
{
    if (OnGetText) {
        std::string text;
        const_cast<TField*>(this)->OnGetText(*const_cast<TField*>(this), text, true);
        return text;
    }
    TCellView c = ReadCell();
    return c.kind == TCellKind::Null || c.kind == TCellKind::Unassigned ? std::string() : FormatText(c, true);
}

void TField::SetText(const std::string& text)
{
    // OnSetText, when set, takes over parsing completely; otherwise the type's TextToCell does it.
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsString(text);
}

Variant TField::ValueFromRow(const TRowValues* row) const
{
    // Reads this field's slot from any row buffer of the data set's layout; no buffer or no slot
    // (fieldNo_ below zero) reads as Null.
    if (!row || fieldNo_ < 0)
        return Variant::Null();
    TCellView c = ViewOf(*row, static_cast<size_t>(fieldNo_));
    if (c.kind == TCellKind::Null)
        return Variant::Null();
    if (c.kind == TCellKind::Unassigned)
        return Variant();
    return FromCell(c);
}

// Old, new and current values are answered by the data set, so each data set kind decides where
// they come from.
Variant TField::OldValue() const { return dataSet_->OldFieldValue(*this); }
Variant TField::NewValue() const { return dataSet_->NewFieldValue(*this); }
void TField::SetNewValue(const Variant& value) { dataSet_->SetNewFieldValue(*this, value); }
Variant TField::CurValue() const { return dataSet_->CurFieldValue(*this); }

void TField::FocusControl() { dataSet_->DataEvent(deFocusControl, this); }

// The base field keeps everything as text; a non-text cell reads back as an empty Variant.
void TField::ToCell(const Variant& value, TRowValues& out) const { TextToCell(value.AsText(), out); }
Variant TField::FromCell(const TCellView& cell) const
{
    return cell.kind == TCellKind::Text ? Variant(std::string(cell.text)) : Variant();
}
std::string TField::CellText(const TCellView& cell) const { return std::string(cell.text); }
void TField::TextToCell(const std::string& text, TRowValues& out) const { out.SetText(0, text); }
std::string TField::FormatText(const TCellView& cell, bool) const { return CellText(cell); }

// ---------------------------------------------------------------- strings

TStringField::TStringField(TDataSet& ds, std::string name, int size, TFieldKind kind)
    : TField(ds, std::move(name), ftString, size, kind)
{
    // A string field needs a positive byte size, which TextToCell uses to cut longer text.
    if (size <= 0)
        throw EDatabaseError("string field '" + FieldName() + "' needs a positive size");
}

void TStringField::ToCell(const Variant& value, TRowValues& out) const { TextToCell(VarToStr(value), out); }
Variant TStringField::FromCell(const TCellView& cell) const { return Variant(std::string(cell.text)); }
std::string TStringField::CellText(const TCellView& cell) const { return std::string(cell.text); }

void TStringField::TextToCell(const std::string& text, TRowValues& out) const
{
    // The size is in bytes; a longer text is cut at a character boundary.
    out.SetText(0, TruncateAnsi(text, static_cast<size_t>(Size())));
}

// Size 1 satisfies TStringField's positive-size check; the type and size are then switched to memo
// and 0.
TMemoField::TMemoField(TDataSet& ds, std::string name, TFieldKind kind) : TStringField(ds, std::move(name), 1, kind)
{
    dataType_ = ftMemo;
    size_ = 0;
}

void TMemoField::ToCell(const Variant& value, TRowValues& out) const { out.SetText(0, VarToStr(value)); }
// Memo text is stored whole, without the truncation of TStringField.
void TMemoField::TextToCell(const std::string& text, TRowValues& out) const { out.SetText(0, text); }

// ---------------------------------------------------------------- numbers

TNumericField::TNumericField(TDataSet& ds, std::string name, TFieldType type, TFieldKind kind)
    : TField(ds, std::move(name), type, 0, kind)
{
    alignment_ = taRightJustify;
}

std::string TNumericField::FormatText(const TCellView& cell, bool display) const
{
    // Display text uses DisplayFormat; edit text uses EditFormat, or DisplayFormat when EditFormat
    // is empty; with no format the plain cell text is used.
    const std::string& format = display || EditFormat().empty() ? DisplayFormat() : EditFormat();
    if (format.empty())
        return CellText(cell);
    return FormatNumber(format, CellNumber(cell));
}

TIntegerField::TIntegerField(TDataSet& ds, std::string name, TFieldKind kind)
    : TNumericField(ds, std::move(name), ftInteger, kind)
{
}

TIntegerField::TIntegerField(TDataSet& ds, std::string name, TFieldType type, TFieldKind kind)
    : TNumericField(ds, std::move(name), type, kind)
{
}

void TIntegerField::CheckRange(int64_t v) const
{
    int64_t lo = MinValue, hi = MaxValue;
    // MinValue and MaxValue both zero means no range was set, so the type's own limits apply: 16
    // bits for smallint, 32 bits for integer, and none for largeint.
    if (lo == 0 && hi == 0) {
        if (DataType() == ftSmallint) {
            lo = INT16_MIN;
            hi = INT16_MAX;
        } else if (DataType() == ftInteger) {
            lo = INT32_MIN;
            hi = INT32_MAX;
        } else
            return;
    }
    if (v < lo || v > hi)
        throw EDatabaseError(std::to_string(v) + " is not a valid value for field '" + DisplayLabel() +
                             "'. The allowed range is " + std::to_string(lo) + " to " + std::to_string(hi));
}

void TIntegerField::ToCell(const Variant& value, TRowValues& out) const
{
    // A string value is parsed like typed text, with the same trimming and range check.
    if (value.IsString()) {
        TextToCell(value.AsText(), out);
        return;
    }
    int64_t v;
    try {
        v = value.AsInt64();
    } catch (const EVariantError&) {
        // ConvertError throws, so v is always set once CheckRange runs.
        ConvertError(value.DebugString(), "integer");
    }
    CheckRange(v);
    out.SetInt(0, v);
}

Variant TIntegerField::FromCell(const TCellView& cell) const
{
    switch (DataType()) {
    // The stored 64-bit value is returned at the field's declared width.
    case ftSmallint: return Variant(static_cast<int16_t>(cell.i));
    case ftInteger: return Variant(static_cast<int32_t>(cell.i));
    default: return Variant(cell.i);
    }
}

std::string TIntegerField::CellText(const TCellView& cell) const { return std::to_string(cell.i); }

void TIntegerField::TextToCell(const std::string& text, TRowValues& out) const
{
    std::string t = TrimText(text);
    // Blank text leaves the pending cell as constructed, which clears the field.
    if (t.empty())
        return;  // empty text clears the value
    int64_t v;
    if (!TryStrToInt(t, v))
        ConvertError(t, "integer");
    CheckRange(v);
    out.SetInt(0, v);
}

TSmallintField::TSmallintField(TDataSet& ds, std::string name, TFieldKind kind)
    : TIntegerField(ds, std::move(name), ftSmallint, kind)
{
}

TLargeintField::TLargeintField(TDataSet& ds, std::string name, TFieldKind kind)
    : TIntegerField(ds, std::move(name), ftLargeint, kind)
{
}

TFloatField::TFloatField(TDataSet& ds, std::string name, TFieldKind kind)
    : TNumericField(ds, std::move(name), ftFloat, kind)
{
}

TFloatField::TFloatField(TDataSet& ds, std::string name, TFieldType type, TFieldKind kind)
    : TNumericField(ds, std::move(name), type, kind)
{
}

void TFloatField::ToCell(const Variant& value, TRowValues& out) const
{
    if (value.IsString()) {
        TextToCell(value.AsText(), out);
        return;
    }
    try {
        out.SetFloat(0, value.AsDouble());
    } catch (const EVariantError&) {
        ConvertError(value.DebugString(), "floating point");
    }
}

Variant TFloatField::FromCell(const TCellView& cell) const { return Variant(cell.d); }
std::string TFloatField::CellText(const TCellView& cell) const { return FloatToStr(cell.d); }

void TFloatField::TextToCell(const std::string& text, TRowValues& out) const
{
    std::string t = TrimText(text);
    if (t.empty())
        return;
    double d;
    // Infinity and NaN are refused as well as unparsable text.
    if (!TryStrToFloat(t, d) || !std::isfinite(d))
        ConvertError(t, "floating point");
    out.SetFloat(0, d);
}

TBCDField::TBCDField(TDataSet& ds, std::string name, TFieldKind kind) : TNumericField(ds, std::move(name), ftBCD, kind)
{
}

TBCDField::TBCDField(TDataSet& ds, std::string name, TFieldType type, TFieldKind kind)
    : TNumericField(ds, std::move(name), type, kind)
{
}

int64_t TBCDField::AsCurrencyScaled() const
{
    TCellView c = ReadCell();
    // The cell holds the amount times 10000; a null cell reads as 0.
    return c.kind == TCellKind::Int ? c.i : 0;
}

void TBCDField::ToCell(const Variant& value, TRowValues& out) const
{
    if (value.IsString()) {
        TextToCell(value.AsText(), out);
        return;
    }
    try {
        out.SetInt(0, value.CurrencyScaled());
    } catch (const EVariantError&) {
        ConvertError(value.DebugString(), "currency");
    }
}

Variant TBCDField::FromCell(const TCellView& cell) const { return Variant(VarCurrency{cell.i}); }

std::string TBCDField::CellText(const TCellView& cell) const
{
    // Exact decimal text of the scaled value, without trailing zeros.
    uint64_t a = cell.i < 0 ? 0 - static_cast<uint64_t>(cell.i) : static_cast<uint64_t>(cell.i);
    std::string s = (cell.i < 0 ? "-" : "") + std::to_string(a / 10000);
    char frac[8];
    std::snprintf(frac, sizeof frac, "%04u", static_cast<unsigned>(a % 10000));
    std::string f = frac;
    while (!f.empty() && f.back() == '0')
        f.pop_back();
    return f.empty() ? s : s + "." + f;
}

void TBCDField::TextToCell(const std::string& text, TRowValues& out) const
{
    std::string t = TrimText(text);
    if (t.empty())
        return;
    double d;
    // Magnitudes from 9.2e14 up are refused so that the value times 10000 stays inside int64.
    if (!TryStrToFloat(t, d) || !std::isfinite(d) || std::fabs(d) >= 9.2e14)
        ConvertError(t, "currency");
    // llround rounds halves away from zero: "1.23456" scales to 12345.6 and is stored as 12346.
    out.SetInt(0, std::llround(d * 10000.0));
}

TCurrencyField::TCurrencyField(TDataSet& ds, std::string name, TFieldKind kind)
    : TBCDField(ds, std::move(name), ftCurrency, kind)
{
}

// ---------------------------------------------------------------- booleans and dates

TBooleanField::TBooleanField(TDataSet& ds, std::string name, TFieldKind kind)
    : TField(ds, std::move(name), ftBoolean, 0, kind)
{
}

void TBooleanField::ToCell(const Variant& value, TRowValues& out) const
{
    if (value.IsString()) {
        TextToCell(value.AsText(), out);
        return;
    }
    try {
        out.SetInt(0, value.AsBoolean() ? 1 : 0);
    } catch (const EVariantError&) {
        ConvertError(value.DebugString(), "boolean");
    }
}

Variant TBooleanField::FromCell(const TCellView& cell) const { return Variant(cell.i != 0); }

std::string TBooleanField::CellText(const TCellView& cell) const
{
    // DisplayValues such as "Yes;No" give "Yes" for true and "No" for false; without ';' the false
    // text is empty, and an empty DisplayValues leaves both texts empty.
    size_t semi = DisplayValues.find(';');
    std::string t = DisplayValues.substr(0, semi);
    std::string f = semi == std::string::npos ? std::string() : DisplayValues.substr(semi + 1);
    return cell.i ? t : f;
}

void TBooleanField::TextToCell(const std::string& text, TRowValues& out) const
{
    std::string t = TrimText(text);
    if (t.empty())
        return;
    size_t semi = DisplayValues.find(';');
    std::string tv = DisplayValues.substr(0, semi);
    std::string fv = semi == std::string::npos ? std::string() : DisplayValues.substr(semi + 1);
    // Besides the DisplayValues texts, True, T, Y and 1 are accepted for true and False, F, N and
    // 0 for false, letters case-folded; true is tested first.
    if (SameName(t, tv) || SameName(t, "True") || SameName(t, "T") || SameName(t, "Y") || t == "1")
        out.SetInt(0, 1);
    else if (SameName(t, fv) || SameName(t, "False") || SameName(t, "F") || SameName(t, "N") || t == "0")
        out.SetInt(0, 0);
    else
        ConvertError(t, "boolean");
}

TDateTimeField::TDateTimeField(TDataSet& ds, std::string name, TFieldKind kind)
    : TField(ds, std::move(name), ftDateTime, 0, kind)
{
}

void TDateTimeField::ToCell(const Variant& value, TRowValues& out) const
{
    if (value.IsString()) {
        TextToCell(value.AsText(), out);
        return;
    }
    try {
        out.SetFloat(0, value.AsDouble());
    } catch (const EVariantError&) {
        ConvertError(value.DebugString(), "date and time");
    }
}

Variant TDateTimeField::FromCell(const TCellView& cell) const { return Variant(VarDate{cell.d}); }
std::string TDateTimeField::CellText(const TCellView& cell) const
{
    // With no DisplayFormat the default date-time text is used.
    return DisplayFormat().empty() ? DateTimeToStr(cell.d) : FormatDateTime(DisplayFormat(), cell.d);
}

void TDateTimeField::TextToCell(const std::string& text, TRowValues& out) const
{
    std::string t = TrimText(text);
    if (t.empty())
        return;
    double d;
    if (!TryStrToDateTime(t, d))
        ConvertError(t, "date and time");
    out.SetFloat(0, d);
}

// ---------------------------------------------------------------- nested rows

TDataSetField::TDataSetField(TDataSet& ds, std::string name) : TField(ds, std::move(name), ftDataSet, 0, fkData)
{
    // A nested field is always a data field and read-only; its rows change only through its nested
    // data set.
    SetReadOnly(true);
}

TRowSetPtr TDataSetField::NestedRows() const
{
    TCellView c = ReadCell();
    // Returns the shared row set of a nested cell, or an empty pointer for any other cell.
    return c.kind == TCellKind::Nested && c.nested ? *c.nested : TRowSetPtr();
}

TLayoutPtr TDataSetField::NestedLayout() const
{
    // While the data set has a layout, the nested layout comes from this field's slot in it;
    // otherwise the layout defined on the field is used.
    const TRecordLayout* layout = DataSet().DataLayout();
    if (layout && fieldNo_ >= 0 && static_cast<size_t>(fieldNo_) < layout->fields.size())
        return layout->fields[static_cast<size_t>(fieldNo_)].nested;
    return NestedLayoutDef;
}

void TDataSetField::ToCell(const Variant&, TRowValues&) const
{
    throw EDatabaseError("nested field '" + FieldName() + "' takes its rows through its nested data set");
}

Variant TDataSetField::FromCell(const TCellView&) const { return Variant(); }
std::string TDataSetField::CellText(const TCellView&) const { return "(DATASET)"; }

// Maps a field description to the matching field class; the new field's QObject parent is the data
// set. A nested field ignores kind and is always fkData.
TField* CreateFieldOfType(TDataSet& ds, const TFieldDesc& desc, TFieldKind kind)
{
    switch (desc.type) {
    case ftString: return new TStringField(ds, desc.name, desc.size, kind);
    case ftMemo: return new TMemoField(ds, desc.name, kind);
    case ftSmallint: return new TSmallintField(ds, desc.name, kind);
    case ftInteger: return new TIntegerField(ds, desc.name, kind);
    case ftLargeint: return new TLargeintField(ds, desc.name, kind);
    case ftFloat: return new TFloatField(ds, desc.name, kind);
    case ftCurrency: return new TCurrencyField(ds, desc.name, kind);
    case ftBCD: return new TBCDField(ds, desc.name, kind);
    case ftBoolean: return new TBooleanField(ds, desc.name, kind);
    case ftDateTime: return new TDateTimeField(ds, desc.name, kind);
    case ftDataSet: return new TDataSetField(ds, desc.name);
    default: throw EDatabaseError("field '" + desc.name + "' has an unsupported type");
    }
}

// ====================================================================== index definitions

TIndexDef& TIndexDefs::Add(std::string name, std::string fields, unsigned options)
{
    // Names are compared case-folded, so "ByName" and "BYNAME" count as duplicates.
    if (Find(name))
        throw EDatabaseError("duplicate index name '" + name + "'");
    TIndexDef d;
    d.name = std::move(name);
    d.fields = std::move(fields);
    d.options = options;
    defs_.push_back(std::move(d));
    return defs_.back();
}

TIndexDef* TIndexDefs::Find(std::string_view name)
{
    // A linear search using the same case-folded comparison; no match returns null.
    for (auto& d : defs_)
        if (SameName(d.name, name))
            return &d;
    return nullptr;
}

const TIndexDef* TIndexDefs::Find(std::string_view name) const { return const_cast<TIndexDefs*>(this)->Find(name); }

}  // namespace zentar
