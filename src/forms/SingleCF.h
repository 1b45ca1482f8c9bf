// TfrmSingle: the document form of a program whose document is one record of
// one table (cdsMain of a TdmSingle). On top of TfrmBase it lays out the page
// control pgHead: tbsHead1 and the program's further data pages, the hidden
// page of user-defined fields tbsUDF, and the browse page tbsBrowse with the
// grid gdHead listing the query result. It saves (OK / Cancel), moves between
// pages by the keys and the page rights, marks key and required fields,
// sorts the list by a title click, selects rows for batch work and runs the
// host's open modes (add, change, print, add or change with parameters,
// import). The master/detail form derives from it.
//
// Where later parts of the suite plug in (query by example and saved
// schemes, export, options, attachments, user-defined fields, colours and
// links, approval), the operations exist with their names and do nothing
// visible yet.
#pragma once

#include "datamodules/SingleCD.h"
#include "forms/BaseCF.h"

#include <QPointer>

#include <memory>
#include <set>
#include <string>
#include <vector>

class QMenu;

namespace zentar {

class TColorComponents;
class TColorQBEForm;
class TExtPageControl;
class TFDBGrid;
class TdmSingle;
class TfrmOptions;

class TfrmSingle : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmSingle(QWidget* owner = nullptr);
    ~TfrmSingle() override;

    // ---- components (objectName = member name)
    QWidget* pnlHead = nullptr;  // hidden optional header area
    TExtPageControl* pgHead = nullptr;
    QWidget* tbsHead1 = nullptr;   // "详细字段"
    QWidget* tbsUDF = nullptr;     // "自定义信息", tab hidden
    QWidget* tbsBrowse = nullptr;  // "信息浏览"
    TFDBGrid* gdHead = nullptr;    // on tbsBrowse, bound to dsMain
    QToolButton* btnOK = nullptr;      // image 10
    QToolButton* btnCancel = nullptr;  // image 11
    QToolButton* btnColorQuery = nullptr;  // run-time, colour filter
    QToolButton* btnCalc = nullptr;        // run-time, calculator
    // MenuItem1 additions
    QAction* miPreview = nullptr;
    QAction* miPrint = nullptr;
    QMenu* miVoucherFormats = nullptr;
    // MenuItem11 additions
    QAction* N4 = nullptr;  // separator
    QAction* miOK = nullptr;      // F12
    QAction* miCancel = nullptr;
    QMenu* miExport = nullptr;
    QAction* miTable2Excel = nullptr;   // Ctrl+F1
    QAction* miTable2Excel2 = nullptr;  // Ctrl+F2
    QMenu* P1 = nullptr;                // batch work
    QAction* miBBPrint = nullptr;
    QAction* miBBSelectAll = nullptr;
    QAction* miBBUnSelectAll = nullptr;
    QMenu* miTools = nullptr;
    QAction* miCacl = nullptr;
    QAction* miOptions = nullptr;
    QMenu* popPrint = nullptr;
    QAction* miDirectPrint = nullptr;
    QAction* miPriewPrint = nullptr;
    QMenu* miVoucherFormatsPrint = nullptr;
    QMenu* popOpenF2Window = nullptr;
    QAction* miOpenF2Window = nullptr;
    QAction* miOpenF3Window = nullptr;
    QAction* miOpenF4Window = nullptr;
    QMenu* mnCondition = nullptr;
    QMenu* pmColorCondition = nullptr;
    QMenu* pmMultiSelect = nullptr;
    QAction* miSelectAll = nullptr;
    QAction* miUnSelectAll = nullptr;

    // ---- fields
    bool AttachmentsEnabled = false;
    bool TitleSortEnabled = false;
    std::vector<std::string> AttachmentKeys;  // sorted
    std::string FormatKeyField;
    bool CloseAfterImport = false;
    std::string NewDocNo;
    QPointer<QWidget> AddFocusControl;
    QPointer<QWidget> EditFocusControl;
    QPointer<QWidget> LastDataControl;
    std::vector<std::string> PageEndControls;
    QPointer<QWidget> PreviousPage;
    std::string LinkFields;
    bool LinkArmed = false;
    std::unique_ptr<TColorComponents> ColorComponents;
    TColorQBEForm* ColorQBEForm = nullptr;
    bool FColorManaged = false;  // read through ColorManaged()
    bool InitialFilterApplied = false;
    TUDFFields UDFCalcFields;

    TdmSingle* SingleModule() const;

