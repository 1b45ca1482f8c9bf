#include "ExtPageControl.h"

#include "controls/Colors.h"
#include "controls/ExceptionGuard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace zentar {

// ---------------------------------------------------------------- TTabSheet

TTabSheet::TTabSheet(TExtPageControl* owner, const QString& caption) : QWidget(nullptr), caption_(caption)
{
    if (owner)
        owner->AddPage(this, caption);
}

TExtPageControl* TTabSheet::PageControl() const
{
    // A page lives in the tab widget's stack.
    QWidget* stack = parentWidget();
    return stack ? qobject_cast<TExtPageControl*>(stack->parentWidget()) : nullptr;
}

QString TTabSheet::Caption() const
{
    TExtPageControl* owner = PageControl();
    return owner ? owner->tabText(owner->indexOf(const_cast<TTabSheet*>(this))) : caption_;
}

void TTabSheet::SetCaption(const QString& caption)
{
    caption_ = caption;
    if (TExtPageControl* owner = PageControl())
        owner->setTabText(owner->indexOf(this), caption);
}

bool TTabSheet::TabVisible() const
{
    TExtPageControl* owner = PageControl();
    return owner ? owner->TabVisible(const_cast<TTabSheet*>(this)) : tabVisible_;
}

void TTabSheet::SetTabVisible(bool visible)
{
    tabVisible_ = visible;
    if (TExtPageControl* owner = PageControl())
        owner->SetTabVisible(this, visible);
}

int TTabSheet::PageIndex() const
{
    TExtPageControl* owner = PageControl();
    return owner ? owner->indexOf(const_cast<TTabSheet*>(this)) : -1;
}

int TTabSheet::TabIndex() const
{
    TExtPageControl* owner = PageControl();
    return owner ? owner->TabIndexOfPage(const_cast<TTabSheet*>(this)) : -1;
}

// ---------------------------------------------------------------- TExtTabBar

TExtTabBar::TExtTabBar(TExtPageControl* owner) : QTabBar(owner), owner_(owner)
{
    setObjectName("TabBar");
    setDrawBase(true);
    setUsesScrollButtons(true);
}

QSize TExtTabBar::tabSizeHint(int index) const
{
    // Measured with the bold font of the active tab, so that a caption never
    // gets cut when its tab becomes the active one.
    QFont bold = font();
    bold.setBold(true);
    QFontMetrics fm(bold);
    QSize size = QTabBar::tabSizeHint(index);
    int textWidth = fm.horizontalAdvance(QTabBar::tabText(index).remove(u'&'));
    size.setWidth(std::max(size.width(), textWidth + 24));
    size.setHeight(std::max(size.height(), fm.height() + 10));
    return size;
}

void TExtTabBar::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    const int current = currentIndex();
    // Inactive tabs first: the active one overlaps its neighbours.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i) || (i == current) != (pass == 1))
                continue;
            QStyleOptionTab option;
            initStyleOption(&option, i);
            option.text.clear();
            option.icon = QIcon();
            painter.drawControl(QStyle::CE_TabBarTabShape, option);
            owner_->DrawTab(painter, i, tabRect(i), i == current);
        }
}

void TExtTabBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        int index = tabAt(event->position().toPoint());
        if (index >= 0 && index != currentIndex() && !owner_->CanChangeTo(index)) {
            event->accept();
            return;
        }
    }
    QTabBar::mousePressEvent(event);
}

void TExtTabBar::keyPressEvent(QKeyEvent* event)
{
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: case Qt::Key_Up: step = -1; break;
    case Qt::Key_Right: case Qt::Key_Down: step = 1; break;
    default: QTabBar::keyPressEvent(event); return;
    }
    if (layoutDirection() == Qt::RightToLeft && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right))
        step = -step;
    for (int i = currentIndex() + step; i >= 0 && i < count(); i += step)
        if (isTabVisible(i) && isTabEnabled(i)) {
            if (owner_->CanChangeTo(i))
                static_cast<QTabWidget*>(owner_)->setCurrentIndex(i);  // asked already
            break;
        }
    event->accept();
}

void TExtTabBar::wheelEvent(QWheelEvent* event)
{
    // Turning the wheel over the tabs scrolls nothing and changes no page.
    event->ignore();
}

bool TExtTabBar::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut) {
        auto* shortcut = static_cast<QShortcutEvent*>(event);
        for (int i = 0; i < count(); ++i)
            if (isTabVisible(i) && isTabEnabled(i) && QKeySequence::mnemonic(tabText(i)) == shortcut->key()) {
                if (owner_->CanChangeTo(i))
                    static_cast<QTabWidget*>(owner_)->setCurrentIndex(i);  // asked already
                return true;
            }
    }
    return QTabBar::event(event);
}

// ---------------------------------------------------------------- TExtPageControl

TExtPageControl::TExtPageControl(QWidget* parent) : QTabWidget(parent)
{
    bar_ = new TExtTabBar(this);
    setTabBar(bar_);
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { CurrentChanged(index); });
}

TExtPageControl::~TExtPageControl() = default;

int TExtPageControl::AddPage(QWidget* page, const QString& caption)
{
    return addTab(page, caption);
}

QWidget* TExtPageControl::FindPage(const QString& name) const
{
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return widget(i);
    return nullptr;
}

