// Fields, data sets, data sources and data links.
//
// TDataSet is the state machine every data-aware part of the framework works
// against: open and close, browse, edit and insert with the before/after
// events, scrolling with bookmarks, locate and lookup, filtering, calculated
// fields and the notifications that data sources pass on to data links. It
// leaves the keeping of rows to a subclass (TClientDataSet) through a small
// set of protected operations on a "view": the rows the cursor can see, in
// cursor order.
//
// Texts are ANSI byte strings in the process code page; a string field's size
// is in bytes.
#pragma once

#include "platform/Dates.h"
#include "platform/Text.h"
#include "platform/data/DataPacket.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

class TDataSet;
class TDataSource;
class TDataLink;
class TField;
struct FilterNode;  // a parsed filter expression (FilterNode.h, private to the data set)

class ZENTAR_API EDatabaseError : public Exception {
public:
    explicit EDatabaseError(std::string message);
    ~EDatabaseError() override;
};

enum TDataSetState {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue
};
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TDataAction { daFail, daAbort, daRetry };
enum TDataEvent {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
    deUpdateState, deCheckBrowseMode, deFocusControl, deRowsChange
};
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };

// Identifies a row for GotoBookmark. It is only ever compared, never followed,
// so a bookmark of a row that has gone away is simply not found.
struct TBookmark {
    const void* row = nullptr;
    bool IsValid() const { return row != nullptr; }
    bool operator==(const TBookmark&) const = default;
};

using TFieldNotifyEvent = std::function<void(TField&)>;
using TFieldGetTextEvent = std::function<void(TField&, std::string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField&, const std::string& text)>;
using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

// What deRowsChange reports (its info): the rows a grid shows changed. Those
// rows are the view's rows in cursor order plus, while a record is being
// inserted, the new record at its place. Positions are 0-based and count in
// the rows as they were just before the change; the change has been made when
// it is reported. A change the data set cannot describe this way (reopening,
// filtering, reordering, rows changed through another cursor) is not reported
// row by row: it advances RowsEpoch() instead.
struct TRowsChange {
    enum Kind { Inserted, Removed, Moved };
    Kind kind = Inserted;
    int first = 0;  // the first row inserted (as numbered after the change) or removed, the row moved
    int count = 1;  // rows inserted or removed; a move moves one
    int to = 0;     // Moved: the row's position after the move
};

// A value as a field sees it in its record.
struct TCellView {
    TCellKind kind = TCellKind::Null;
    int64_t i = 0;
    double d = 0;
    std::string_view text;
    const TRowSetPtr* nested = nullptr;
};

// ============================================================== fields

class ZENTAR_API TField : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool Required READ Required WRITE SetRequired)
    Q_PROPERTY(int DisplayWidth READ DisplayWidth WRITE SetDisplayWidth)
    Q_PROPERTY(int Index READ Index WRITE SetIndex)

