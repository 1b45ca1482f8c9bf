// TQBEForm: the query dialog of the document programs. The clerk states
// conditions in a grid of rows (field, operator, value, connective) or, on the
// advanced page, as condition lines built from a field, an operator and a
// value; optionally conditions on the document's lines; a sort order and a
// row limit. The dialog turns them into the condition and order texts of the
// header query through the builder (query/QBECondition.h); a value the
// builder refuses keeps the dialog open with its message.
#pragma once

#include "forms/QVForm.h"
#include "query/QBECondition.h"
#include "query/QBEFields.h"
#include "query/QBEScheme.h"

#include <functional>
#include <memory>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace zentar {

class TDataSet;

class TQBEForm : public TQVForm {
    Q_OBJECT
public:
    explicit TQBEForm(QWidget* owner = nullptr);
    ~TQBEForm() override;

    // ---- components
    QTabWidget* ExtPageControl1;
    QWidget* TabSheet1;
    QTableWidget* sg1;
    QWidget* TabSheet2;
    QPlainTextEdit* Memo1;
    QComboBox* cboField;
    QComboBox* CbOperator;
    QLineEdit* cboValue;
    QRadioButton* rbAnd;
    QRadioButton* rbOr;
    QPushButton* BbAssign;
    QPushButton* BBClear;
    QLabel* lblSort;
    QListWidget* ListBox1;
    QListWidget* ListBox2;
    QPushButton* btnAddSort;
    QPushButton* btnRemoveSort;
    QCheckBox* chkBody;
    QLabel* lblHint;
    QWidget* TabSheet3;
    QPlainTextEdit* Memo2;
    QComboBox* cboField2;
    QComboBox* CbOperator2;
    QLineEdit* cboValue2;
    QRadioButton* rbAnd2;
    QRadioButton* rbOr2;
    QPushButton* BbAssign2;
    QPushButton* BBClear2;
    QFrame* Panel2;
    QLabel* lblTopRow;
    QComboBox* cbTopRow;
    QFrame* Panel1;
    QPushButton* BBOK;
    QPushButton* BBCancel;

    // ---- context from the document form
    // `sqlType` is the form's dialect (0 hides nothing; anything else hides
    // the row limit, which the server does not take then).
    void SetQueryContext(TDataSet* dataSet, const std::string& table, int sqlType, const std::string& selectList,
                         const std::string& keyFields, const TQBEFieldHints& hints, const TQBEDateRules& rules,
                         const std::string& dbName = std::string());
    void SetBodyContext(TDataSet* dataSet, const std::string& table, const std::string& join,
                        const std::string& selectList, const std::vector<std::string>& keys,
                        const std::vector<std::string>& lineKeys);
    void SetTopRows(int rows);
    int GetTopRows() const;

    // Shows the dialog; false when the clerk cancels.
    bool Execute(std::string& condition, std::string& order);
    // Builds the condition and order from what the dialog holds; false (with
    // the refusal shown) when a value cannot be read.
    bool BuildCondition(std::string& condition, std::string& order);
    const std::string& GetCondition() const { return condition_; }
    const std::string& BuiltOrder() const { return order_; }

    // The grid's rows as the builder reads them (operator codes).
    std::vector<TQBERow> GridRows() const;
    // Sets one grid row by field label, operator code, value and connective;
    // rows are added as needed.
    void SetGridRow(int row, const std::string& label, const std::string& op, const std::string& value,
                    const std::string& connective = "AND");
    const std::vector<TQBEField>& GridFields() const { return gridFields_; }

    // The grid's cell at a row and column (the editor of the cell); null
    // outside the grid.
    QWidget* GridCell(int row, int column) const;
    // Checks the value cell of a row as leaving it does: a date or
    // year-month that cannot be one shows its message and keeps the cell, a
    // number cell that is not a number is cleared. False when refused.
    bool CheckGridValue(int row);
    // Ctrl+Delete: removes the row; the only row is emptied instead.
    void DeleteGridRow(int row);

    // The dialog's message text by line (value missing, invalid date, ...).
    std::string MessageLine(int line) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    void FormCreate(QObject* sender) override;
    void FormShow(QObject* sender) override;
    void ApplyLanguage(QObject* target) override;

