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

#include <set>
#include <string>
#include <vector>

class QMenu;

namespace zentar {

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
    QObject* ColorComponents = nullptr;
    QObject* ColorQBEForm = nullptr;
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
    void CreateSingleMenus();
    // The key text of the record the fields show, and the keys of the rows
    // selected in gdHead (the selection column reads them row by row).
    std::string KeyTextOfCurrent() const;
    void RememberSelectedKeys();
    std::set<std::string> selectedKeys_;
    bool pageChanging_ = false;
};

}  // namespace zentar
