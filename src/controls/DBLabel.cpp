#include "DBLabel.h"

#include "controls/ExceptionGuard.h"
#include "platform/CodePage.h"
#include "platform/MessageService.h"
#include "platform/data/DB.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QVariant>

#include <algorithm>

namespace zentar {

TDBLabel::TDBLabel(QWidget* parent) : QLabel(parent)
{
    SetCaption(QString::fromUtf8("挂靠标签"));
    // Whatever the form sets right after creating the label (control, side,
    // gap) is taken into account once the event loop comes back.
    QCoreApplication::postEvent(this, new QEvent(RefreshEventType()));
}

QEvent::Type TDBLabel::RefreshEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool TDBLabel::event(QEvent* e)
{
    if (e->type() == RefreshEventType()) {
        GuardedCall(this, [this] { Refresh(); });
        return true;
    }
    const bool handled = QLabel::event(e);
    // The code-page converter gives the label another font: a label left of
    // its control grows leftward and must stay clear of it.
    if (e->type() == QEvent::FontChange) {
        adjustSize();
        Place();
    }
    return handled;
}

TDBLabel::~TDBLabel() { Unhook(); }

void TDBLabel::SetCaption(const QString& caption)
{
    setText(caption);
    adjustSize();
    Place();
}

void TDBLabel::SetFocusControl(QWidget* control)
{
    if (control == control_)
        return;
    if (control && parentWidget()) {
        for (QObject* child : parentWidget()->children()) {
            auto* other = qobject_cast<TDBLabel*>(child);
            if (other && other != this && other->FocusControl() == control) {
                MessageDlg(Utf8ToAnsi("不能同时有两个 DBLabel 指到同一个 Control."), TMsgDlgType::mtError,
                           Buttons({mbOK}));
                return;
            }
        }
    }
    Unhook();
    control_ = control;
    Hook();
    Refresh();
}

void TDBLabel::SetPos(TLabelPos pos)
{
    pos_ = pos;
    Refresh();
}

void TDBLabel::SetGap(int gap)
{
    gap = std::clamp(gap, 0, 255);
    if (gap == gap_)
        return;
    gap_ = gap;
    Refresh();
}

void TDBLabel::SetAutoAlign(bool on)
{
    autoAlign_ = on;
    Refresh();
}

void TDBLabel::SetAutoCaption(bool on)
{
    autoCaption_ = on;
    Refresh();
}

void TDBLabel::Refresh()
{
    UpdateCaption();
    Place();
}

void TDBLabel::UpdateCaption()
{
    if (!autoCaption_ || !control_)
        return;
    // A caption the field cannot give (no data set open, a field that
    // raises) leaves the label as it is.
    try {
        CaptionFromField();
    } catch (const std::exception&) {
    }
}

void TDBLabel::CaptionFromField()
{
    // Any control publishing DataSource and DataField serves; one without
    // them, or without such a field, leaves the caption as it is.
    auto* source = qobject_cast<TDataSource*>(control_->property("DataSource").value<QObject*>());
    QVariant fieldName = control_->property("DataField");
    if (!source || !source->DataSet() || !fieldName.isValid())
        return;
    const std::string name = FromQString(fieldName.toString());
    if (name.empty())
        return;
    TField* field = source->DataSet()->FindField(name);
    if (!field)
        return;
    QString caption = ToQString(field->DisplayLabel());
    if (caption != text()) {
        setText(caption);
        adjustSize();
    }
}

QPoint TDBLabel::Placement(TLabelPos pos, const QRect& c, const QSize& label, int gap)
{
    // Beside the control: level with it when both are as high, else centred
    // on it (halves truncated).
    auto sideTop = [&] { return label.height() == c.height() ? c.top() : c.top() + c.height() / 2 - label.height() / 2; };
    QPoint p;
    switch (pos) {
    case psTop: p = QPoint(c.left(), c.top() - label.height() - gap); break;
    case psLeft: p = QPoint(c.left() - label.width() - gap, sideTop()); break;
    case psRight: p = QPoint(c.left() + c.width() + gap, sideTop()); break;
    case psBottom: p = QPoint(c.left(), c.top() + c.height() + gap); break;
    }
    return QPoint(std::max(0, p.x()), std::max(0, p.y()));
}

void TDBLabel::Place()
{
    if (!autoAlign_ || !control_ || placing_)
        return;
    QRect c = control_->geometry();
    // A control under another parent is measured in this label's parent.
    if (parentWidget() && control_->parentWidget() != parentWidget())
        c.moveTopLeft(parentWidget()->mapFromGlobal(control_->mapToGlobal(QPoint(0, 0))));
    placing_ = true;
    move(Placement(pos_, c, size(), gap_));
    placing_ = false;
}

void TDBLabel::Hook()
{
    if (control_)
        control_->installEventFilter(this);
}

void TDBLabel::Unhook()
{
    if (control_)
        control_->removeEventFilter(this);
}

bool TDBLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == control_) {
        switch (event->type()) {
        // A hidden control gets its moves when it is shown: the label
        // follows then.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ParentChange:
            Place();
            break;
        case QEvent::DynamicPropertyChange:
            Refresh();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}

}  // namespace zentar