public:
    // Creates the field in the data set's field list (the data set owns it).
    // Only a closed data set takes new data fields.
    TField(TDataSet& dataSet, std::string fieldName, TFieldType type, int size = 0, TFieldKind kind = fkData);
    ~TField() override;

    TDataSet& DataSet() const { return *dataSet_; }
    const std::string& FieldName() const { return fieldName_; }
    TFieldType DataType() const { return dataType_; }
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind kind);
    int Size() const { return size_; }
    void SetSize(int size);
    // Position of the value in the stored record (1-based), 0 for computed fields.
    int FieldNo() const { return fieldNo_ + 1; }
    int Index() const;
    void SetIndex(int index);
    bool IsComputed() const { return fieldKind_ != fkData; }

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool Required() const { return required_; }
    void SetRequired(bool v) { required_ = v; }
    std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(std::string v);
    int DisplayWidth() const;
    void SetDisplayWidth(int v);
    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(std::string v);
    const std::string& EditFormat() const { return editFormat_; }
    void SetEditFormat(std::string v) { editFormat_ = std::move(v); }
    const std::string& EditMask() const { return editMask_; }
    void SetEditMask(std::string v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment v);

    // Lookup fields: the value of LookupResultField in LookupDataSet at the row
    // whose LookupKeyFields equal this data set's KeyFields.
    QPointer<TDataSet> LookupDataSet;
    std::string KeyFields, LookupKeyFields, LookupResultField;

    bool IsNull() const;
    void Clear();
    Variant Value() const;
    void SetValue(const Variant& value);
    std::string AsString() const;
    void SetAsString(const std::string& value);
    int32_t AsInteger() const;
    void SetAsInteger(int32_t value) { SetValue(Variant(value)); }
    int64_t AsLargeInt() const;
    void SetAsLargeInt(int64_t value) { SetValue(Variant(value)); }
    double AsFloat() const;
    void SetAsFloat(double value) { SetValue(Variant(value)); }
    bool AsBoolean() const;
    void SetAsBoolean(bool value) { SetValue(Variant(value)); }
    double AsDateTime() const;
    void SetAsDateTime(double value) { SetValue(Variant(VarDate{value})); }
    // The text for editing and the text for display, through OnGetText.
    std::string Text() const;
    void SetText(const std::string& text);  // through OnSetText
    std::string DisplayText() const;
    // The value before the row's changes; in reconciliation also the value the
    // change wanted (NewValue) and the server's current value (CurValue).
    Variant OldValue() const;
    Variant NewValue() const;
    void SetNewValue(const Variant& value);
    Variant CurValue() const;

    void FocusControl();

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    // Conversions a subclass makes for its type. `out` has one cell.
    virtual void ToCell(const Variant& value, TRowValues& out) const;
    virtual Variant FromCell(const TCellView& cell) const;
    virtual std::string CellText(const TCellView& cell) const;
    virtual void TextToCell(const std::string& text, TRowValues& out) const;
    // Text without OnGetText; display is true for DisplayText.
    virtual std::string FormatText(const TCellView& cell, bool display) const;

    TCellView ReadCell() const;
    [[noreturn]] void ConvertError(const std::string& value, const char* kind) const;
    void WriteCell(TRowValues& pending);

private:
    friend class TDataSet;
    friend class TClientDataSet;
    Variant ValueFromRow(const TRowValues* row) const;

protected:
    TDataSet* dataSet_;
    std::string fieldName_;
    TFieldType dataType_;
    TFieldKind fieldKind_;
    int size_;
    int fieldNo_ = -1;   // cell in the stored record, data fields only
    int calcNo_ = -1;    // cell in the computed-values buffer
    bool readOnly_ = false, visible_ = true, required_ = false;
    std::string displayLabel_, displayFormat_, editFormat_, editMask_;
    int displayWidth_ = 0;
    TAlignment alignment_ = taLeftJustify;
    bool alignmentSet_ = false;
    const TRowValues* pending_ = nullptr;  // the value under validation
};

class ZENTAR_API TStringField : public TField {
    Q_OBJECT
public:
    TStringField(TDataSet& ds, std::string name, int size = 20, TFieldKind kind = fkData);

protected:
    void ToCell(const Variant& value, TRowValues& out) const override;
    Variant FromCell(const TCellView& cell) const override;
    std::string CellText(const TCellView& cell) const override;
    void TextToCell(const std::string& text, TRowValues& out) const override;
};

class ZENTAR_API TMemoField : public TStringField {
    Q_OBJECT
public:
    TMemoField(TDataSet& ds, std::string name, TFieldKind kind = fkData);

protected:
    void ToCell(const Variant& value, TRowValues& out) const override;
    void TextToCell(const std::string& text, TRowValues& out) const override;
};

