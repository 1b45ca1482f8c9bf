/*
 * Builds the dialog that asks the name a query scheme is saved under, and AskSchemeName, which
 * shows it and returns the trimmed name together with whether an existing scheme of that name is
 * to be replaced. btnOkClick checks the name in the store's stored form, asks before replacing a
 * scheme that exists, and closes with OK only when every check passes. In the name edit Enter
 * moves focus to OK, and Escape cancels anywhere in the dialog.
 */
#include "query/DocuCondition.h"

#include "controls/ExceptionGuard.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "query/QBEScheme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zentar {

namespace {
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TfrmDocuCondition::TfrmDocuCondition(QWidget* owner, TSchemeStore* store) : TQVForm(owner), store_(store)
{
    setObjectName("frmDocuCondition");
    setWindowFlag(Qt::Dialog);
    setWindowTitle(U("方案名"));
    setFixedSize(330, 92);
    lblCondition = new QLabel(U("方案名"), this);
    lblCondition->setObjectName("lblCondition");
    lblCondition->setGeometry(10, 16, 90, 20);
    lblCondition->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edConName = new QLineEdit(this);
    edConName->setObjectName("edConName");
    // The edit counts characters; the byte limit is checked again on OK, after the name is turned
    // into its stored form.
    edConName->setMaxLength(static_cast<int>(kSchemeNameBytes));
    edConName->setGeometry(106, 14, 212, 24);
    lblCondition->setBuddy(edConName);
    btnOk = new QPushButton(U("确定"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(138, 54, 86, 26);
    btnCancel = new QPushButton(U("取消"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(232, 54, 86, 26);
    connect(btnOk, &QPushButton::clicked, this, [this] { GuardedCall(this, [this] { btnOkClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

void TfrmDocuCondition::FormCreate(QObject* sender)
{
    TQVForm::FormCreate(sender);
    Replace = false;
}

std::string TfrmDocuCondition::Text(const char* key, const char* designed) const
{
    return LangText("TfrmDocuCondition", key, true, Utf8ToAnsi(designed, 936));
}

void TfrmDocuCondition::keyPressEvent(QKeyEvent* event)
{
    // Enter moves on, as in the document forms; on the buttons it presses them.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() == edConName) {
        btnOk->setFocus(Qt::TabFocusReason);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        SetModalResult(mrCancel);
        return;
    }
    TQVForm::keyPressEvent(event);
}

void TfrmDocuCondition::btnOkClick()
{
    const std::string name = TrimText(FromQString(edConName->text()));
    // Shows the error and puts the focus back on the edit with its text selected, so the clerk can
    // retype at once.
    auto refuse = [this](const std::string& text) {
        ShowMessageDlg(text, TMsgDlgType::mtError, Buttons({mbOK}));
        edConName->setFocus(Qt::OtherFocusReason);
        edConName->selectAll();
    };
    if (name.empty())
        return refuse(Text("sProjNameEmpty", "方案名不可空白!"));
    // Without a store the name is checked as typed.
    const std::string stored = store_ ? store_->StoredName(name) : name;
    // A fault of 0 means the stored name is acceptable.
    switch (SchemeNameFault(stored)) {
    case 0:
        break;
    case smNameControl:
        return refuse(Text("sProjNameControl", "方案名不可含控制字符!"));
    case smNameTooLong:
        // The byte count of the trimmed stored name is appended: eleven Chinese characters at two
        // bytes each show "(22)".
        return refuse(Text("sProjNameTooLong", "方案名太长: 最多20个字节, 一个汉字占两个字节!") + " (" +
                      std::to_string(TrimText(stored).size()) + ")");
    default:
        return refuse(Text("sProjNameEmpty", "方案名不可空白!"));
    }
    Replace = false;
    // Whether a scheme exists is asked with the typed name, not the stored form.
    if (store_ && store_->Exists(name)) {
        // Declining the replacement keeps the dialog open for another name.
        if (ShowMessageDlg(Text("sReplaceProj", "此方案名已存在！是否将原来的方案替换为此方案?"),
                           TMsgDlgType::mtConfirmation, Buttons({mbOK, mbCancel})) != mrOk) {
            edConName->setFocus(Qt::OtherFocusReason);
            return;
        }
        Replace = true;
    }
    SetModalResult(mrOk);
}

TSchemeNameAnswer AskSchemeName(TQVForm* owner, TSchemeStore* store)
{
    // The dialog is freed on both paths; an exception from showing it is rethrown after the dialog
    // is freed.
    auto* dialog = new TfrmDocuCondition(owner, store);
    TSchemeNameAnswer answer;
    try {
        dialog->AfterConstruction();
        if (owner)
            dialog->setWindowTitle(owner->windowTitle());
        // When the dialog is cancelled, Name stays empty and Replace false.
        if (dialog->ShowModal() == mrOk) {
            answer.Name = TrimText(FromQString(dialog->edConName->text()));
            answer.Replace = dialog->Replace;
        }
    } catch (...) {
        dialog->Free();
        throw;
    }
    dialog->Free();
    return answer;
}

}  // namespace zentar
