// TFDBGrid, the grid of every document form (the browse grid of the header
// table and the line grids), and TDBComboDlg, the edit with a button it uses
// as the in-place editor of a column that opens a dialog.
//
// The grid is a QTableView over a TDataSetModel of its own, bound to the
// cursor (BindCursor): choosing a row moves the data set, the data set
// moving moves the current row. On top of an ordinary grid it has:
// - zebra rows by record number (OddRecColor, EvenRecColor) and the current
//   record's row in FocusRecColor, colours kept the original's way (TColor)
//   and converted by ColorFromBGR; OnCalcCellColors may still change any cell;
// - ruled empty rows below the last record whose stripes continue those of
//   the records (GrawGridInBlank);
// - a click in that empty area appends a record (editing and AllowInsert on,
//   the data set modifiable); a second click there while the new record is
//   untouched only changes the selected column; Down on the last record
//   does the same, Escape outside an editor cancels the record's changes;
// - check-box cells for a field with a checked and an unchecked value, in-place
//   editors from the model's edit text or a column's own editor widget;
// - title buttons with a sort image, Enter moving to the next column, and a
//   list of rows selected for batch work.
// A text the field refuses (its handler raises; the error has been shown)
// keeps the in-place editor open with the text, as the data-aware edits do;
// Escape drops it.
// Painting never moves the cursor: cells are read by row (TDataSet::ReadRow).
#pragma once

#include "controls/Colors.h"
#include "controls/CurrencyStyle.h"
#include "controls/DataSetModel.h"
#include "platform/data/DB.h"

#include <QLineEdit>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QToolButton;

namespace zentar {

class TFDBGrid;

namespace fdbgrid {
Q_NAMESPACE
// How a column's cells are edited.
enum TControlType { ctDefault, ctCheckBox, ctCustomEdit };
Q_ENUM_NS(TControlType)
}  // namespace fdbgrid

using fdbgrid::TControlType;
using fdbgrid::ctDefault;
using fdbgrid::ctCheckBox;
using fdbgrid::ctCustomEdit;

// The row colours of a grid. A setter given a new value stores it and has the
// grid laid out and painted again; an equal value does nothing.
class TFDBGridColors {
public:
    explicit TFDBGridColors(TFDBGrid* grid) : grid_(grid) {}

    TColor OddRecColor() const { return odd_; }
    TColor EvenRecColor() const { return even_; }
    TColor FocusRecColor() const { return focus_; }
    void SetOddRecColor(TColor color) { Set(odd_, color); }
    void SetEvenRecColor(TColor color) { Set(even_, color); }
    void SetFocusRecColor(TColor color) { Set(focus_, color); }

    // The stripe of a record number (1-based): odd or even colour.
    TColor RecordColor(int recNo) const { return recNo % 2 == 0 ? even_ : odd_; }

private:
    void Set(TColor& slot, TColor color);

    TFDBGrid* grid_;
    TColor odd_ = kOddRecColor;
    TColor even_ = kEvenRecColor;
    TColor focus_ = kFocusRecColor;
};

// An edit with a button at its right. The button, or F2 in the edit, raises
// OnCustomDlg (and the signal CustomDlg): the form opens its dialog and
// writes the chosen value into the edit or the field.
class TDBComboDlg : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool ShowButton READ ShowButton WRITE SetShowButton)

public:
    explicit TDBComboDlg(QWidget* parent = nullptr);
    ~TDBComboDlg() override;

    QToolButton* Button() const { return button_; }
    bool ShowButton() const { return showButton_; }
    void SetShowButton(bool on);

    // Raises the custom-dialog event (the button's click, F2).
    void DoCustomDlg();
    std::function<void(TDBComboDlg* sender)> OnCustomDlg;

signals:
    void CustomDlg();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceButton();

    QToolButton* button_ = nullptr;
    bool showButton_ = true;
};

class TFDBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(zentar::TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(bool GrawGridInBlank READ GrawGridInBlank WRITE SetGrawGridInBlank)
    Q_PROPERTY(bool Editing READ Editing WRITE SetEditing)
    Q_PROPERTY(bool AllowInsert READ AllowInsert WRITE SetAllowInsert)
    Q_PROPERTY(bool RowSelect READ RowSelect WRITE SetRowSelect)
    Q_PROPERTY(bool Indicator READ Indicator WRITE SetIndicator)
    Q_PROPERTY(bool RowLines READ RowLines WRITE SetRowLines)
    Q_PROPERTY(bool ColLines READ ColLines WRITE SetColLines)
    Q_PROPERTY(bool TitleButtons READ TitleButtons WRITE SetTitleButtons)
    Q_PROPERTY(bool EnterMovesToNextColumn READ EnterMovesToNextColumn WRITE SetEnterMovesToNextColumn)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(zentar::TCurrencyStyle* CHNCurrencyFields READ CHNCurrencyFields CONSTANT)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    explicit TFDBGrid(QWidget* parent = nullptr);
    ~TFDBGrid() override;

    // ---- data
    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const;
    TDataSet* DataSet() const;
    TDataSetModel* DataModel() const { return model_; }
    TField* FieldOfColumn(int column) const;
    int ColumnOfField(const std::string& fieldName) const;  // -1 when not shown

    // ---- colours and look
    TFDBGridColors& GridColors() { return colors_; }
    const TFDBGridColors& GridColors() const { return colors_; }
    bool GrawGridInBlank() const { return grawGridInBlank_; }
    void SetGrawGridInBlank(bool on);
    // The background of a data row as painted before OnCalcCellColors (the
    // focus colour for the current row, else the stripe of its record number).
    QColor RowColor(int row) const;
    // The stripe of the n-th empty row below the last record (0 = first).
    QColor BlankRowColor(int n) const;
    // The ledger-style painter of the money columns (off until its _Enabled
    // is set); owned by the grid.
    TCurrencyStyle* CHNCurrencyFields() const { return currency_; }
    // The rectangle of a cell inside the grid's rules (the right and bottom
    // lines excluded), where the ledger painter draws.
    QRect LedgerRect(const QRect& cell) const;

    // ---- options (the original's dgXxx flags)
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    bool Editing() const { return editing_; }
    void SetEditing(bool on);
    bool AllowInsert() const { return allowInsert_; }
    void SetAllowInsert(bool on) { allowInsert_ = on; }
    bool RowSelect() const { return rowSelect_; }
    void SetRowSelect(bool on);
    bool Indicator() const { return indicator_; }
    void SetIndicator(bool on);
    bool RowLines() const { return rowLines_; }
    void SetRowLines(bool on);
    bool ColLines() const { return colLines_; }
    void SetColLines(bool on);
    bool TitleButtons() const { return titleButtons_; }
    void SetTitleButtons(bool on);
    bool EnterMovesToNextColumn() const { return enterMovesToNextColumn_; }
    void SetEnterMovesToNextColumn(bool on) { enterMovesToNextColumn_ = on; }
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool on);

    // ---- columns
    // The field of the current column (null when none).
    TField* SelectedField() const;
    // Makes the field's column current; false when it is not shown.
    bool SetSelectedField(const std::string& fieldName);
    int SelectedColumn() const;
    void SetSelectedColumn(int column);
    // Cells of the field show a check box: checked when the field's text is
    // `checked` (case ignored), a click or Space writes the other value.
    void SetCheckBoxField(const std::string& fieldName, const std::string& checked, const std::string& unchecked);
    // The column of the field is edited with `editor`: shown in the cell
    // while editing, then put back hidden under the parent it had here. The
    // grid never destroys it; null goes back to the ordinary editor.
    void SetCustomEditor(const std::string& fieldName, QWidget* editor);
    QWidget* CustomEditor(const std::string& fieldName) const;
    TControlType ControlTypeOf(const std::string& fieldName) const;
    // The checked / unchecked values of a check-box field.
    bool CheckBoxValues(const std::string& fieldName, std::string& checked, std::string& unchecked) const;
    // Whether the current record's text of a check-box field is its checked value.
    bool IsChecked(int row, TField* field) const;
    // Writes the other value of a check-box cell (editing rules apply).
    bool ToggleCheckBox(int row, int column);

    // ---- rows selected for batch work (MultiSelect)
    std::vector<TBookmark> SelectedRows() const { return selected_; }
    int SelectedCount() const { return static_cast<int>(selected_.size()); }
    bool IsRowSelected(int row) const;
    void ToggleRowSelected(int row);
    void SelectAllRows();
    void ClearSelectedRows();

    // ---- actions
    // Appends a record as the click below the last row (or Down on the last
    // record) does: an untouched new record at the end stays (the column
    // changes), one elsewhere is cancelled first; editing, AllowInsert and a
    // modifiable data set are required. True when a record was appended or
    // the untouched one kept.
    bool AppendByClick(int column);
    // Moves to the next visible column, from the last one to the first
    // column of the next row.
    void MoveToNextColumn();
    // The grid's in-place editor, when one is open.
    QWidget* InplaceEditor() const;

    // ---- geometry published by name
    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    void SetWidth(int v) { resize(v, height()); }
    void SetHeight(int v) { resize(width(), v); }

    // ---- hooks
    std::function<void(TField* field, int row, bool isCurrent, QColor& background, QColor& foreground, QFont& font)>
        OnCalcCellColors;
    std::function<void(TField* field, QColor& background, QFont& font)> OnCalcTitleAttributes;
    // -1 no image, 0 ascending, 1 descending.
    std::function<int(TField* field)> OnCalcTitleImage;
    std::function<void(TField* field)> OnTitleButtonClick;
    std::function<void()> OnColEnter;

    // Lays out and repaints (after a colour or option change).
    void LayoutChanged();