// Numbers: DisplayFormat and EditFormat are number formats ("#,##0.00").
class ZENTAR_API TNumericField : public TField {
    Q_OBJECT
public:
    TNumericField(TDataSet& ds, std::string name, TFieldType type, TFieldKind kind);
    // Formats a number with a format of "0", "#", ",", ".", "%", quoted
    // literals and up to three ";"-separated sections (positive, negative, zero).
    static std::string FormatNumber(const std::string& format, double value);

protected:
    std::string FormatText(const TCellView& cell, bool display) const override;
    virtual double CellNumber(const TCellView& cell) const = 0;
};

class ZENTAR_API TIntegerField : public TNumericField {
    Q_OBJECT
public:
    TIntegerField(TDataSet& ds, std::string name, TFieldKind kind = fkData);
    int64_t MinValue = 0, MaxValue = 0;  // both 0: the type's range

protected:
    TIntegerField(TDataSet& ds, std::string name, TFieldType type, TFieldKind kind);
    void ToCell(const Variant& value, TRowValues& out) const override;
    Variant FromCell(const TCellView& cell) const override;
    std::string CellText(const TCellView& cell) const override;
    void TextToCell(const std::string& text, TRowValues& out) const override;
    double CellNumber(const TCellView& cell) const override { return static_cast<double>(cell.i); }
    void CheckRange(int64_t v) const;
};

class ZENTAR_API TSmallintField : public TIntegerField {
    Q_OBJECT
public:
    TSmallintField(TDataSet& ds, std::string name, TFieldKind kind = fkData);
};

class ZENTAR_API TLargeintField : public TIntegerField {
    Q_OBJECT
public:
    TLargeintField(TDataSet& ds, std::string name, TFieldKind kind = fkData);
};

class ZENTAR_API TFloatField : public TNumericField {
    Q_OBJECT
public:
    TFloatField(TDataSet& ds, std::string name, TFieldKind kind = fkData);
    int Precision = 15;  // significant digits of the default text

protected:
    TFloatField(TDataSet& ds, std::string name, TFieldType type, TFieldKind kind);
    void ToCell(const Variant& value, TRowValues& out) const override;
    Variant FromCell(const TCellView& cell) const override;
    std::string CellText(const TCellView& cell) const override;
    void TextToCell(const std::string& text, TRowValues& out) const override;
    double CellNumber(const TCellView& cell) const override { return cell.d; }
};

// Currency and BCD values are kept exactly as value × 10000.
class ZENTAR_API TBCDField : public TNumericField {
    Q_OBJECT
public:
    TBCDField(TDataSet& ds, std::string name, TFieldKind kind = fkData);
    int64_t AsCurrencyScaled() const;

protected:
    TBCDField(TDataSet& ds, std::string name, TFieldType type, TFieldKind kind);
    void ToCell(const Variant& value, TRowValues& out) const override;
    Variant FromCell(const TCellView& cell) const override;
    std::string CellText(const TCellView& cell) const override;
    void TextToCell(const std::string& text, TRowValues& out) const override;
    double CellNumber(const TCellView& cell) const override { return static_cast<double>(cell.i) / 10000.0; }
};

class ZENTAR_API TCurrencyField : public TBCDField {
    Q_OBJECT
public:
    TCurrencyField(TDataSet& ds, std::string name, TFieldKind kind = fkData);
};

class ZENTAR_API TBooleanField : public TField {
    Q_OBJECT
public:
    TBooleanField(TDataSet& ds, std::string name, TFieldKind kind = fkData);
    // "TrueText;FalseText", as shown and as accepted when typed.
    std::string DisplayValues = "True;False";

protected:
    void ToCell(const Variant& value, TRowValues& out) const override;
    Variant FromCell(const TCellView& cell) const override;
    std::string CellText(const TCellView& cell) const override;
    void TextToCell(const std::string& text, TRowValues& out) const override;
};

class ZENTAR_API TDateTimeField : public TField {
    Q_OBJECT
public:
    TDateTimeField(TDataSet& ds, std::string name, TFieldKind kind = fkData);

protected:
    void ToCell(const Variant& value, TRowValues& out) const override;
    Variant FromCell(const TCellView& cell) const override;
    std::string CellText(const TCellView& cell) const override;
    void TextToCell(const std::string& text, TRowValues& out) const override;
};

