// TfrmOptions: the options dialog of the document forms. The clerk switches
// four entry behaviours (keep entering after a save, go to the first page
// when editing, colour management, fuzzy input) and the display of
// quantities and amounts (thousand separators, zero filling of decimals).
// Everything is kept per user on the server ("GetUserDefine" /
// "SetUserDefine"), either for all programs or for this program.
//
// OK stores only what changed. When the server refuses a setting the dialog
// says which ones were not stored and stays open: what was stored is
// remembered as stored (a second OK does not send it again), what was not
// keeps its change so that OK can try again or Cancel can give it up.
#pragma once

#include "dialogs/QVDialogCF.h"

#include <map>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QString;

namespace zentar {

class IUserSettingsOwner;
class TBitCheckBox;
class TExtPageControl;
class TTabSheet;

class TfrmOptions : public TfrmQVDialog {
    Q_OBJECT
public:
    // Throws EDialogOwnerError unless `owner` is (or sits in) a program form.
    explicit TfrmOptions(QWidget* owner);
    ~TfrmOptions() override;

    QPlainTextEdit* mmoMsg;  // hidden: its first line is the caption
    TExtPageControl* pgcOptions;
    TTabSheet* tbsGeneral;
    TTabSheet* tbsDisplay;
    TBitCheckBox* chkKeepOnAdd;
    TBitCheckBox* chkFocusPageOne;
    TBitCheckBox* chkColorManage;
    TBitCheckBox* chkFastInput;
    QLabel* lblColorManageNote;
    QLabel* lblFastInputNote;
    QListWidget* lstType;
    QFrame* pnlNumber;
    QFrame* pnlMoney;
    TBitCheckBox* chkNumberThousand;
    TBitCheckBox* chkNumberAutoZero;
    TBitCheckBox* chkMoneyThousand;
    TBitCheckBox* chkMoneyAutoZero;
    QLabel* lblNumberExample;  // "示例："
    QLabel* lblNumberSample;   // 9999999.9 in the quantity format
    QLabel* lblMoneyExample;
    QLabel* lblMoneySample;  // 9999999.9 in the money format
    QFrame* pnlButtons;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // The boxes' states (what the clerk chose).
    bool KeepOnAdd() const;
    bool FocusPageOne() const;
    bool ColorManage() const;
    bool FastInput() const;
    bool NumberAutoZero() const;
    bool NumberThousand() const;
    bool MoneyAutoZero() const;
    bool MoneyThousand() const;

    // What the server holds for a box as far as the dialog knows: what was
    // read when it showed, then what it stored since.
    bool Stored(const TBitCheckBox* box) const;
    // The boxes whose setting the last OK could not store (empty after a
    // save that stored everything).
    const std::vector<TBitCheckBox*>& NotStored() const { return notStored_; }

    // "#,##0.00": the formats the examples show and the data module uses.
    std::string MoneyFormat() const;
    std::string NumberFormat() const;
    // The decimals of money: those of the local currency when a document
    // form opened the dialog, else 2.
    int MoneyDecimals() const;

    void FormCreate(QObject* sender) override;
    void FormShow(QObject* sender) override;

    // Reads the settings into the boxes and remembers them as stored.
    void LoadSettings();
    // Stores the boxes that changed; true when every one was stored. A
    // refusal is told to the clerk, naming the settings not stored.
    bool SaveSettings();
    void RefreshExamples();
    void ShowTypePanel();

    void btnOKClick();
    void btnCancelClick();

private:
    std::vector<TBitCheckBox*> Boxes() const;
    void Remember(const TBitCheckBox* box, bool state);
    bool Changed(const TBitCheckBox* box) const;
    std::string Text(const char* key, const char* utf8Default) const;

    IUserSettingsOwner* documentForm_ = nullptr;
    std::map<std::string, std::string> remembered_;  // box name -> "True"/"False"
    std::vector<TBitCheckBox*> notStored_;
    int typeRow_ = 0;
};

// The caption of a box without its accelerator mark ("保存(&S)" -> "保存"),
// as shown and as ANSI text.
QString PlainCaptionText(const TBitCheckBox* box);
std::string PlainCaption(const TBitCheckBox* box);

}  // namespace zentar
