// TdmDouble: the data module of a document made of a header and its lines.
// The lines live in cdsBody1, nested in the header data set (cdsMain's
// data-set field), so the server sends them inside each header packet and
// takes header and lines back in one update packet. This module adds the
// line rules: the line key and its sequence number, copying the header key
// into the lines, defaults of a new line, duplicate detection through a
// cloned cursor, sorting the lines by a column, the line base-data
// permissions, the record counters of the form's status bar, and the display
// of line update conflicts.
#pragma once

#include "datamodules/SingleCD.h"

#include <memory>
#include <string>

namespace zentar {

// A line whose header key could not be copied in before a save: the save
// must not go on (the line would reach the server with a placeholder key).
// The user has been told which line; like every abandoned operation it is a
// silent abort for the exception guard.
class ELineKeyNotSet : public EAbort {
public:
    ELineKeyNotSet(std::string text, int lineNumber) : text_(std::move(text)), line_(lineNumber) {}
    // 1-based position of the line among the document's lines.
    int LineNumber() const { return line_; }
    // What the user was shown.
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    int line_;
};

class TdmDouble : public TdmSingle {
    Q_OBJECT
public:
    explicit TdmDouble(QObject* owner = nullptr);
    ~TdmDouble() override;

    // What a line key field holds while the new document has no key yet
    // (cut to the field's size when assigned).
    static constexpr const char* kPlaceholderKey = "~~~~~~~~~~~~~~~~~~~~";
    // Key propagation over more lines than this shows the status window.
    static constexpr int kStatusLineThreshold = 200;

    // ---- components
    TClientDataSet* cdsBody1 = nullptr;
    TDataSource* dsBody1 = nullptr;
    // Colour rows of the lines: not part of this build (always closed).
    TClientDataSet* cdsBodyColor = nullptr;
    TDataSource* dsBodyColor = nullptr;
    // A second cursor on the lines, for sequence numbers and duplicate
    // checks; the module owns it (it is no component of the module, so the
    // walks over the module's data sets never meet it).
    TClientDataSet* CloneSet() const { return cloneSet_.get(); }

    // ---- run-time state
    std::string BodyKeyFields;      // "D11_KEY": the header key first, the line's own last
    std::string BodyTableName;      // "D11_TABLE"
    bool BodyAutoKey = false;       // the last line key field is a sequence number
    std::string BodyAutoKeyField;
    // "HEADFIELD->LINEFIELD" pairs separated by ",": header values copied
    // into each new line.
    std::string HeadToBodyFields;
    QPointer<TField> BodySortField;
    bool TouchMainOnBodyChange = true;
    // The design order of the lines: "IndexName=" + name, "IndexFieldNames="
    // + names, or empty.
    std::string DesignBodyIndex;
    std::string DefaultBodyIndexFieldNames;
    // The header's nested field cdsBody1 shows when the program bound none
    // ("qryBody" for the restricted-sale goods; empty: the first one).
    std::string BodyDataSetFieldName;

    // ---- virtual operations, in slot order
    virtual void SetBodyDefaultValues();
    virtual void TouchMain();
    virtual bool RestoreBodyIndex();

    void GetAutoKeyField(std::string& name) override;
    void PropagateKeys() override;
    bool CanModify() override;
    bool LoadTableDefinitions() override;
    void ShowManageFields(bool show) override;

    // ---- dynamic hooks
    virtual void BeforeBodyPost();
    // True refuses the post of the current line.
    virtual bool CheckBodyRecord();
    // The next sequence number of a field over the data set's records: the
    // highest number + 1, zero-padded to the field's size.
    virtual void GetNextSequence(TDataSet& dataSet, const std::string& fieldName, std::string& value);

    // ---- published handlers
    void DataModuleCreate(QObject* sender) override;
    void DataModuleDestroy(QObject* sender) override;
    void cdsMainNewRecord(TDataSet& dataSet) override;
    void cdsMainAfterScroll(TDataSet& dataSet) override;
    virtual void cdsMainAfterPost(TDataSet& dataSet);
    virtual void cdsBody1AfterOpen(TDataSet& dataSet);
    virtual void cdsBody1AfterEdit(TDataSet& dataSet);
    virtual void cdsBody1BeforePost(TDataSet& dataSet);
    virtual void cdsBody1AfterPost(TDataSet& dataSet);
    virtual void cdsBody1AfterDelete(TDataSet& dataSet);
    virtual void cdsBody1AfterScroll(TDataSet& dataSet);
    virtual void cdsBody1NewRecord(TDataSet& dataSet);
    virtual TReconcileAction cdsBody1ReconcileError(TClientDataSet& dataSet, EReconcileError& error,
                                                    TUpdateKind updateKind);
    virtual void dsBody1DataChange(TDataSource& source, TField* field);

    // ---- operations
    void SetBodyKeyFields(const std::string& keys);
    void SetBodyAutoKey(bool enabled);
    // True when another line (not the current one) has the same values in
    // the fields (names joined by "+"; default the field's own).
    bool IsDuplicateBodyKey(TField& field, const std::string& fieldNames = {});
    bool RecloneBody();
    void SortBodyBy(const std::string& fieldName);
    void CopyKeysFromHead();
    void PlaceholderKeys();
    void CopyHeadFields();
    void FillFromLastLine();
    // Exports of the lines of every queried document, each line after the
    // key fields of its header, as ExportToExcel and ExportToFile do.
    bool ExportLinesToExcel(TDataSet* head, TDataSet* lines, bool useNumberFormats, QObject* owner);
    bool ExportLinesToFile(TDataSet* head, TDataSet* lines, QObject* owner);

private:
    void ShowCounters(bool header);
    // The record counter "n/m", "0/0" when either is 0, for the screen.
    std::string Counter(int recNo, int count) const;
    // The text naming a line in messages: its number and key values.
    std::string LineName(int lineNumber);
    std::unique_ptr<TClientDataSet> cloneSet_;
};

}  // namespace zentar
