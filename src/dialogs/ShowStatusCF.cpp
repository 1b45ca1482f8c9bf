#include "ShowStatusCF.h"

#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>

namespace zentar {

TfrmShowStatus::TfrmShowStatus(QWidget* owner) : TQVForm(owner)
{
    setObjectName("frmShowStatus");
    // A single border with only the system menu: no sizing, no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::NonModal);
    setWindowTitle("Status");
    setFixedSize(501, 65);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(12, 12, 478, 43);

    Label1 = new QLabel(QString::fromUtf8("处理进度"), this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(21, 15, 460, 15);

    StatusBar = new QProgressBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setGeometry(21, 31, 460, 21);
    StatusBar->setRange(0, 100);
    StatusBar->setValue(0);
    StatusBar->setAlignment(Qt::AlignCenter);
    // The window colour behind, a blue bar.
    QPalette p = StatusBar->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    p.setColor(QPalette::Highlight, QColor(0, 0, 255));
    StatusBar->setPalette(p);

    btnCancel = new QPushButton(QString::fromUtf8("取消"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(213, 63, 75, 25);
    btnCancel->hide();
    connect(btnCancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
}

TfrmShowStatus::~TfrmShowStatus() = default;

// Swallows the clerk's input for every window but the status window while
// the work lets events through; Escape and closing the status window cancel.
class TfrmShowStatus::InputGate : public QObject {
public:
    explicit InputGate(TfrmShowStatus* window) : window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Close:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool ours = widget && widget->window() == window_;
        if (ours && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            window_->cancelled_ = true;
            return true;
        }
        if (ours && event->type() == QEvent::Close && widget == window_) {
            window_->cancelled_ = true;
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::Close)
            return !ours && widget && widget->isWindow();
        return !ours;
    }

private:
    TfrmShowStatus* window_;
};

void TfrmShowStatus::EnableCancel()
{
    cancellable_ = true;
    setFixedSize(501, 96);
    btnCancel->show();
}

void TfrmShowStatus::ProcessInput()
{
    // A few looks a second are enough for a click to be seen at once.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - lastInput_ < 100)
        return;
    lastInput_ = now;
    InputGate gate(this);
    qApp->installEventFilter(&gate);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&gate);
}

int TfrmShowStatus::ShownState() const
{
    if (StatusBar->isHidden())
        return -2;
    long long span = static_cast<long long>(StatusBar->maximum()) - StatusBar->minimum();
    long long done = static_cast<long long>(StatusBar->value()) - StatusBar->minimum();
    if (span <= 0)
        return -1;
    int percent = static_cast<int>(done * 100 / span);
    int pixels = static_cast<int>(done * StatusBar->width() / span);
    return percent * 10000 + pixels;
}

void TfrmShowStatus::Paint()
{
    shown_ = ShownState();
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmShowStatus::ShowStatus(const std::string& text, int min, int max)
{
    // Shown first: the language texts applied on showing must not overwrite
    // the text of this call.
    if (isHidden()) {
        if (!centred_) {
            centred_ = true;
            if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
                QRect r = frameGeometry();
                r.moveCenter(s->availableGeometry().center());
                move(r.topLeft());
            }
        }
        Show();
    }
    SetCaption(text);
    Label1->setText(ToQString(text));
    QvConverter->ConvertForm(this, false, false);
    if (min == 0 && max == 0) {
        StatusBar->hide();
    } else {
        // A reversed range would make the gauge refuse every value.
        StatusBar->setRange(min, std::max(min, max));
        StatusBar->setValue(min);
        StatusBar->show();
    }
    Paint();
}

void TfrmShowStatus::StepStatus()
{
    if (cancellable_ && isVisible())
        ProcessInput();
    if (StatusBar->value() >= StatusBar->maximum())
        return;
    StatusBar->setValue(StatusBar->value() + 1);
    // Only a step the clerk can see is worth a repaint: a long run of small
    // steps would otherwise spend its time painting the same picture.
    if (isVisible() && ShownState() != shown_) {
        shown_ = ShownState();
        StatusBar->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void TfrmShowStatus::CloseStatus() { Close(); }

// ---------------------------------------------------------------- TStatusScope

void TStatusScope::FreeForm::operator()(TfrmShowStatus* f) const
{
    if (f)
        f->Free();
}

TStatusScope::TStatusScope(TfrmShowStatus& window, const std::string& text, int min, int max) : window_(&window)
{
    window.ShowStatus(text, min, max);
}

TStatusScope::TStatusScope(QWidget* owner, const std::string& text, int min, int max)
    : owned_(new TfrmShowStatus(owner)), window_(owned_.get())
{
    owned_->AfterConstruction();
    owned_->ShowStatus(text, min, max);
}

TStatusScope::~TStatusScope()
{
    // Closing must not throw out of a destructor that may run while an
    // exception is on its way out.
    try {
        if (window_)
            window_->CloseStatus();
    } catch (...) {
    }
}

}  // namespace zentar