    // Adds a data page in front of tbsUDF (the program's further pages).
    QWidget* AddDataPage(const char* name, const QString& caption);
    // Pages of pgHead in order, and the index of one (-1 when not a page).
    int PageCount() const;
    QWidget* Page(int index) const;
    int PageIndex(QWidget* page) const;
    QWidget* ActivePage() const;
    void SetActivePage(QWidget* page);
    // Moves to the next (or previous) page as Ctrl+Tab (Ctrl+Shift+Tab) does:
    // while editing it never shows tbsBrowse and wraps among the data pages.
    void SelectPage(bool forward);
    // Scans the data pages for their last control (PageEndControls,
    // LastDataControl): the visible, enabled control that takes the focus
    // last in tab order.
    void FindPageEndControls();

    // ---- virtual operations added (in slot order)
    virtual void pgHeadChange(QObject* sender);
    virtual TField* FindTableField(const std::string& table, const std::string& field);
    virtual void ShowAttachments();
    virtual bool HasAttachments();
    virtual void LoadAttachmentList();
    std::string AttachmentKeyOf() const;          // "v1||v2", the current document's
    std::string AttachmentKeyFieldNames() const;  // "f1||f2"
    std::string LastAttachmentKey;                // of the window last opened
    virtual void RequireComboFields();
    virtual void UpdateBatchCommands();
    virtual void QueryUDFValue(const std::string& item, const Variant& values, Variant& value);
    virtual void UDFSourceChanged(TField* field);
    virtual TField* FindUDFSourceField(const std::string& name);
    virtual void ApplyColorFilter();
    virtual void ColorItemClick(QAction* item);
    virtual void AfterOpenHook();
    virtual void AddWithParams(const Variant& params);
    virtual void EditWithParams(const Variant& params);
    virtual void FollowLink(QObject* grid, TDataSet* dataSet);
    virtual void SavedQueryClick(QAction* item);
    // The query dialog, made on first use with the header's fields and the
    // server's saved schemes, and kept for the form's life so that the clerk
    // finds the last conditions again.
    virtual TQBEForm* EnsureQBEForm();
    // Refills the query button's drop-down of saved schemes from the list.
    void FillSchemeMenu();
    // Reads the schemes from the server and refills the drop-down.
    void LoadSchemeMenu();
    virtual void GetApprovalFlow(const std::string& program, const std::string& docType, std::string& result);
    virtual void GetApprovalSetting(const std::string& program, const std::string& docType, std::string& result);
    virtual void GetApprovalValues(Variant& values);
    virtual void GetFormatKey(std::string& value);
    virtual void FillFormatMenu(QMenu* item, bool refresh);
    virtual void ImportDocuments(const std::string& xml);

    // ---- overrides of TfrmBase
    void InitOnShow() override;
    void InitControls() override;
    void InitData() override;
    void InitSettings() override;
    void LoadRequiredFields() override;
    void InitUDF() override;
    void UpdateCommands() override;
    bool DoAdd(bool fresh) override;
    bool DoEdit() override;
    bool DoDelete(bool ask) override;
    bool DoQuery() override;
    bool DoSave() override;
    bool DoCancel(bool ask) override;
    bool KeepFailedEdits() override;
    bool CheckRequired(TDataSet& dataSet) override;
    void StateChanged(int code) override;
    void AfterLoadViews() override;
    void OpenWithCondition(TDataSet* dataSet, const std::string& where, const std::string& order) override;

    // ---- what the data module reads from its form
    bool ColorManaged() const override { return FColorManaged; }
    Variant GetKeyValues() const override;
    void RestoreOwnColors() override;
    void ApplyColorRow(TDataSet& colorDataSet) override;

    // ---- colour management
    // Reads the program's colour definition (empty when there is none) and
    // makes the colour components of it; the master/detail form adds the
    // lines' components.
    std::string ReadColorDefinition();
    // At show, with colour management on: the definition, the colour menu,
    // the colour dialog and the grid's colour tips. A definition that cannot
    // be read leaves the form without colours (the clerk is told).
    void SetUpColors();
    // The condition the colour filter opens the list with: the last query's
    // condition narrowed to the chosen colours, "$$" given the database.
    std::string ColorFilterCondition() const;
    virtual void LoadColorDefinition(const std::string& xml);
    // Fills pmColorCondition with the list's colour conditions; false (the
    // menu untouched) when there are none.
    bool FillColorMenu();
    // The key values of a row of gdHead, read without moving the cursor.
    std::vector<std::string> HeadRowKeys(int row) const;
    // The colour message of a row of gdHead ("" when it has none).
    QString ColorTip(int row) const;
    // Colours a cell of gdHead from the colour rows.
    void gdHeadColorCell(TField* field, int row, QColor& background, QColor& foreground, QFont& font);
    bool AllowsColumnSort(bool lines) const override { return !lines && TitleSortEnabled; }
    bool IsRecordSelected(TDataSet& dataSet) const override;

