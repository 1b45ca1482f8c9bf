// TfrmDouble: the document form of a document made of a header record and
// its lines. The header is the current record of cdsMain, the lines the
// records of cdsBody1 that belong to it (a TdmDouble data module). On top of
// the single-table form it shows the lines grid below the header pages,
// handles the lines while the document is edited, saves the document with
// its lines, and changes the document's status (confirm, unconfirm,
// invalidate, cancel the invalidation) through the transaction object on the
// application side, so that one transaction and one FLAG rule hold for every
// status change. It shows the status stamp, runs batch confirm and batch
// unconfirm over the selected documents, and leaves the approval workflow,
// attachments, copying and printing to hooks its subclasses and later
// versions fill in.
#pragma once

#include "forms/SingleCF.h"
#include "datamodules/SingleCD.h"
#include "platform/Dates.h"
#include "platform/Variant.h"

#include <QPixmap>
#include <QPointer>

#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class QWidget;

namespace zentar {

class TClientDataSet;
class TDataSet;
class TExtPageControl;
class TFDBGrid;
class TField;
class TQVConfirmDateForm;
class TdmDouble;

// The kinds of a status change (StatusKind).
enum TStatusKind : uint8_t {
    skCancelInvalidate = 0,
    skInvalidate = 1,
    skUnconfirm = 2,
    skConfirm = 3,
};

class TfrmDouble : public TfrmSingle {
    Q_OBJECT
public:
    explicit TfrmDouble(QWidget* owner = nullptr);
    ~TfrmDouble() override;

    // The data module as the master/detail module it is (nullptr without one).
    TdmDouble* DoubleModule() const;

    // ---- components
    QSplitter* sprBody = nullptr;      // holds pgHead (top) and pgBody
    TExtPageControl* pgBody = nullptr;
    QWidget* tbsBody1 = nullptr;       // its tab is hidden
    TFDBGrid* gdBody1 = nullptr;
    QWidget* pnlFoot = nullptr;        // hidden; its buttons follow the editing state
    QLabel* ImgConfirm = nullptr;      // the status stamp, 49x48 at (280, 0) on tbsHead1
    QToolButton* btnConfirm = nullptr;    // image 12
    QToolButton* btnUnConfirm = nullptr;  // image 13
    QToolButton* btnInvalid = nullptr;    // image 14
    // Approval workflow and attachments: present, hidden until they are
    // part of the build.
    QToolButton* btnFlow = nullptr;       // image 15, drop-down DropDownPopupMenu
    QToolButton* btnAttach = nullptr;     // image 16 (17 with attachments)
    QToolButton* btnSepVellum = nullptr;
    QToolButton* btnVellum = nullptr;     // image 18, drop-down popVellum
    QAction* N5 = nullptr;               // separator in MenuItem11 before the status commands
    QAction* miConfirm = nullptr;
    QAction* miUnConfirm = nullptr;
    QAction* miInvalid = nullptr;         // checkable: checked means "cancel the invalidation"
    QAction* miBodyToExcel = nullptr;     // Ctrl+F3, not in a menu
    QAction* miBodyToExcel2 = nullptr;    // Ctrl+F4, not in a menu
    QAction* miBBConfirm = nullptr;
    QAction* miBBCancelConfirm = nullptr;
    QMenu* DropDownPopupMenu = nullptr;
    QAction* QVPager = nullptr;
    QAction* Attach = nullptr;            // hidden, does nothing
    QAction* mnuCopy = nullptr;           // hidden with the flow menu
    // The copy command where the clerk finds it: in the data menu, under
    // "add" (mnuCopy's drop-down is hidden with the approval button).
    QAction* miCopyDocument = nullptr;
    QMenu* popVellum = nullptr;

    // ---- configuration set by the program form
    void SetConfirmField(const std::string& name);
    void SetLineConfirmField(const std::string& name);
    void SetDocDateField(const std::string& name);
    void SetApprovalStatusField(const std::string& name);
    std::string ConfirmField;           // header status: "N"/empty open, "Y", "U", "V"
    std::string LineConfirmField;       // line field that takes the header status
    std::string DocDateField;           // header date: the confirm date
    std::string ApprovalStatusField;    // header approval-workflow state
    std::string LineIdentityFields;     // comma list: the current line in status panel 1

