// TfrmBase: the document form. On top of the program root form it owns the
// editing state (browse, edit, insert), the standard commands of every
// document program (add, query, edit, delete, print, first, prior, next,
// last, exit, view item document, save view, tool bar, management fields,
// quick find) with the rules that enable them from the state, the user's
// rights and what the host allows for this opening, the required-field check,
// the guarded fields, and the close rule that asks before unsaved work is
// lost. It never touches a table itself: every read and write goes through
// the program's data module (TdmBase family) and its cdsMain; every message
// is shown by kind and code through the broker.
//
// Layout (top to bottom): MainMenu, ToolBar1, the client area (ClientArea,
// where the subclasses put their pages) and the status bar Status with five
// panels.
#pragma once

#include "forms/RadicalCF.h"
#include "settings/UserDefine.h"

#include <QIcon>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace zentar {

class TClientDataSet;
class TDataSet;
class TField;
class TMT_Doc;
class TQBEForm;
class TQvUserIntl;
class TdmBase;
class TfrmSearchDlg;
class TqvSearchDialog;

// The status-bar codes of the form states (StateChanged).
constexpr int kStateCodeBrowse = 1;
constexpr int kStateCodeEdit = 2;
constexpr int kStateCodeInsert = 3;

// Component, data set and field names compare trimmed and without regard to case.
bool SameName(const std::string& a, const std::string& b);

// One entry of a field list by data set: "cdsMain:F1,F2".
struct TFieldListEntry {
    std::string DataSetName;
    std::vector<std::string> Fields;
};
// The entries of "cdsMain:F1,F2;cdsBody1:F3" (spaces around names dropped,
// empty names skipped; an entry without ":" names a data set without fields).
std::vector<TFieldListEntry> ParseFieldLists(const std::string& fieldLists);
// Merges one or more entries into field lists: fields of a data set that
// already has an entry are appended to it unless present as a whole item;
// other entries are appended. The result has no trailing ";".
std::string MergeFieldLists(const std::string& fieldLists, const std::string& addition);

class TfrmBase : public TfrmRadical, public IUserSettingsOwner {
    Q_OBJECT
public:
    explicit TfrmBase(QWidget* owner = nullptr);
    ~TfrmBase() override;

    // ---- components (objectName = member name)
    QMenuBar* MainMenu = nullptr;
    QMenu* MenuItem1 = nullptr;   // "资料(&D)"
    QAction* miAdd = nullptr;     // F5
    QAction* miQuery = nullptr;   // F6
    QAction* miEdit = nullptr;    // F7
    QAction* miDelete = nullptr;  // F8
    QAction* miViewItem = nullptr;  // F10, hidden until an item field is known
    QAction* N1 = nullptr;          // separator
    QAction* miFirst = nullptr;     // Ctrl+H
    QAction* miPrior = nullptr;
    QAction* miNext = nullptr;
    QAction* miLast = nullptr;  // Ctrl+E
    QAction* N2 = nullptr;      // separator
    QAction* NG = nullptr;      // save view
    QMenu* MenuItem11 = nullptr;  // "功能(&F)"
    QAction* miToolBar = nullptr;  // Ctrl+S, checked
    QAction* miManager = nullptr;  // Ctrl+M
    QAction* N3 = nullptr;         // separator
    QAction* mnSearch = nullptr;   // Ctrl+F
    QMenu* MenuItem16 = nullptr;   // "退出(&X)"
    QAction* miExit = nullptr;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* btnAdd = nullptr;
    QToolButton* btnQuery = nullptr;
    QToolButton* btnEdit = nullptr;
    QToolButton* btnDelete = nullptr;
    QToolButton* btnPrint = nullptr;
    QAction* ToolButton5 = nullptr;  // separator
    QToolButton* btnFirst = nullptr;
    QToolButton* btnPrior = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnLast = nullptr;
    QToolButton* btnReFresh = nullptr;
    QAction* ToolButton6 = nullptr;  // separator; run-time buttons go behind it

    QWidget* ClientArea = nullptr;
    QStatusBar* Status = nullptr;
    TqvSearchDialog* qvSearchDialog1 = nullptr;  // quick find (mnSearch)
    TQvUserIntl* QvUserIntl1 = nullptr;          // its texts
    QLabel* StatusPanel0 = nullptr;  // state text
    QLabel* StatusPanel1 = nullptr;  // free text
    QLabel* StatusPanel2 = nullptr;  // "单据笔数"
    QLabel* StatusPanel3 = nullptr;  // record position
    QLabel* StatusPanel4 = nullptr;  // server
    QLabel* StatusPanel(int index) const;