signals:
    void TitleButtonClicked(int column);
    void ColEnter();
    void SelectedRowsChanged();
    // The look changed (a colour, GrawGridInBlank, the rules): laid out and
    // painted again.
    void LookChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class TFDBGridDelegate;
    friend class TFDBGridHeader;
    friend class TFDBGridIndicator;
    struct CheckBoxField {
        std::string checked;
        std::string unchecked;
    };

    void UpdateEditTriggers();
    void SizeNewColumns();
    void ColumnResized(int column, int width);
    void TitleClicked(int column);
    // The bottom of the last data row in viewport coordinates (0 when none).
    int DataBottom() const;
    int ColumnsRight() const;
    void PaintBlankRows(QPainter& painter, const QRect& clip);
    void PaintRules(QPainter& painter, const QRect& cell) const;
    // Whether the open in-place editor holds text the clerk typed.
    bool EditorModified() const;
    bool CellEditable(const QModelIndex& index) const;
    QString KeyOf(const std::string& fieldName) const;

    TDataSetModel* model_ = nullptr;
    TFDBGridColors colors_;
    TCurrencyStyle* currency_ = nullptr;
    bool grawGridInBlank_ = true;
    bool readOnly_ = false;
    bool editing_ = true;
    bool allowInsert_ = true;
    bool rowSelect_ = false;
    bool indicator_ = true;
    bool rowLines_ = true;
    bool colLines_ = true;
    bool titleButtons_ = false;
    bool enterMovesToNextColumn_ = false;
    bool multiSelect_ = false;
    std::map<QString, CheckBoxField> checkBoxes_;          // by upper-case field name
    // A column's own editor and the widget it lives in while not editing.
    struct CustomEdit {
        QPointer<QWidget> editor;
        QPointer<QWidget> home;
    };
    bool PutAway(QWidget* editor);

    std::map<QString, CustomEdit> customEditors_;  // by upper-case field name
    std::vector<TBookmark> selected_;
    std::map<QString, int> columnWidths_;  // by upper-case field name
    bool applyingWidths_ = false;
    int lastColumn_ = -1;
    QPointer<QWidget> refusedEditor_;  // its text was refused: it stays open
    QPointer<QWidget> heldEditor_;     // shows what was typed, not the field
};

}  // namespace zentar