    // ---- published handlers
    void FormCreate(QObject* sender) override;
    void FormShow(QObject* sender) override;
    void FormDestroy(QObject* sender) override;
    void FormClose(QObject* sender, TCloseAction& action) override;
    void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift) override;
    void FormKeyPress(QObject* sender, char& key) override;
    virtual void FormResize(QObject* sender);
    virtual void pgHeadChanging(bool& allowChange);
    virtual void miOKClick(QObject* sender);
    virtual void miCancelClick(QObject* sender);
    virtual void miPrintClick(QObject* sender);
    virtual void miPreviewClick(QObject* sender);
    virtual void MenuItem1Click(QObject* sender);
    virtual void popPrintPopup(QObject* sender);
    virtual void P1Click(QObject* sender);
    virtual void miBBSelectAllClick(QObject* sender);
    virtual void miBBUnSelectAllClick(QObject* sender);
    virtual void miBBPrintClick(QObject* sender);
    virtual void miTable2ExcelClick(QObject* sender);
    virtual void miTable2Excel2Click(QObject* sender);
    virtual void miOptionsClick(QObject* sender);
    // Takes what the options dialog leaves stored: the entry behaviours and
    // the number formats (shown again at once).
    void ApplyOptions(const TfrmOptions& options);
    virtual void btnCalcClick(QObject* sender);
    virtual void btnColorQueryClick(QObject* sender);
    virtual void gdHeadCalcTitleAttributes(TField* field, QColor& background, QFont& font);
    virtual int gdHeadCalcTitleImage(TField* field);
    virtual void gdHeadTitleButtonClick(TField* field);
    virtual void gdHeadColEnter();
    virtual void gdHeadDblClick(int row, TField* field);
    virtual void gdHeadKeyDown(int& key, Qt::KeyboardModifiers shift);

    // ---- document links (the header grid; the line grid of the
    // master/detail form uses the same steps)
    // Reads the program's link source fields into LinkFields (at show).
    void LoadLinkFields();
    // Cell colours of gdHead: link cells first, then the colour rules.
    virtual void gdHeadCalcCellColors(TField* field, int row, bool current, QColor& background, QColor& foreground,
                                      QFont& font);
    // The pointer over gdHead at `pos` (viewport coordinates).
    virtual void gdHeadMouseMove(const QPoint& pos, Qt::KeyboardModifiers shift);
    // A press on gdHead; true when it followed a link (the grid does not see
    // the press then).
    virtual bool gdHeadMouseDown(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers shift);
    virtual void gdHeadKeyUp(int key, Qt::KeyboardModifiers shift);
    // A link cell while browsing: blue and underlined.
    void MarkLinkCell(TField* field, QColor& foreground, QFont& font) const;
    // The pointer over a grid: over a link cell with a value the hint says
    // how to follow it, and with Ctrl held the hand cursor arms the link.
    // Elsewhere the hint goes (the grid's hint display too when
    // `hideHints`). True over a link cell.
    bool LinkHover(TFDBGrid* grid, const QPoint& pos, Qt::KeyboardModifiers shift, bool hideHints);
    // A press on a grid with the link armed by Ctrl: the clicked cell made
    // current and its link followed. Any press disarms. True when followed.
    bool LinkPress(TFDBGrid* grid, TDataSet* dataSet, Qt::MouseButton button, const QPoint& pos,
                   Qt::KeyboardModifiers shift);
    // Disarms the link and gives the grid its ordinary cursor back.
    void LinkDisarm(TFDBGrid* grid);
    // The grid's hint, as the pointer left it, for a hint request; false
    // when the grid has no hint of its own to give.
    bool ShowGridHint(TFDBGrid* grid, const QPoint& globalPos, const QPoint& pos);

    // A voucher-format item clicked: make it (or stop it being) this
    // machine's default format after asking.
    void VoucherFormatClick(QAction* item);

    // The calculator on a control (its value to the broker's Calculate, the
    // result back when the target takes it). Errors are ignored.
    void RunCalculator(QWidget* control);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The controls bound to a field of cdsMain (by DataField, case ignored).
    std::vector<QWidget*> ControlsOfField(const std::string& fieldName) const;
    // Steps 3-5 of the query: open with the condition, browse, browse page.
    void RunQuery(const std::string& where, const std::string& order);

private:
    void CreatePages();
    void LinkHintOff(TFDBGrid* grid, bool hideHints);
    // Tells the clerk why a link leads nowhere.
    void TellNoLink(const char* key, const char* chinese, const std::vector<std::string>& args);
    void CreateSingleMenus();
    // The key text of the record the fields show, and the keys of the rows
    // selected in gdHead (the selection column reads them row by row).
    std::string KeyTextOfCurrent() const;
    void RememberSelectedKeys();
    std::set<std::string> selectedKeys_;
    bool pageChanging_ = false;
};

}  // namespace zentar
