// TExtPageControl, the page control of the document forms.
//
// - Pages are QWidget children carrying their component name (tbsHead1,
//   tbsBrowse ...). A page's tab can be hidden while the page stays in the
//   control (SetTabVisible); the tab index counts visible tabs only, so tab 1
//   of a control whose second page is hidden shows the third page. A page
//   whose tab is hidden can still be the active one (set by code, or the
//   only page of a control without tabs).
// - Every change of the active page that the clerk or the code asks for
//   (a click on a tab, Ctrl+Tab / Ctrl+PgDn / arrow keys on the tab bar, a
//   mnemonic, SetActivePage, setCurrentIndex, setCurrentWidget) asks
//   OnChanging first; an answer of false leaves the page where it is, nothing
//   moves or flickers. OnChange (and the signal PageChanged) follows a change
//   that happened. A change Qt forces (the active page's tab hidden or the
//   page removed) is not asked: there is nothing to keep.
// - Tabs are owner-drawn: OnDrawTab when assigned, else the active tab
//   filled with clActiveCaption, its caption bold in clCaptionText; inactive
//   tabs filled with clInactiveCaption, caption in clInactiveCaptionText,
//   moved down 2 pixels.
#pragma once

#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

#include <functional>

class QPainter;

namespace zentar {

class TExtPageControl;

// A page with the properties a language file or a settings document sets by
// name (Caption, TabVisible). Any QWidget serves as a page; this one only
// publishes them.
class TTabSheet : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool TabVisible READ TabVisible WRITE SetTabVisible)
    Q_PROPERTY(int PageIndex READ PageIndex)
    Q_PROPERTY(int TabIndex READ TabIndex)

public:
    // Added as the last page of `owner` (when given) with `caption`.
    explicit TTabSheet(TExtPageControl* owner = nullptr, const QString& caption = QString());

    TExtPageControl* PageControl() const;
    QString Caption() const;
    void SetCaption(const QString& caption);
    bool TabVisible() const;
    void SetTabVisible(bool visible);
    int PageIndex() const;
    int TabIndex() const;  // -1 while the tab is hidden

private:
    friend class TExtPageControl;
    QString caption_;   // kept while the sheet belongs to no control yet
    bool tabVisible_ = true;
};

// The tab bar that draws the tabs and asks before a click, a key or a wheel
// turn changes the page.
class TExtTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TExtTabBar(TExtPageControl* owner);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    TExtPageControl* owner_;
};

class TExtPageControl : public QTabWidget {
    Q_OBJECT
    Q_PROPERTY(int ActivePageIndex READ ActivePageIndex WRITE SetActivePageIndex)
    Q_PROPERTY(int TabIndex READ TabIndex WRITE SetTabIndex)
    Q_PROPERTY(int PageCount READ PageCount)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    explicit TExtPageControl(QWidget* parent = nullptr);
    ~TExtPageControl() override;

    // Pages in page order, hidden tabs included.
    int AddPage(QWidget* page, const QString& caption);
    int PageCount() const { return count(); }
    QWidget* Pages(int index) const { return widget(index); }
    int PageIndexOf(QWidget* page) const { return indexOf(page); }
    QWidget* FindPage(const QString& name) const;  // by objectName

    // The page keeps its place; only its tab goes. Hiding the active page's
    // tab activates the next visible one.
    void SetTabVisible(QWidget* page, bool visible);
    bool TabVisible(QWidget* page) const;
    // Shadows QTabWidget's, which would hide the page with its tab.
    void setTabVisible(int index, bool visible);

    QWidget* ActivePage() const { return currentWidget(); }
    // False when OnChanging refused or the page is not in the control. A page
    // whose tab is hidden can be made active (no tab shows as active then).
    // Asking for the active page changes nothing and asks nothing.
    bool SetActivePage(QWidget* page);
    int ActivePageIndex() const { return indexOf(currentWidget()); }
    bool SetActivePageIndex(int index);

    // Tab index ↔ pages with a visible tab.
    int TabCount() const;
    int TabIndex() const { return TabIndexOfPage(currentWidget()); }
    bool SetTabIndex(int tabIndex) { return SetActivePage(PageOfTabIndex(tabIndex)); }
    QWidget* PageOfTabIndex(int tabIndex) const;
    int TabIndexOfPage(QWidget* page) const;  // -1: not a page or tab hidden

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    void SetWidth(int v) { resize(v, height()); }
    void SetHeight(int v) { resize(width(), v); }

    // Called before a change of the active page; set allow to false to refuse.
    std::function<void(bool& allow)> OnChanging;
    // Called after the active page changed.
    std::function<void()> OnChange;
    // Draws tab `tabIndex` (counted among visible tabs) instead of the
    // built-in look.
    std::function<void(TExtPageControl* control, int tabIndex, bool active, QPainter& painter, const QRect& rect)>
        OnDrawTab;

    // Whether a change to `index` (a page index) may happen now: asks
    // OnChanging (guarded: a raising handler refuses). True for the active page.
    bool CanChangeTo(int index);

public slots:
    // Shadow QTabWidget's slots so that code asking for a page is asked too.
    void setCurrentIndex(int index);
    void setCurrentWidget(QWidget* widget);

signals:
    void PageChanged(QWidget* page);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void tabInserted(int index) override;

private:
    friend class TExtTabBar;
    void CurrentChanged(int index);
    // Draws one tab of the bar (page index `index`).
    void DrawTab(QPainter& painter, int index, const QRect& rect, bool active);

    TExtTabBar* bar_ = nullptr;
    QPointer<QWidget> shownPage_;  // the active page last reported
};

}  // namespace zentar
