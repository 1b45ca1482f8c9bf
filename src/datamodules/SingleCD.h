// TdmSingle: the data module of a single-table document program and the
// base of the master/detail module. On top of TdmBase it gives a new document
// its defaults (values carried over from the previous document, values
// preset by the caller, the user's default values and values computed by
// user-defined field queries), numbers the last key field when asked, builds
// the condition of the current document, sorts the list by a clicked column,
// offers a selection column for multi-row commands, saves with the colour
// refresh, checks the header base-data permission and shows update conflicts.
//
// It also holds the descriptions of calculated user-defined fields
// (TUDFFields), which the document forms fill from the server's definitions.
#pragma once

#include "datamodules/BaseCD.h"

#include <QPointer>

class QWidget;

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zentar {

// ---------------------------------------------------------------- user-defined fields

// A source field of a calculated user-defined field. The form chains its own
// change handler in front of the field's and keeps the field's own here.
struct TUDFRelatedField {
    std::string FieldName;
    QPointer<TField> Field;       // the resolved field, or null
    TFieldNotifyEvent SavedOnChange;
};

class TUDFRelatedFields {
public:
    TUDFRelatedField& Add();
    int Count() const { return static_cast<int>(items_.size()); }
    TUDFRelatedField& Items(int index) { return *items_.at(static_cast<size_t>(index)); }
    const TUDFRelatedField& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
    // The item whose resolved field is `field` (nullptr when none).
    TUDFRelatedField* FindByField(const TField* field);

private:
    std::vector<std::unique_ptr<TUDFRelatedField>> items_;
};

// A calculated user-defined field: the target field and the server query
// (calculation identity) that computes it from its related fields.
struct TUDFField {
    std::string FieldName;
    std::string QueryText;
    TUDFRelatedFields RelatedFields;
};

class TUDFFields {
public:
    TUDFField& Add();
    int Count() const { return static_cast<int>(items_.size()); }
    TUDFField& Items(int index) { return *items_.at(static_cast<size_t>(index)); }
    const TUDFField& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TUDFField>> items_;
};

class TdmSingle : public TdmBase {
    Q_OBJECT
public:
    explicit TdmSingle(QObject* owner = nullptr);
    ~TdmSingle() override;

    static constexpr int kMaxKeyFields = 10;

    // ---- run-time state
    // Exports: asked before each row, as the status window's Cancel is;
    // true stops the export, nothing is saved and no file remains.
    std::function<bool()> ExportCancelled;
    // The folder under which "c_data/<user>" lies; empty: the client path of
    // the client configuration.
    std::string ExportClientPath;
    // The most data rows an export writes; more are announced and left out.
    int ExportRowLimit = 65535;
    // The file the last export saved; empty when it saved none.
    std::string LastExportFile;
    bool AutoKey = false;          // the last key field is numbered automatically
    std::string AutoKeyField;      // its name; empty when AutoKey is off
    int KeyCount = 0;              // items of KeyFields
    // Key values of the current document saved by SaveKeyValues, 1-based.
    std::array<Variant, kMaxKeyFields + 1> KeyValues;
    // Fields whose last saved values are carried into the next new
    // document: the program adds the names; the values are the saved texts,
    // each followed by one space (so that "carried empty" is not "nothing").
    TNamedLines CarryFields;
    // [0..1, 0..n]: row 0 field names, row 1 values set for the next new
    // document; empty when none.
    Variant PresetValues;
    QPointer<TField> SortField;
    std::string DefaultIndexFieldNames;
    QPointer<TField> SelectField;  // "MultiSelected"
    bool ShowSelectColumn = false;

    // ---- virtual operations, in slot order
    virtual void SetAutoKey(bool enabled);
    virtual void ApplyPresetValues();
    virtual void GetAutoKeyField(std::string& name);
    // Spreadsheet exports of the records of a data set into the user's
    // export folder (client path + "c_data/" + user ID), named after the
    // program and the time; the clerk is asked whether to open the file.
    // ExportToFile writes typed cells straight to the file, without formats;
    // ExportToExcel builds the workbook through "Excel.Application", with
    // number formats when asked; ExportToExcelText writes every cell as its
    // display text. False when nothing was saved (empty data set, cancelled,
    // failed - the failure told to the clerk).
    virtual bool ExportToFile(TDataSet* dataSet, QObject* owner);
    // Copies the numbered header key into the lines before a new document is
    // saved (the master/detail module does the work).
    virtual void PropagateKeys();
    virtual bool ExportToExcel(TDataSet* dataSet, QObject* owner, bool useNumberFormats);
    virtual bool ExportToExcelText(TDataSet* dataSet, QObject* owner);
    // Fetches every remaining packet (the status window shows while that
    // takes more than one round), then goes to the first record.
    virtual void FetchAll(TDataSet* dataSet);
    // The decimals DecimalFields gives a field (whole-word match), else `def`.
    virtual int GetDecimalsOrDefault(const std::string& fieldName, int def);
    // The shown text of a combo-mapped field: the item of the owner form's
    // combo box (named by the data set's "ControlType" list for the field,
    // type "CustomEdit") that contains the display text, before its tab.
    virtual void GetComboText(TDataSet* dataSet, QObject* owner, std::string& text, const std::string& displayText,
                              const std::string& fieldName);
    virtual void ApplyLocalCurrency();

    void SetDefaultValues() override;
    void SetKeyFields(const std::string& keys) override;
    bool CanModify() override;
    bool ApplyDataSet(TClientDataSet& dataSet) override;

    // ---- published handlers
    void DataModuleCreate(QObject* sender) override;
    void DataModuleDestroy(QObject* sender) override;
    virtual TReconcileAction cdsMainReconcileError(TClientDataSet& dataSet, EReconcileError& error,
                                                   TUpdateKind updateKind);
    void cdsMainBeforeOpen(TDataSet& dataSet) override;
    void cdsMainAfterScroll(TDataSet& dataSet) override;

    // ---- operations for the forms
    void SaveCarryValues();
    void ClearCarryValues();
    // KeyValues[1..KeyCount] := the texts of the key fields (a missing key
    // field raises).
    void SaveKeyValues();
    // "TABLE.FIELD = value and ..." of the current document; false unless
    // cdsMain is browsing and the condition is not empty.
    bool GetKeyCondition(std::string& condition);
    // Sorts the documents by a column: a new column ascending, the same
    // column again descending, a third time ascending; an empty name goes
    // back to the default order.
    void SortMainBy(const std::string& fieldName);
    void SetShowSelectColumn(bool show);
    // Computes each calculated user-defined field of the collection into
    // dataSet. A value that cannot be assigned shows E "000032" once.
    void FillUDFValues(TDataSet* dataSet, const TUDFFields& udfFields);
    // The colours of the current document (only while the form manages
    // colours and the colour data set is open).
    void RefreshColors();

protected:
    // Reorders a data set for SortMainBy and SortBodyBy. True when the order
    // changed.
    bool ReindexBy(TClientDataSet& dataSet, QPointer<TField>& sortField, std::string& defaultIndexFieldNames,
                   const std::string& fieldName);
    // Moves the cursor away and back (the last record: back and away), so
    // that the grids repaint after a re-sort; it ends where it stood.
    static void NudgeCursor(TDataSet& dataSet);
    // Shows the refusal of a base-data permission: "ALL" with codeAll, a list
    // with codeList; an empty list was reported by CheckBaseLimit itself.
    void ShowDenied(const std::string& codeAll, const std::string& codeList, const std::string& denied);
    // The window long work shows its status window over (the owning form).
    QWidget* StatusOwner() const;
    // The exports' common walk: the records of `head`, or with `lines` the
    // lines of every record of `head` (the header's key fields in front).
    enum class TExportWriter { Formatted, Plain, DisplayText, File };
    bool RunExport(TDataSet* head, TDataSet* lines, TExportWriter writer, QObject* owner);

};

}  // namespace zentar
