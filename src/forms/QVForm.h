// TQVForm: the base of every window of the library. It gives the Qt widget the
// life of the original's forms: two-phase creation with a create handler,
// show/hide/close/destroy handlers that can be hooked from outside, close
// actions, a modal loop that ends when a modal result is set, and destruction
// through Free() so that the destroy handler runs while the form is whole.
#pragma once

#include "platform/CodePage.h"
#include "platform/DLLBaseCtrller.h"
#include "platform/MessageService.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QEventLoop;

namespace zentar {

class TCodeConverter;
class TQvLangController;

class TQVForm : public QWidget {
    Q_OBJECT
public:
    explicit TQVForm(QWidget* owner = nullptr);
    ~TQVForm() override;

    // Event handlers, published so that a controller can hook them.
    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnDestroy;
    TCloseEvent OnClose;

    TCodeConverter* QvConverter = nullptr;     // the code pages of the client configuration
    TQvLangController* LangController = nullptr;
    bool TextsConverted = false;
    bool ApplyLanguageOnShow = true;
    int ModalResult = 0;

    // Runs the create handler; the factories call it right after construction.
    void AfterConstruction();

    void Show();
    void Hide();
    // Asks the form to close: the close handler decides the close action.
    void Close();
    // Shows the form modally; returns when a modal result is set or the form closes.
    int ShowModal();
    void SetModalResult(int result);
    bool IsModal() const { return inModal_; }
    bool IsDestroying() const { return destroying_; }

    // Destroys the form now: the destroy handler runs first.
    void Free();
    // Destroys the form once control returns to the event loop.
    void Release();

    std::string Caption() const;  // ANSI
    void SetCaption(const std::string& ansi);

    // Applies the language files of every class of the target's class chain,
    // from the framework's base down to the target's own class.
    virtual void ApplyLanguage(QObject* target);
    // The same for a data module (its chain ends below the form base).
    virtual void ApplyLanguageToComponent(QObject* target);
    // Converts every text of the form to the interface code page, once.
    void ConvertFormTexts();
    int ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);

    std::string SystemCodePage() const;
    std::string UICodePage() const;
    std::string DBCodePage() const;
    uint8_t UIConvertMode() const;
    uint8_t DBConvertMode() const;
    // A text of the language file of a class; the default (converted from the
    // database code page when asked) when there is none.
    std::string LangText(const std::string& section, const std::string& key, bool convertDefault,
                         const std::string& defaultText) const;

    // The class names of an object's chain, oldest first, from `stopAt`'s
    // subclass down ("TQVForm", "TfrmRadical", ..., the object's class).
    static std::vector<std::string> ClassChain(const QObject* target, const QMetaObject* stopAt);

    virtual void FormCreate(QObject* sender);
    virtual void FormShow(QObject* sender);
    // Runs once when the form is freed, while it is still whole.
    virtual void FormDestroy(QObject* sender);
    // Whether the form may close (the document forms ask about unsaved changes).
    virtual bool CloseQuery();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void DoClose(TCloseAction& action);
    void CloseModal();

    bool destroying_ = false;
    bool inModal_ = false;
    QPointer<QEventLoop> modalLoop_;
};

}  // namespace zentar