    void BbAssignClick(bool lines);
    void OKClick();

    // ---- saved schemes (the left panel)
    QFrame* pnlCondition = nullptr;
    QLabel* lblCondition = nullptr;
    QToolButton* btnInsert = nullptr;
    QToolButton* btnOpen = nullptr;
    QToolButton* btnDelete = nullptr;
    QToolButton* btnView = nullptr;
    QTreeWidget* lstCondition = nullptr;
    QMenu* pmView = nullptr;
    QAction* ViewIcon = nullptr;
    QAction* ViewSmallIcon = nullptr;
    QAction* ViewList = nullptr;
    QAction* ViewReport = nullptr;

    // Where the schemes live (the document form gives the server's); the
    // dialog owns it.
    void SetSchemeStore(std::unique_ptr<TSchemeStore> store);
    TSchemeStore* SchemeStore() const { return schemes_.get(); }
    // Runs after a scheme was saved, renamed or deleted (the document form
    // refills its scheme menu).
    std::function<void()> OnSchemesChanged;

    // Refills the list; server errors pass on.
    void LoadSchemeList();
    const std::vector<TSchemeEntry>& SchemeEntries() const { return schemeEntries_; }
    // The dialog's state as a scheme keeps it.
    TSchemeState SchemeState() const;
    // Stores the state under the name; false (with the reason in
    // LastSchemeError) when it cannot be stored.
    bool SaveScheme(const std::string& name, bool replace);
    // Puts a stored scheme into the dialog; false when it cannot be read or
    // names what this program does not offer.
    bool ApplyScheme(int page, const std::string& text);
    // Opens the scheme of that name; false when there is none or it cannot
    // be read.
    bool OpenScheme(const std::string& name);
    // Renames a listed scheme after the checks; false when refused.
    bool RenameScheme(QTreeWidgetItem* item, const std::string& newName);
    const std::string& LastSchemeError() const { return schemeError_; }
    int ViewStyle() const { return viewStyle_; }
    void SetViewStyle(int style);

    void btnInsertClick();
    void btnOpenClick();
    void btnDeleteClick();
    void btnViewClick();

private:
    void BuildOperatorLists();
    void AddGridRow();
    void GridFieldChanged(int row);
    // The grid's editing aids: keys and focus on its cells.
    void SetUpGridAids();
    void WatchGridCell(QWidget* cell);
    QWidget* MakeValueEditor(const TQBEField* field);
    bool GridKey(QWidget* cell, int row, int column, QKeyEvent* key);
    void GridCellLeft(QWidget* cell);
    int GridRowOf(const QObject* cell, int* column = nullptr) const;
    bool CanAppendGridRow() const;
    int PruneGridRows(int keep);
    void GoToGridCell(int row, int column);
    void PrepareGridRow(int row);
    std::string GridValue(int row) const;
    void FillBuilderFields();
    std::string OperatorDisplay(const std::string& code) const;
    std::string OperatorCode(const std::string& display) const;
    void ShowRefusal(const EQBEValue& e);
    void CreateSchemePanel();
    void ApplySchemeLanguage();
    void ShowSchemeError(int line, const std::string& detail);
    std::string OperatorCodeOfScheme(const std::string& display) const;

    TDataSet* dataSet_ = nullptr;
    std::string table_, selectList_, keyFields_, dbName_;
    int sqlType_ = 0;
    TQBEDateRules rules_;
    TQBEFieldHints hints_;
    std::vector<TQBEField> gridFields_;
    std::vector<TQBEBuilderField> builderFields_;
    TDataSet* bodySet_ = nullptr;
    TQBELineContext lines_;
    std::string bodySelect_;
    std::vector<TQBEBuilderField> bodyFields_;
    std::vector<std::pair<std::string, std::string>> operators_;  // display, code
    std::vector<std::string> messages_;
    std::string condition_, order_;
    std::unique_ptr<TSchemeStore> schemes_;
    std::vector<TSchemeEntry> schemeEntries_;
    std::string schemeError_;
    int schemeErrorLine_ = 0;
    bool renaming_ = false;
    int viewStyle_ = 3;
    bool checkingCell_ = false;
};

}  // namespace zentar