void TExtPageControl::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    // A sheet told before it had a control keeps its caption and hidden tab.
    if (auto* sheet = qobject_cast<TTabSheet*>(widget(index))) {
        if (tabText(index).isEmpty() && !sheet->caption_.isEmpty())
            setTabText(index, sheet->caption_);
        if (!sheet->tabVisible_)
            setTabVisible(index, false);
    }
}

void TExtPageControl::SetTabVisible(QWidget* page, bool visible)
{
    int index = indexOf(page);
    if (index < 0)
        return;
    setTabVisible(index, visible);
}

void TExtPageControl::setTabVisible(int index, bool visible)
{
    QWidget* page = widget(index);
    if (!page)
        return;
    if (auto* sheet = qobject_cast<TTabSheet*>(page))
        sheet->tabVisible_ = visible;
    // The bar alone: QTabWidget would hide the page with its tab, and would
    // make a page current when its tab comes back. The page of a hidden tab
    // stays active when no other tab can take over (a lines page without a
    // tab row); the bar asks the control to lay itself out again.
    bar_->setTabVisible(index, visible);
    // Without a visible tab the row of tabs goes, and the page takes its room.
    bar_->setVisible(TabCount() > 0);
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool TExtPageControl::TabVisible(QWidget* page) const
{
    int index = indexOf(page);
    return index >= 0 && isTabVisible(index);
}

bool TExtPageControl::SetActivePage(QWidget* page)
{
    int index = indexOf(page);
    if (index < 0)
        return false;
    if (index == ActivePageIndex()) {
        QTabWidget::setCurrentIndex(index);  // the bar may have had no current tab
        return true;
    }
    if (!CanChangeTo(index))
        return false;
    QTabWidget::setCurrentIndex(index);
    return ActivePageIndex() == index;
}

bool TExtPageControl::SetActivePageIndex(int index)
{
    return SetActivePage(widget(index));
}

void TExtPageControl::setCurrentIndex(int index)
{
    SetActivePageIndex(index);
}

void TExtPageControl::setCurrentWidget(QWidget* widget)
{
    SetActivePage(widget);
}

int TExtPageControl::TabCount() const
{
    int n = 0;
    for (int i = 0; i < count(); ++i)
        n += isTabVisible(i) ? 1 : 0;
    return n;
}

QWidget* TExtPageControl::PageOfTabIndex(int tabIndex) const
{
    if (tabIndex < 0)
        return nullptr;
    for (int i = 0; i < count(); ++i)
        if (isTabVisible(i) && tabIndex-- == 0)
            return widget(i);
    return nullptr;
}

int TExtPageControl::TabIndexOfPage(QWidget* page) const
{
    int index = indexOf(page);
    if (index < 0 || !isTabVisible(index))
        return -1;
    int tab = 0;
    for (int i = 0; i < index; ++i)
        tab += isTabVisible(i) ? 1 : 0;
    return tab;
}

bool TExtPageControl::CanChangeTo(int index)
{
    if (index == ActivePageIndex())
        return true;
    bool allow = true;
    if (OnChanging) {
        // A handler that raises refuses the change; its error has been shown.
        if (!GuardedCall(this, [&] { OnChanging(allow); }))
            allow = false;
    }
    return allow;
}

void TExtPageControl::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Tab / Ctrl+PgDn and Ctrl+Shift+Tab / Ctrl+PgUp go round the visible
    // tabs, asking first.
    int step = 0;
    if ((event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) ||
        (event->key() == Qt::Key_PageDown && event->modifiers() == Qt::ControlModifier))
        step = 1;
    else if ((event->key() == Qt::Key_Backtab && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) ||
             (event->key() == Qt::Key_Tab && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) ||
             (event->key() == Qt::Key_PageUp && event->modifiers() == Qt::ControlModifier))
        step = -1;
    if (step == 0 || count() < 2) {
        QTabWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const int n = count();
    for (int k = 1, i = ActivePageIndex(); k < n; ++k) {
        i = (i + step + n) % n;
        if (isTabVisible(i) && isTabEnabled(i)) {
            if (CanChangeTo(i))
                QTabWidget::setCurrentIndex(i);
            return;
        }
    }
}

void TExtPageControl::CurrentChanged(int /*index*/)
{
    // The bar losing its current tab (the last visible one hidden) leaves the
    // page where it is: no change.
    QWidget* page = currentWidget();
    if (page == shownPage_)
        return;
    shownPage_ = page;
    if (OnChange)
        GuardedCall(this, [&] { OnChange(); });
    emit PageChanged(page);
}

void TExtPageControl::DrawTab(QPainter& painter, int index, const QRect& rect, bool active)
{
    if (OnDrawTab) {
        painter.save();
        // No error box in the middle of a paint: a drawing handler that
        // raises leaves the tab as far as it got.
        try {
            OnDrawTab(this, TabIndexOfPage(widget(index)), active, painter, rect);
        } catch (...) {
        }
        painter.restore();
        return;
    }
    painter.save();
    QRect fill = active ? rect.adjusted(2, 2, -2, -2) : rect.adjusted(1, 1, -1, -1);
    painter.fillRect(fill, ColorFromBGR(active ? clActiveCaption : clInactiveCaption, palette()));
    QFont f = font();
    f.setBold(active);
    painter.setFont(f);
    painter.setPen(ColorFromBGR(active ? clCaptionText : clInactiveCaptionText, palette()));
    QRect text = active ? fill : fill.translated(0, 2);
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, tabText(index));
    painter.restore();
}

}  // namespace zentar