    // ---- fields
    int HeadHeight = 84;
    QPixmap StampConfirm;
    QPixmap StampInvalid;
    QPixmap StampNoGood;
    uint8_t StatusKind = skConfirm;
    uint8_t ConfirmOnSave = 2;          // 1: confirm a new document right after it is saved
    uint8_t PrintOnSave = 0;            // 1: print a new document right after it is saved
    std::string AutoSendApproval = "N";
    uint8_t EmptyLinesPolicy = 0;       // 1 ask, 2 refuse a document without lines
    bool RequeryFromCurrent = false;
    bool LineTitleSortEnabled = false;
    bool BatchRunning = false;
    bool ClosingDateCheck = false;
    TDateTime ClosingDate = 0;
    TQVConfirmDateForm* ConfirmDateForm = nullptr;  // the confirm-date dialog, created on first use
    // The line identity: per name of LineIdentityFields, the grid's custom
    // editor of that field or the field itself.
    struct TLineIdentityItem {
        QPointer<QWidget> Editor;
        QPointer<TField> Field;
    };
    std::vector<TLineIdentityItem> LineIdentity;
    Variant CopyHeadKeys;
    Variant CopyLineKeys;
    std::string UDFCopyKind = "F01";
    TUDFFields LineUDFCalcFields;
    QObject* AttachPictureForm = nullptr;
    std::unique_ptr<TColorComponents> LineColorComponents;

    // ---- virtual operations, slots 119-143 in order
    virtual void LoadApprovalSettings();
    virtual void LoadVLSettings();
    virtual void ShowApprovalOpinion();
    virtual void CopyDocument();
    // A status change of the current document; the result of the
    // transaction (true when nothing was to be done).
    virtual bool ChangeStatus(int kind, bool ask);
    virtual void CopySourceLoaded();
    virtual void CopyHeadDone();
    virtual void CopyLineDone();
    virtual void StatusChanged(int kind, const Variant& info, const Variant& result);
    virtual void StatusChangeFailed(int kind, const Variant& info, const Variant& result);
    virtual bool RunStatusTransaction(const Variant& info, Variant& result, bool ask);
    // Info is the kind. Result: [ErrorCode, ResultDesc, ErrorDescript] after a
    // failure, [empty, empty, ReturnSeq] after a success.
    virtual bool ExecuteTransaction(const Variant& info, Variant& result, bool ask);
    virtual void GetTransactionTarget(Variant& pair);
    virtual bool AcceptConfirmDate(const std::string& date);
    virtual bool BuildTransactionPacket(int kind, bool ask, Variant& pair, Variant& packet);
    virtual bool ApprovalAfterSaveAllowed();
    virtual bool GetPrintParams(Variant& header, Variant& data);
    virtual bool MayChangeStatus(int kind);
    virtual void Reserved137();
    virtual void HeadCopyValue(TField& field, Variant& value);
    virtual void LineCopyValue(TField& field, Variant& value);
    virtual void GetTransactionComponent(std::string& name);
    virtual void GetTransactionName(std::string& name);
    virtual void UpdateApprovalCommands();
    virtual void AfterSaveHook();

    // ---- overrides
    void F2Pressed(int& key, QWidget* control) override;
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
    bool DoPrint() override;
    bool DoSave() override;
    bool DoCancel(bool ask) override;
    void LoadRights() override;
    void ApplyQBECondition() override;
    bool CheckRequired(TDataSet& dataSet) override;
    void StateChanged(int code) override;
    void ColorConditionApplied() override;
    void pgHeadChange(QObject* sender) override;
    TField* FindTableField(const std::string& table, const std::string& field) override;
    void RequireComboFields() override;
    void UpdateBatchCommands() override;
    void UDFSourceChanged(TField* field) override;
    TField* FindUDFSourceField(const std::string& name) override;
    void ApplyColorFilter() override;
    void LoadColorDefinition(const std::string& xml) override;
    void AfterOpenHook() override;
    void SavedQueryClick(QAction* item) override;
    TQBEForm* EnsureQBEForm() override;
    // Tells the query dialog the lines' table, join, columns and keys, so
    // that line conditions can be stated.
    void GiveQueryLineContext();
    void OpenWithCondition(TDataSet* dataSet, const std::string& where, const std::string& order) override;

    // ---- what the data module asks of the form
    void ShowLineIdentity() override;
    bool HeadPageActive() const override;
    bool LineGridShowing() const override;
    bool AllowsColumnSort(bool lines) const override;
    void MoveLineGridToFirstColumn() override;