class TClientDataSet;

// The field of a row that holds the row's nested rows (the lines of a
// document). A client data set whose DataSetField is this field shows them.
class ZENTAR_API TDataSetField : public TField {
    Q_OBJECT
public:
    TDataSetField(TDataSet& ds, std::string name);
    // The rows of the current record (null when there is no current record).
    TRowSetPtr NestedRows() const;
    // The layout of the nested rows: from the open data set's layout, else
    // NestedLayoutDef (which CreateDataSet uses for a data set made here).
    TLayoutPtr NestedLayout() const;
    TLayoutPtr NestedLayoutDef;

protected:
    void ToCell(const Variant& value, TRowValues& out) const override;
    Variant FromCell(const TCellView& cell) const override;
    std::string CellText(const TCellView& cell) const override;
};

// Creates the field class for a type (default fields of a packet's layout).
TField* CreateFieldOfType(TDataSet& ds, const TFieldDesc& desc, TFieldKind kind = fkData);

// ============================================================== index definitions

enum TIndexOption : unsigned { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8 };

struct TIndexDef {
    std::string name;
    std::string fields;       // "A;B"
    std::string descFields;   // fields sorted descending; all when empty and ixDescending is set
    std::string caseInsFields;
    unsigned options = 0;
};

class ZENTAR_API TIndexDefs {
public:
    TIndexDef& Add(std::string name, std::string fields, unsigned options = 0);
    TIndexDef* Find(std::string_view name);
    const TIndexDef* Find(std::string_view name) const;
    void Clear() { defs_.clear(); }
    int Count() const { return static_cast<int>(defs_.size()); }
    TIndexDef& operator[](int i) { return defs_.at(static_cast<size_t>(i)); }

private:
    std::vector<TIndexDef> defs_;
};

// ============================================================== data set

class ZENTAR_API TDataSet : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool Filtered READ Filtered WRITE SetFiltered)

public:
    explicit TDataSet(QObject* owner = nullptr);
    ~TDataSet() override;

    // ---- state
    TDataSetState State() const { return state_; }
    bool Active() const { return state_ != dsInactive; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Modified() const { return modified_; }
    bool IsEmpty();
    bool CanModify() const { return !readOnly_; }
    bool ReadOnlyDataSet() const { return readOnly_; }
    void SetReadOnlyDataSet(bool v) { readOnly_ = v; }

    // ---- fields
    const std::vector<TField*>& Fields() const { return fields_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField* FindField(std::string_view name) const;
    TField& FieldByName(std::string_view name) const;  // raises naming the field
    TField& FieldByNumber(int fieldNo) const;
    template <class T, class... Args>
    T& AddField(Args&&... args)
    {
        return *new T(*this, std::forward<Args>(args)...);
    }
    // Removes and frees a field (closed data set, or a computed field).
    void RemoveField(TField& field);

    // ---- editing
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Posts a modified record being edited or inserted; cancels an untouched one.
    void CheckBrowseMode();
    void UpdateRecord();

    // ---- navigation
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    int RecNo();                 // 1-based; -1 while inserting or when empty
    void SetRecNo(int recNo);
    int RecordCount();
    bool Locate(const std::string& keyFields, const Variant& keyValues, unsigned options = 0);
    Variant Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields);
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    bool BookmarkValid(const TBookmark& bookmark);

    // ---- controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // ---- filtering
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& expression);  // "NAME = 'A*' and QTY > 0"
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool on);
    unsigned FilterOptions() const { return filterOptions_; }
    void SetFilterOptions(unsigned options);
    TFilterRecordEvent OnFilterRecord;
    // Re-applies the filter after OnFilterRecord's criteria changed.
    void Refilter();

    bool AutoCalcFields = true;

    // ---- events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
        AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
        AfterScroll, OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnPostError, OnDeleteError, OnEditError;
    // The notify event of that name ("AfterPost"), or nullptr: lets handlers
    // be saved, cleared and restored by name.
    TDataSetNotifyEvent* FindEvent(std::string_view name);

    // ---- for fields, data sources and the grid model
    bool ReadCell(const TField& field, TCellView& out);
    void SetFieldValue(TField& field, TRowValues& pending);
    Variant OldFieldValue(const TField& field);
    virtual Variant NewFieldValue(const TField& field);
    virtual void SetNewFieldValue(TField& field, const Variant& value);
    virtual Variant CurFieldValue(const TField& field);
    void DataEvent(TDataEvent event, const void* info = nullptr);

    // ---- rows by position, for a grid: the view's rows in cursor order and,
    // while a record is being inserted, the new record at its place
    int RowCount();
    // The grid row of the cursor (the new record while inserting); -1 when
    // the data set is closed or empty.
    int ActiveRow();
    // Runs `read` with the fields showing grid row `row`: the edit buffer for
    // the record being edited or inserted, computed fields computed for that
    // row. The cursor does not move and no event is sent. False, without
    // running `read`, when there is no such row. Exceptions of `read` pass.
    bool ReadRow(int row, const std::function<void()>& read);
    // The bookmark of a grid row; invalid for the new record or no row.
    TBookmark RowBookmark(int row);
    // Advances whenever the grid rows changed in a way no deRowsChange
    // described (open, close, filter, order, rows changed underneath); a grid
    // that sees it move starts over.
    uint64_t RowsEpoch() const { return rowsEpoch_; }

