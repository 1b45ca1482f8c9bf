#include "QVForm.h"

#include "platform/CodePage.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QShowEvent>

namespace zentar {

QString ToQString(const std::string& ansi)
{
    std::u16string w = AnsiToWide(ansi);
    return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

std::string FromQString(const QString& text)
{
    return WideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

TQVForm::TQVForm(QWidget* owner) : QWidget(owner, owner ? Qt::Window : Qt::WindowFlags())
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(400, 191);
    OnShow = [this](QObject* s) { FormShow(s); };
    OnCreate = [this](QObject* s) { FormCreate(s); };
}

TQVForm::~TQVForm() { destroying_ = true; }

void TQVForm::AfterConstruction()
{
    if (OnCreate)
        OnCreate(this);
}

void TQVForm::FormCreate(QObject*)
{
    TextsConverted = false;
    ApplyLanguageOnShow = true;
}

void TQVForm::FormShow(QObject*)
{
    if (ApplyLanguageOnShow)
        ApplyLanguage(this);
}

bool TQVForm::CloseQuery() { return true; }

void TQVForm::ApplyLanguage(QObject*) {}
void TQVForm::ApplyLanguageToComponent(QObject*) {}

void TQVForm::ConvertFormTexts()
{
    if (TextsConverted)
        return;
    TextsConverted = true;
}

int TQVForm::ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    if (text.empty())
        return 0;
    if (isMinimized())
        showNormal();
    return MessageDlg(text, type, buttons, Caption());
}

std::string TQVForm::Caption() const { return FromQString(windowTitle()); }
void TQVForm::SetCaption(const std::string& ansi) { setWindowTitle(ToQString(ansi)); }

void TQVForm::Show()
{
    if (destroying_)
        return;
    show();
}

void TQVForm::Hide()
{
    if (destroying_)
        return;
    hide();
}

void TQVForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && !destroying_ && OnShow)
        OnShow(this);
}

void TQVForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || destroying_)
        return;
    // A modal form hidden from outside ends its modal loop like a close.
    if (inModal_ && ModalResult == 0)
        SetModalResult(mrCancel);
    if (OnHide)
        OnHide(this);
}

void TQVForm::closeEvent(QCloseEvent* event)
{
    // The window manager's close button: the form's own close logic decides.
    event->ignore();
    if (!destroying_)
        Close();
}

void TQVForm::DoClose(TCloseAction& action)
{
    if (OnClose)
        OnClose(this, action);
}

void TQVForm::Close()
{
    if (destroying_)
        return;
    if (inModal_) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = TCloseAction::caHide;
    QPointer<TQVForm> self(this);
    DoClose(action);
    if (!self || destroying_)
        return;
    switch (action) {
    case TCloseAction::caNone: break;
    case TCloseAction::caHide: Hide(); break;
    case TCloseAction::caMinimize: showMinimized(); break;
    case TCloseAction::caFree: Release(); break;
    }
}

void TQVForm::SetModalResult(int result)
{
    ModalResult = result;
    if (result != 0 && modalLoop_)
        modalLoop_->quit();
}

void TQVForm::CloseModal()
{
    TCloseAction action = CloseQuery() ? TCloseAction::caHide : TCloseAction::caNone;
    DoClose(action);
    if (action == TCloseAction::caNone)
        ModalResult = 0;
    else if (action == TCloseAction::caFree)
        Release();
}

int TQVForm::ShowModal()
{
    if (destroying_ || inModal_)
        throw Exception("Cannot make a visible window modal");
    QPointer<TQVForm> self(this);
    setWindowModality(Qt::ApplicationModal);
    inModal_ = true;
    ModalResult = 0;
    Show();
    QEventLoop loop;
    modalLoop_ = &loop;
    while (self && ModalResult == 0) {
        if (!isVisible())
            ModalResult = mrCancel;  // hidden from outside: the loop ends like a close
        else
            loop.exec(QEventLoop::DialogExec);
        if (self && ModalResult != 0)
            CloseModal();
    }
    if (!self)
        return mrCancel;
    modalLoop_ = nullptr;
    int result = ModalResult;
    Hide();
    inModal_ = false;
    setWindowModality(Qt::NonModal);
    return result;
}

void TQVForm::Free()
{
    if (destroying_)
        return;
    destroying_ = true;
    if (modalLoop_)
        modalLoop_->quit();
    if (OnDestroy)
        OnDestroy(this);
    hide();
    delete this;
}

void TQVForm::Release()
{
    QMetaObject::invokeMethod(this, [this] { Free(); }, Qt::QueuedConnection);
}

}  // namespace zentar