    // Toolbar images 0..11 (add, query, edit, delete, print, first, prior,
    // next, last, refresh, OK, cancel) from the glyph registry.
    static QIcon ToolBarImage(int index);

    // ---- fields
    TFormState FormState = fmBrowse;  // changed only through SetFormState
    std::string RequiredSpec;
    std::string RightFields1;
    std::string RightFields2;
    std::string ParamFields1;
    std::string ParamFields2;
    std::string ItemFieldSpec;
    bool CloseAfterSave = false;
    bool UseItemMaster = false;
    bool LastSaveFailed = false;
    std::unique_ptr<TMT_Doc> UserSettings;
    bool FocusPageOne = true;
    bool KeepOnAdd = true;
    // The condition and order of the last query of cdsMain (read through
    // LastWhere() / LastOrder()).
    std::string FLastWhere;
    std::string FLastOrder;
    TQBEForm* QBEForm = nullptr;
    bool CanAdd = false;
    bool CanQuery = false;
    bool CanEdit = false;
    bool CanDelete = false;
    bool CanConfirm = false;
    bool CanUnconfirm = false;
    bool CanPrint = false;
    bool CanSend = false;
    bool CanInvalidate = false;
    bool PreviewMode = false;

    // The data module as a document module (nullptr when none or another kind).
    TdmBase* BaseModule() const;

    // ---- overrides of the root form
    void F2Pressed(int& key, QWidget* control) override;
    void F3Pressed(int& key, QWidget* control) override;
    void F4Pressed(int& key, QWidget* control) override;
    void F11Pressed(int& key, QWidget* control) override;
    // The language files set the buttons' captions; their hints follow.
    void ApplyLanguage(QObject* target) override;
    void InitOnShow() override;
    void InitControls() override;
    void InitData() override;
    void InitSettings() override;
    void LoadRequiredFields() override;
    void UpdateCommands() override;

    // ---- virtual operations (in slot order)
    virtual bool DoAdd(bool fresh);
    virtual bool DoEdit();
    virtual bool DoDelete(bool ask);
    virtual bool DoQuery();
    virtual bool DoPrint();
    virtual bool DoSave() = 0;
    virtual bool DoCancel(bool ask);
    virtual bool DoExit();
    virtual bool DoViewItemDocument();
    virtual void LoadRights();
    virtual void ApplyQBECondition();
    virtual bool KeepFailedEdits();
    bool CheckRequired(TDataSet& dataSet) override;
    virtual void StateChanged(int code);
    void RecordMoved(TDataSet& dataSet) override;
    virtual void SaveGridViews();
    virtual void LoadGridViews();
    virtual void AfterLoadViews();
    virtual void AdjustWhere(const std::string& where, std::string& result);
    bool ApplyColorCondition(const std::string& where, const std::string& order) override;
    bool ApplyColorKeyCondition() override;
    virtual void ColorConditionApplied();

    // The one road by which the form (re)opens a data set (a client data set
    // of the data module) with a condition ("All": no condition). Failures are
    // logged by the reopening routine and raised; the data set stays closed.
    virtual void OpenWithCondition(TDataSet* dataSet, const std::string& where, const std::string& order);
    std::string GetHelpTopic(const std::string& prefix) override;

    // ---- operations for subclasses and the program
    void SetFormState(TFormState state);
    // Merges "DataSet:F1,F2" into RequiredSpec.
    void AddRequired(const std::string& fieldLists);
    // mode "ReadOnly" or "Disabled".
    void ApplyFieldGuard(const std::string& fieldLists, const std::string& mode);
    TMT_Doc* GetUserSettings();
    // A boolean of the user's input settings on the server ("True" in any
    // case is true); the default when missing or on any failure.
    bool ReadInputSetting(const std::string& section, const std::string& key, bool defaultValue) override;
    // The money decimals of the local currency ("SYS003") as the data module
    // shows them; -1 without a data module or a local currency.
    int LocalMoneyDecimals() override;
    bool CheckRequiredSpec(TDataSet& dataSet, const std::string& fieldLists);
    // Gives the field's control the focus, activating the pages it sits on.
    void FocusField(TDataSet& dataSet, TField* field);
    // Whether cdsMain is open and holds no record (begin and end at once).
    bool MainEmpty() const;
    // Whether cdsMain is being edited or inserted.
    bool MainEditing() const;
    // Whether the document in hand has changes of the clerk: pending updates
    // (its lines too), a new record with values, or a changed field of the
    // record being edited (the audit columns stamped on entry do not count).
    bool HasChanges() const;