protected:
    // ---- what a subclass provides
    virtual void InternalOpen() = 0;      // rows and layout ready, data fields bound
    virtual void InternalClose() = 0;
    virtual size_t ViewSize() = 0;        // rows the cursor can see
    virtual TDataRow* ViewRow(size_t i) = 0;
    virtual bool FetchMoreRows() { return false; }  // on-demand paging; true when rows were added
    virtual void InternalInitRecord(TRowValues& buffer);
    // Stores the edit buffer (a new row when inserting, before view row
    // `insertAt`, or at the end when insertAt == ViewSize()); returns the view
    // position of the stored row.
    virtual size_t InternalPost(TRowValues& buffer, bool inserting, size_t insertAt) = 0;
    virtual void InternalDelete(size_t pos) = 0;
    virtual void InternalCancel(TRowValues& /*buffer*/, bool /*inserting*/) {}
    // Brings the view up to date; returns true when it changed underneath.
    virtual bool SyncView() { return false; }
    virtual void ViewChanged() {}          // the filter changed
    virtual TDataRow* OverrideRow() const { return nullptr; }
public:
    // The layout of the stored rows while open (nullptr otherwise).
    virtual const TRecordLayout* DataLayout() const { return nullptr; }
protected:
    virtual void MasterMoved() {}
    virtual void BeforeStateChange() {}
    virtual void CheckInsertAllowed() {}

    // ---- for subclasses
    TDataRow* CurrentRow();
    const TRowValues* RecordValues();  // the edit buffer or the current row
    const TRowValues* ActiveValues();  // what fields read in the current state
    bool RowAccepted(TDataRow& row);  // runs the filter on a row
    void SetState(TDataSetState state);
    void BindDataFields(const TRecordLayout& layout);   // binds or creates data fields
    void UnbindDataFields();
    void ResyncAfterChange(TDataRow* keep);  // after the rows changed outside the state machine
    void PlaceCursor(size_t pos);
    void SetPosition(size_t pos, bool bof, bool eof);
    void DoAfterScroll();
    void DoBeforeScroll();
    void Notify(const TDataSetNotifyEvent& event);
    size_t Position() const { return pos_; }
    void CalculateFields();
    void NotifyDetails();
    void CheckActive() const;
    // Reports a change of the grid rows (deRowsChange), or notes one that
    // cannot be described row by row.
    void RowsChanged(TRowsChange::Kind kind, size_t first, size_t count = 1, size_t to = 0);
    void NoteRowsReset() { ++rowsEpoch_; }
    void RunOperation(const std::function<void()>& op, TDataSetErrorEvent& handler);
    void ResetBuffers();
    bool HasDetails() const { return !details_.empty(); }
    std::vector<QPointer<TDataSet>> details_;  // nested data sets that follow this one's record
    TRowValues editBuffer_;