    // ---- dynamic operations
    // The copy dialog on cdsMain with the main key fields: the source's
    // header values, lines and line extras; false when the clerk cancelled
    // (the started document is cancelled then) or the dialog could not run.
    virtual bool ChooseCopySource(Variant& headValues, Variant& lineValues, Variant& lineExtras);
    // Reads the document with these main key values (the copy dialog's
    // reader): its header values, line values and line extras, the keys into
    // CopyHeadKeys and CopyLineKeys, then starts the new document. False
    // when it does not exist (the clerk has been told).
    virtual bool ReadCopySource(const std::vector<std::string>& keys, Variant& headValues, Variant& lineValues,
                                Variant& lineExtras);
    // Whether the clerk may copy a document now: browsing, with the right to add.
    bool CopyAllowed() const;
    virtual void PlaceStamp();
    virtual void CopyLineExtra(const Variant& extra);
    virtual void GetLineCopyExtra(Variant& extra);

    // ---- handlers
    void FormCreate(QObject* sender) override;
    void FormShow(QObject* sender) override;
    void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift) override;
    void FormKeyPress(QObject* sender, char& key) override;
    void miConfirmClick();
    void miUnConfirmClick();
    void miInvalidClick();
    void miBBConfirmClick();
    void miBBCancelConfirmClick();
    void miBodyToExcelClick();
    void miBodyToExcel2Click();
    void mnuCopyClick();
    void btnReFreshClick(QObject* sender);
    void btnAttachClick();
    void btnVellumClick();
    void miOpenF2WindowClick();
    void miOpenF3WindowClick();
    void miOpenF4WindowClick();
    void pgBodyEnter();
    void pnlHeadResize();
    void pgHeadResize();
    void gdBody1Enter();
    void gdBody1Exit();
    // Ctrl+Delete deletes the current line after asking; true: the key was used.
    bool gdBody1KeyDown(int& key, Qt::KeyboardModifiers shift);
    void gdBody1TitleButtonClick(TField* field);
    int gdBody1CalcTitleImage(TField* field);
    void gdBody1CalcTitleAttributes(TField* field, QColor& background, QFont& font);
    // The cell-colour event of gdBody1 (link cells, then colours), and its
    // colour part: the line's colours while its document's colour row is the
    // current one.
    void gdBody1CalcCellColors(TField* field, int row, bool current, QColor& background, QColor& foreground,
                               QFont& font);
    void gdBody1ColorCell(TField* field, int row, QColor& background, QColor& foreground, QFont& font);
    // The line key values of a row of gdBody1 (cursor untouched).
    std::vector<std::string> LineRowKeys(int row) const;
    void gdBody1ColEnter();
    void gdBody1DblClick();
    // Links of the lines, as those of gdHead.
    void gdBody1MouseMove(const QPoint& pos, Qt::KeyboardModifiers shift);
    bool gdBody1MouseDown(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers shift);
    void gdBody1MouseUp();
    void gdBody1KeyUp();
    // The custom-dialog event of a line editor: as F2 on the editor while editing.
    void BodyCustomDlg(QWidget* editor);

    // ---- helpers the program and tests use
    // The document's status value ("" when there is no status field or no
    // document).
    std::string DocumentStatus() const;
    // The stamp shown at the moment (null when none).
    const QPixmap* CurrentStamp() const { return currentStamp_; }
    // The status commands and the stamp, from the current document.
    void UpdateStatusCommands();
    // Resolves LineIdentityFields into LineIdentity (set-up does it; a
    // program that changes the list later calls it again).
    void ResolveLineIdentity();
    // Moves to the lines: the lines page active, the grid focused on its
    // first column.
    void GoToLines();
    // The requery condition of the current document (the terms only, before
    // the query form's condition and the code-page conversion).
    std::string CurrentDocumentCondition(bool fromCurrent) const;
    // Shows the outcome of a failed status transaction; in a batch an "E"
    // refusal becomes a question (mrYes, mrYesToAll, mrNo, mrCancel). Kind "E"
    // outside a batch aborts (EAbort) after the message.
    int ShowTransactionOutcome(const Variant& result, bool success, int kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The application's focus changes, watched for the lines grid; cut when
    // the form goes, before its widgets (whose deletion moves the focus).
    QMetaObject::Connection focusWatch_;
    void BuildComponents();
    void SetStamp(const QPixmap* stamp);
    bool StatusMatchesBatch(int kind) const;
    void RunBatch(int kind);
    void SetLinesEditable(bool editable);
    std::string FormatConfirmDate(TDateTime date) const;
    bool RecloneLinesOrRaise();
    // The key terms of the saved document (the server's number in place of
    // the typed one when asked).
    std::string SavedDocumentCondition(bool newNumber) const;

    const QPixmap* currentStamp_ = nullptr;
    bool headHeightKnown_ = false;
    bool stampsEnglish_ = false;
};

}  // namespace zentar