    // ---- what the data module reads from its form
    TFormState CurrentFormState() const override { return FormState; }
    TMT_Doc* UserSettingsDocument() override { return GetUserSettings(); }
    std::string LastWhere() const override { return FLastWhere; }
    std::string LastOrder() const override { return FLastOrder; }
    void ShowStatusPanel(int panel, const std::string& text) override;

    // ---- published handlers
    void FormCreate(QObject* sender) override;
    bool CloseQuery() override;
    virtual void FormCloseQuery(QObject* sender, bool& canClose);
    void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift) override;
    void FormClose(QObject* sender, TCloseAction& action) override;
    void FormShow(QObject* sender) override;
    virtual void FormActivate(QObject* sender);
    virtual void miAddClick(QObject* sender);
    virtual void miQueryClick(QObject* sender);
    virtual void miEditClick(QObject* sender);
    virtual void miDeleteClick(QObject* sender);
    virtual void miFirstClick(QObject* sender);
    virtual void miPriorClick(QObject* sender);
    virtual void miNextClick(QObject* sender);
    virtual void miLastClick(QObject* sender);
    virtual void miExitClick(QObject* sender);
    virtual void miToolBarClick(QObject* sender);
    virtual void miManagerClick(QObject* sender);
    virtual void miViewItemClick(QObject* sender);
    virtual void NGClick(QObject* sender);
    // Assigned to date combo editors: a field left with its untouched edit
    // mask (only separators and blanks) is cleared.
    virtual void DateFieldDBComboDlgExit(QObject* sender);
    virtual void mnSearchClick(QObject* sender);
    virtual void MenuItem11Click(QObject* sender);

    // Quick find: the grid searched is the one the active control is or sits in.
    QAbstractItemView* SearchGrid() const;
    // The find window's events (bound to qvSearchDialog1).
    virtual void qvSearchDialog1InitDialog(TfrmSearchDlg* dialog);
    virtual void qvSearchDialog1SelectField(TfrmSearchDlg* dialog, const std::string& fieldName,
                                            const std::string& displayLabel);
    virtual void qvSearchDialog1BeforeSearch(TfrmSearchDlg* dialog);
    virtual void qvSearchDialog1AfterSearch(TfrmSearchDlg* dialog, bool& found);

    // Adds a tool button (own enabled state, toolbar image, hint) behind the
    // last one, or in front of `before`; a click runs the action's command
    // (whatever the menu item's enabled state). Subclasses add theirs this way.
    // Shows or hides a button of the tool bar. The bar shows every button
    // whose place in it is visible, so a button is hidden through its place,
    // never by hiding the widget alone.
    void SetToolButtonVisible(QToolButton* button, bool visible);
    QToolButton* AddToolButton(const char* name, const QString& caption, int image, QAction* action = nullptr,
                               QAction* before = nullptr);
    // Sets a command's button and menu item enabled alike (either may be null).
    static void EnableCommand(QToolButton* button, QAction* item, bool enabled);
    // The state texts ("浏览"/"更改"/"新增" or "Browse"/"Edit"/"Insert").
    QString StateText(int code) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QVBoxLayout* FormLayout = nullptr;
    // The component of the form named so (the form itself excluded); nullptr
    // when none.
    QObject* FindFormComponent(const std::string& name) const;
    // Applies the extra-rights list (EX_POWER): it can only take rights away.
    void ApplyExtraRights();
    // Logs a line to the program's alert log (kind "D").
    void LogAlert(const std::string& tag, const std::string& text) const;

private:
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateSearchDialog();
    // Components the extra-rights list took away; they stay disabled
    // whatever a later rule (of this class or a subclass) says.
    std::vector<QPointer<QObject>> takenAway_;
    bool IsTakenAway(QObject* component) const;
};

}  // namespace zentar