private:
    friend class TField;
    friend class TDataSource;
    friend class TClientDataSet;
    struct LocateKey;

    void AddFieldToList(TField* field);
    void RemoveFieldFromList(TField* field);
    void BeginInsertAppend(bool append);
    TRowValues* TargetFor(const TField& field);
    bool MatchesKeys(TDataRow& row, const std::vector<LocateKey>& keys, unsigned options);
    std::vector<LocateKey> ParseKeys(const std::string& keyFields, const Variant& keyValues);
    const TRowValues* GridValues(size_t row);
    void CalculateFieldsFrom(const TRowValues* source);
    void CompileFilter();
    bool EvalFilter(const FilterNode& node);
    void CheckRequiredFields();
    void NotifyLinks(TDataEvent event, const void* info);
    void ClearCalcFields();

    TDataSetState state_ = dsInactive;
    bool modified_ = false, readOnly_ = false;
    std::vector<TField*> fields_;
    std::vector<TField*> defaultFields_;   // created from the layout at open
    TRowValues calcBuffer_;
    size_t pos_ = 0;
    bool bof_ = true, eof_ = true;
    size_t insertAt_ = 0;
    int disableCount_ = 0;
    bool pendingChange_ = false;
    TDataRow* filterRow_ = nullptr;
    const TRowValues* calcSource_ = nullptr;
    std::string filter_;
    bool filtered_ = false;
    unsigned filterOptions_ = 0;
    std::shared_ptr<FilterNode> filterTree_;
    std::vector<TDataSource*> sources_;
    bool calculating_ = false;
    uint64_t rowsEpoch_ = 1;
    // ReadRow: the row the fields show, and its computed values (computed
    // when a computed field is first read).
    const TRowValues* readRow_ = nullptr;
    bool readCalcReady_ = false;
    TRowValues readCalc_;
};

// ============================================================== data source and links

class ZENTAR_API TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject* owner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    TDataSetState State() const { return dataSet_ && enabled_ ? dataSet_->State() : dsInactive; }
    bool AutoEdit = true;
    void Edit();  // puts the data set into edit state when AutoEdit allows it

    std::function<void(TDataSource&, TField*)> OnDataChange;
    std::function<void(TDataSource&)> OnStateChange;
    std::function<void(TDataSource&)> OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, const void* info, bool linksToo);

    QPointer<TDataSet> dataSet_;
    bool enabled_ = true;
    std::vector<TDataLink*> links_;
    bool lastActive_ = false;
    bool lastEditing_ = false;
};

// What a data-aware control (or the grid model) hooks into: override the
// notifications it cares about.
class ZENTAR_API TDataLink {
public:
    TDataLink();
    virtual ~TDataLink();

    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return source_ ? source_->DataSet() : nullptr; }
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly = false;
    bool Edit();  // true when the data set is (now) in edit or insert state
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void RecordChanged(TField* /*field*/) {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void UpdateData() {}
    virtual void CheckBrowseMode() {}
    virtual void FocusControl(TField* /*field*/) {}
    virtual void RowsChanged(const TRowsChange& /*change*/) {}

private:
    friend class TDataSource;
    void Event(TDataEvent event, const void* info);
    void SyncState();

    TDataSource* source_ = nullptr;
    bool active_ = false, editing_ = false, updating_ = false;
};

}  // namespace zentar
