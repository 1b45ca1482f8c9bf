// TfrmCopy: the two-page wizard that copies a document. On the first page
// the clerk types the key of the document to copy; the program form reads
// that document and starts a new one. On the second page the clerk types the
// key of the new document straight into the program form's data source (the
// edits there are bound to its key fields, with the form's lookups on F2 and
// on their buttons).
//
// The dialog lives below the document forms: it knows its owner only as a
// program form (IProgramForm) and reaches the document through the reader
// the form hands it, never through the form's class.
//
//   TCopySourceReader reader{read, cancel};
//   Variant head, lines, extras;
//   if (RunCopyDialog(form, cdsMain, dsMain, false, head, lines, extras, "TJ001", reader)) ...
#pragma once

#include "forms/QVForm.h"
#include "platform/Variant.h"

#include <functional>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zentar {

class IProgramForm;
class TCodeConverter;
class TDataSet;
class TDataSource;
class TExtPageControl;
class TF2Button;
class TQvDBEdit;

// What the program form does for the dialog.
struct TCopySourceReader {
    // Reads the document with these key values (in key-field order, as the
    // data set stores them) and starts the new document in the data set:
    // fills the header values, the line values (one array per line) and
    // the lines' extra values. False when it cannot; it has told the clerk
    // why, and the dialog stays on the source page.
    std::function<bool(const std::vector<std::string>& keys, Variant& headValues, Variant& lineValues,
                       Variant& lineExtras)>
        Read;
    // Drops the document Read started: the clerk cancelled on the
    // destination page. Nothing half-made stays in the data set.
    std::function<void()> Cancel;
};

class TfrmCopy : public TQVForm {
    Q_OBJECT
public:
    // The owner must be a program form (or sit inside one); otherwise the
    // dialog is refused with an exception.
    explicit TfrmCopy(QWidget* owner);
    ~TfrmCopy() override;

    static constexpr int kMaxKeys = 8;

    // ---- components (objectName = member name)
    TExtPageControl* PageControl1 = nullptr;  // tabs hidden
    QWidget* tbsSource = nullptr;
    QWidget* tbsDest = nullptr;
    QGroupBox* GroupBox1 = nullptr;  // "来源"
    QGroupBox* GroupBox2 = nullptr;  // "目的"
    QLabel* lblSource[kMaxKeys] = {};
    QLineEdit* edSource[kMaxKeys] = {};
    QLabel* lblDest[kMaxKeys] = {};
    TQvDBEdit* edDest[kMaxKeys] = {};
    TF2Button* btnDest[kMaxKeys] = {};
    QWidget* Panel1 = nullptr;
    QPushButton* BBPrior = nullptr;   // no handler
    QPushButton* BBOK = nullptr;      // next, then OK on the destination page
    QPushButton* BBCancel = nullptr;  // modal result Cancel

    // ---- fields
    bool AllowEmpty = false;
    std::vector<std::string> SourceKeys;
    std::vector<std::string> DestKeys;
    Variant HeadValues;
    Variant LineValues;
    Variant LineExtras;
    TCopySourceReader Reader;

    IProgramForm* Program() const { return program_; }

    // Shows one row per key field (at most eight) bound to the data source.
    // False when the data set lacks a key field: the clerk has been told
    // ("Error happend in QvCopy") and the dialog must not be shown.
    bool SetupCopyRows(TDataSet* dataSet, TDataSource* dataSource, const std::string& keyFields);
    // The rows in use (visible source and destination edits).
    int RowCount() const { return rows_; }
    // Next on the source page: the keys checked, the source read, on to the
    // destination page.
    void BBOKClick();
    // The keys of both pages, checked unless empty ones are allowed; false
    // keeps the dialog open.
    bool CollectKeys();
    // Whether the reader started a document (the source page was left).
    bool SourceRead() const { return sourceRead_; }

    void FormCreate(QObject* sender) override;
    bool CloseQuery() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildComponents();
    // The caption of the row's destination label followed by the "may not
    // be empty" text, in an error box; the edit gets the focus.
    void RefuseEmpty(int row, QWidget* focus);
    // The keys of the dialog: true when the key was used up.
    bool PreviewKey(QWidget* control, int key);
    std::string FromScreen(const QString& text) const;

    IProgramForm* program_ = nullptr;
    int rows_ = 0;
    bool sourceRead_ = false;
};

// Runs the copy dialog for the program form `owner` on a data set and its
// data source with the comma-separated key fields. The dialog takes the
// program form's converter (`converter`, or the form's own when null). True
// when the clerk finished with OK: the three values of the reader are
// handed out. After a cancel on the destination page the reader's Cancel
// has dropped the started document. The dialog is freed in every case.
bool RunCopyDialog(QWidget* owner, TDataSet* dataSet, TDataSource* dataSource, bool allowEmpty, Variant& headValues,
                   Variant& lineValues, Variant& lineExtras, const std::string& keyFields,
                   const TCopySourceReader& reader, TCodeConverter* converter = nullptr);

}  // namespace zentar
