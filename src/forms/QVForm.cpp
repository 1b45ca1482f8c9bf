#include "QVForm.h"

#include "controls/Glyphs.h"
#include "controls/LibRTTI.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "platform/CodePage.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QShowEvent>

#include <algorithm>
#include <filesystem>

namespace zentar {

TQVForm::TQVForm(QWidget* owner) : QWidget(owner, owner ? Qt::Window : Qt::WindowFlags())
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(400, 191);
    QvConverter = new TCodeConverter(this);
    LangController = new TQvLangController(this);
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
    // An English interface shows Latin text in Tahoma (or the machine's equivalent).
    if (UICodePage() == "437") {
        const QList<QWidget*> owned = findChildren<QWidget*>();
        for (QWidget* w : owned) {
            QFont f = w->font();
            f.setFamilies({"Tahoma", "DejaVu Sans"});
            w->setFont(f);
        }
    }
    // Glyph buttons with a single picture get their generated disabled image
    // (lookup buttons of button edits and selection panels, speed buttons).
    GiveDisabledGlyphs(this);
}

void TQVForm::FormShow(QObject*)
{
    if (ApplyLanguageOnShow)
        ApplyLanguage(this);
}

bool TQVForm::CloseQuery() { return true; }

std::vector<std::string> TQVForm::ClassChain(const QObject* target, const QMetaObject* stopAt)
{
    std::vector<std::string> chain;
    for (const QMetaObject* mo = target ? target->metaObject() : nullptr; mo && mo != stopAt; mo = mo->superClass()) {
        std::string name = mo->className();
        if (size_t colon = name.rfind("::"); colon != std::string::npos)
            name.erase(0, colon + 2);
        chain.insert(chain.begin(), name);
    }
    return chain;
}

namespace {

// Every class file that exists is applied; a more derived class overrides its
// base. Without a language folder the controller names no file (never one in
// the working directory), and nothing is applied.
void ApplyChain(TQvLangController& controller, QObject* target, const std::vector<std::string>& chain)
{
    for (const std::string& name : chain) {
        controller.SetLangPackageName(name);
        std::error_code ec;
        if (controller.FileName().empty() || !std::filesystem::is_regular_file(controller.FileName(), ec))
            continue;
        try {
            controller.SetActive(true);
            controller.Reader().Load(target);
        } catch (const LanguageControllerError&) {
            // A broken language file leaves the built-in texts.
        }
    }
}

}  // namespace

void TQVForm::ApplyLanguage(QObject* target)
{
    if (target && LangController)
        ApplyChain(*LangController, target, ClassChain(target, &QWidget::staticMetaObject));
}

void TQVForm::ApplyLanguageToComponent(QObject* target)
{
    if (!target || !LangController)
        return;
    auto chain = ClassChain(target, &QObject::staticMetaObject);
    // The walk stops at the form base too.
    if (auto it = std::find(chain.begin(), chain.end(), "TQVForm"); it != chain.end())
        chain.erase(chain.begin(), it + 1);
    ApplyChain(*LangController, target, chain);
}

void TQVForm::ConvertFormTexts()
{
    if (TextsConverted)
        return;
    TextsConverted = true;
    QvConverter->ConvertForm(this, false, true);
}

std::string TQVForm::SystemCodePage() const { return QvConverter->SystemCodePage; }
std::string TQVForm::UICodePage() const { return QvConverter->UICodePage; }
std::string TQVForm::DBCodePage() const { return QvConverter->DBCodePage; }
uint8_t TQVForm::UIConvertMode() const { return QvConverter->UIConvertMode; }
uint8_t TQVForm::DBConvertMode() const { return QvConverter->DBConvertMode; }

std::string TQVForm::LangText(const std::string& section, const std::string& key, bool convertDefault,
                              const std::string& defaultText) const
{
    std::string def = convertDefault ? QvConverter->DBToUI(Variant(defaultText)).AsText() : defaultText;
    return GetLangMsg(LangController->DesignType, section, key, def);
}

int TQVForm::ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    if (text.empty())
        return 0;
    return QvConverter->ShowCharsetDialog(text, type, buttons);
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
    // The close handler may free the form (a host that closes the program
    // from its close notification): nothing of it may be touched then.
    QPointer<TQVForm> self(this);
    DoClose(action);
    if (!self || destroying_)
        return;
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
    FormDestroy(this);
    hide();
    delete this;
}

void TQVForm::FormDestroy(QObject*) {}

void TQVForm::Release()
{
    QMetaObject::invokeMethod(this, [this] { Free(); }, Qt::QueuedConnection);
}

}  // namespace zentar

// ---------------------------------------------------------------- the program form of a dialog

#include "forms/ProgramForm.h"

namespace zentar {

IProgramForm* ProgramFormOf(QObject* owner)
{
    for (QObject* o = owner; o; o = o->parent())
        if (auto* form = dynamic_cast<IProgramForm*>(o))
            return form;
    return nullptr;
}

}  // namespace zentar
