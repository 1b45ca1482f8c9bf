/*
 * Implements a data-aware table view over a TDataSetModel, together with its delegate, column
 * title header, record indicator column and a line edit with a dialog button. The delegate paints
 * each cell: stripe or focus colour, highlight of rows selected for batch work, form colour hooks,
 * check-box pictures, ledger money fields, the dotted focus frame and the rules. It also creates
 * the editors and writes their text back while the grid keeps a refused text in its editor. The
 * headers and the delegate read grid state directly, such as the model cursor row, the selected
 * bookmarks, the option flags and the held and refused editors. The grid paints blank striped rows
 * below the last record, remembers column widths by field name across model resets, and appends a
 * record when the clerk clicks below the data or presses Down on the last one. Check-box fields
 * and custom editors are registered by field name, keyed by FieldKey.
 */
#include "FDBGrid.h"

#include "controls/ExceptionGuard.h"
#include "controls/LibRTTI.h"
#include "platform/CodePage.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace zentar {

// ====================================================================== colours

void TFDBGridColors::Set(TColor& slot, TColor color)
{
    // Setting an unchanged colour neither relays the grid out nor emits LookChanged.
    if (slot == color)
        return;
    slot = color;
    // Without a grid the colour is only stored.
    if (grid_)
        grid_->LayoutChanged();
}

// ====================================================================== check-box pictures

namespace {

// Used both to draw the pictures and to centre them in a cell.
constexpr int kCheckWidth = 19;
constexpr int kCheckHeight = 14;

// The 19 × 14 check-box picture of a cell: a sunken white box, a dark tick
// when checked. Drawn once per process; kept as images, which (unlike
// pixmaps) may outlive the application object at exit.
const QImage& CheckPicture(bool checked)
{
    // The first call draws both pictures; every later call only returns the stored ones.
    static bool drawn = false;
    static QImage on, off;
    if (!drawn) {
        drawn = true;
        // Pass 0 draws the unchecked picture, pass 1 the checked one.
        for (int i = 0; i < 2; ++i) {
            QImage pm(kCheckWidth, kCheckHeight, QImage::Format_ARGB32_Premultiplied);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            // A 13 × 13 box at x 3 leaves 3 pixels on either side of the 19-pixel width and one
            // row free below.
            const QRect box(3, 0, 13, 13);
            p.fillRect(box, Qt::white);
            // Sunken frame: shadow top and left, light bottom and right.
            p.setPen(QColor(128, 128, 128));
            p.drawLine(box.left(), box.top(), box.right(), box.top());
            p.drawLine(box.left(), box.top(), box.left(), box.bottom());
            p.setPen(QColor(64, 64, 64));
            p.drawLine(box.left() + 1, box.top() + 1, box.right() - 1, box.top() + 1);
            p.drawLine(box.left() + 1, box.top() + 1, box.left() + 1, box.bottom() - 1);
            p.setPen(QColor(212, 208, 200));
            p.drawLine(box.left() + 1, box.bottom(), box.right(), box.bottom());
            p.drawLine(box.right(), box.top() + 1, box.right(), box.bottom());
            if (i == 1) {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                QPainterPath tick;
                tick.moveTo(6.0, 6.0);
                tick.lineTo(8.5, 8.8);
                tick.lineTo(13.0, 3.5);
                p.drawPath(tick);
            }
            // The painter is ended before the image is copied into the static slot, so the stored
            // copy holds the finished drawing.
            p.end();
            (i == 1 ? on : off) = pm;
        }
    }
    return checked ? on : off;
}

// Runs a form's colour or image hook while painting. A hook that raises
// leaves the defaults, as a cell whose text cannot be shown shows nothing: an
// error box in the middle of a paint would come back with every cell.
template <class F>
bool PaintHook(F&& hook) noexcept
{
    try {
        // Callers hand the hook copies of their values and take them over only on true, so a hook
        // that raises changes none of them.
        hook();
        return true;
    } catch (...) {
        return false;
    }
}

QString FieldKey(const std::string& name)
{
    // Trimmed and upper-cased, so " amount" and "AMOUNT" share one entry in the check-box, custom
    // editor and column width tables.
    return ToQString(name).trimmed().toUpper();
}

}  // namespace

// ====================================================================== TDBComboDlg

TDBComboDlg::TDBComboDlg(QWidget* parent) : QLineEdit(parent)
{
    button_ = new QToolButton(this);
    button_->setObjectName("Button");
    button_->setText(QStringLiteral("..."));
    button_->setCursor(Qt::ArrowCursor);
    // The button must not take the focus: the edit (an in-place editor of a
    // grid) would lose it and close.
    button_->setFocusPolicy(Qt::NoFocus);
    // The click handler runs through the same guard as F2, so a raising OnCustomDlg does not
    // escape the signal.
    connect(button_, &QToolButton::clicked, this, Guarded(this, [this] { DoCustomDlg(); }));
    PlaceButton();
}

TDBComboDlg::~TDBComboDlg() = default;

void TDBComboDlg::SetShowButton(bool on)
{
    showButton_ = on;
    PlaceButton();
}

void TDBComboDlg::DoCustomDlg()
{
    // The callback runs before the signal, so connected slots see what it did.
    if (OnCustomDlg)
        OnCustomDlg(this);
    emit CustomDlg();
}

void TDBComboDlg::keyPressEvent(QKeyEvent* event)
{
    // Only a bare F2 opens the dialog; Shift+F2 and the like go to the line edit.
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        event->accept();
        GuardedCall(this, [this] { DoCustomDlg(); });
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDBComboDlg::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

void TDBComboDlg::PlaceButton()
{
    button_->setVisible(showButton_);
    const int side = std::max(height(), 4);
    // For example, a height of 22 gives a button 20 wide, while a height of 15 gives one 15 wide.
    const int w = std::min(side, 20);
    button_->setGeometry(width() - w, 0, w, height());
    // The right text margin keeps typed text from running under the button; with the button hidden
    // the text uses the full width.
    setTextMargins(0, 0, showButton_ ? w : 0, 0);
}

// ====================================================================== delegate

class TFDBGridDelegate : public QStyledItemDelegate {
public:
    explicit TFDBGridDelegate(TFDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        TField* field = grid_->FieldOfColumn(index.column());
        const bool current = row == grid_->model_->CursorRow();
        QColor bg = grid_->RowColor(row);
        QColor fg = grid_->palette().color(QPalette::Text);
        QFont font = option.font;
        // Checking for an empty list first spares a bookmark lookup for every painted cell when no
        // row is selected.
        if (grid_->multiSelect_ && !grid_->selected_.empty() && grid_->IsRowSelected(row)) {
            bg = ColorFromBGR(clHighlight, grid_->palette());
            fg = ColorFromBGR(clHighlightText, grid_->palette());
        }
        if (grid_->OnCalcCellColors) {
            QColor hookBg = bg, hookFg = fg;
            QFont hookFont = font;
            // The hook can override the stripe, focus and highlight colours and the font; when it
            // raises, the cell keeps them.
            if (PaintHook([&] { grid_->OnCalcCellColors(field, row, current, hookBg, hookFg, hookFont); })) {
                bg = hookBg;
                fg = hookFg;
                font = hookFont;
            }
        }

        painter->save();
        painter->fillRect(option.rect, bg);
        const QRect cell = option.rect;
        // A check-box cell shows only the picture, never the field's text.
        if (field && !grid_->checkBoxes_.empty() && grid_->ControlTypeOf(field->FieldName()) == ctCheckBox) {
            const QImage& pm = CheckPicture(grid_->IsChecked(row, field));
            // For example, a cell 80 wide at x 100 puts the picture at 100 + 30 + 2 = 132, with
            // one more pixel down from the vertical centre.
            painter->drawImage(cell.left() + (cell.width() - kCheckWidth) / 2 + 2,
                                cell.top() + (cell.height() - kCheckHeight) / 2 + 1, pm);
        } else {
            QStyleOptionViewItem opt = option;
            initStyleOption(&opt, index);
            // The style must not paint its own selection, focus or hover look, and the background
            // is already filled with the row colour.
            opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
            opt.backgroundBrush = Qt::NoBrush;
            opt.palette.setColor(QPalette::Text, fg);
            opt.font = font;
            opt.fontMetrics = QFontMetrics(font);
            const QWidget* w = option.widget;
            QStyle* style = w ? w->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        }
        // Money columns in ledger style, over what the base drew.
        if (field && grid_->currency_->Enabled()) {
            double number = 0;
            // Text that does not parse as a number is drawn as 0.
            if (!TryStrToFloat(FromQString(index.data(Qt::EditRole).toString()), number))
                number = 0;
            painter->setBrush(bg);
            grid_->currency_->PaintField(*painter, grid_->LedgerRect(cell), false, 1, number,
                                         ToQString(field->FieldName()));
        }
        // The current cell of a focused grid gets a dotted frame (the whole
        // row with RowSelect).
        if (current && grid_->hasFocus() && (grid_->rowSelect_ || index.column() == grid_->currentIndex().column())) {
            painter->setPen(QPen(fg, 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(cell.adjusted(1, 1, -2, -2));
        }
        // Drawn last, so the rules lie over the fill, the text and the focus frame.
        grid_->PaintRules(*painter, cell);
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TField* field = grid_->FieldOfColumn(index.column());
        // Without a field, or for a check-box column, no editor opens; editorEvent toggles the
        // check box instead.
        if (!field)
            return nullptr;
        switch (grid_->ControlTypeOf(field->FieldName())) {
        case ctCheckBox:
            return nullptr;
        case ctCustomEdit:
            // A custom editor that has been destroyed reads as null here and falls through to the
            // default editor.
            if (QWidget* editor = grid_->CustomEditor(field->FieldName())) {
                // The form's widget is moved into the view for the time of the edit; PutAway takes
                // it back.
                editor->setParent(parent);
                editor->setAutoFillBackground(true);
                return editor;
            }
            break;
        case ctDefault:
            break;
        }
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // No length limit here: a field's size counts bytes of the code page,
        // an edit counts characters; the field itself refuses what is too long.
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            edit->setFrame(false);
        return editor;
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        // A column's own editor belongs to the form: it goes back where the
        // form put it, hidden, instead of being destroyed.
        if (grid_->PutAway(editor))
            return;
        // Only editors that are not registered custom editors are destroyed.
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Editors without a user property are read through their "text" property.
        const QByteArray name = editor->metaObject()->userProperty().name();
        const QVariant value = editor->property(name.isEmpty() ? "text" : name.constData());
        // Unchanged text is not written: leaving an editor the clerk did not
        // touch must not put the record into edit state.
        if (value == index.data(Qt::EditRole))
            return;
        // Writing repaints the cell, which would show the field's old text
        // in the editor again: the editor keeps what was typed.
        grid_->heldEditor_ = editor;
        // On success the hold ends at once; on refusal heldEditor_ stays set, so later repaints
        // keep the typed text, and refusedEditor_ makes closeEditor keep the editor open.
        if (model->setData(index, value, Qt::EditRole))
            grid_->heldEditor_ = nullptr;
        else
            grid_->refusedEditor_ = editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (editor == grid_->heldEditor_)
            return;
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // One pixel short on the right and bottom so the cell's rules stay visible around the
        // editor.
        editor->setGeometry(option.rect.adjusted(0, 0, -1, -1));
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        TField* field = grid_->FieldOfColumn(index.column());
        if (field && grid_->ControlTypeOf(field->FieldName()) == ctCheckBox) {
            if (event->type() == QEvent::MouseButtonRelease) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                // Only a release of the left button inside the cell toggles, so a press that is
                // dragged off the cell changes nothing.
                if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint())) {
                    grid_->ToggleCheckBox(index.row(), index.column());
                    return true;
                }
            } else if (event->type() == QEvent::MouseButtonDblClick) {
                return true;  // a double click is two clicks, never an editor
            } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
                grid_->ToggleCheckBox(index.row(), index.column());
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* editor = qobject_cast<QWidget*>(object);
        // Enter is handled here only while an editor is open; without an editor
        // TFDBGrid::keyPressEvent moves the column.
        if (editor && event->type() == QEvent::KeyPress && grid_->enterMovesToNextColumn_) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
                emit commitData(editor);
                // Closing may fail: closeEditor keeps an editor whose text was refused.
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                QPointer<TFDBGrid> grid = grid_;
                // After the editor is gone, so that the move posts nothing
                // half-written; a refused text keeps the editor and the column.
                QTimer::singleShot(0, grid_, [grid] {
                    // The grid may be gone by the time the timer fires, and a still open editor
                    // means the text was refused, so the cell stays.
                    if (grid && !grid->InplaceEditor())
                        GuardedCall(grid, [&] { grid->MoveToNextColumn(); });
                });
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TFDBGrid* grid_;
};

// ====================================================================== titles

class TFDBGridHeader : public QHeaderView {
public:
    explicit TFDBGridHeader(TFDBGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid)
    {
        // The title clicks feed TitleClicked through sectionClicked.
        setSectionsClickable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignCenter);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        TField* field = grid_->FieldOfColumn(logicalIndex);
        QColor bg = ColorFromBGR(clBtnFace, palette());
        QFont font = this->font();
        if (field && grid_->OnCalcTitleAttributes) {
            QColor hookBg = bg;
            QFont hookFont = font;
            // The hook gets copies; when it raises, the title keeps the button face and the header
            // font.
            if (PaintHook([&] { grid_->OnCalcTitleAttributes(field, hookBg, hookFont); })) {
                bg = hookBg;
                font = hookFont;
            }
        }
        int image = -1;
        // Any value other than 0 or 1, including -1 after a raising hook, draws no image.
        if (field && grid_->OnCalcTitleImage)
            if (!PaintHook([&] { image = grid_->OnCalcTitleImage(field); }))
                image = -1;

        painter->save();
        painter->fillRect(rect, bg);
        PaintRaised(*painter, rect, palette());
        QRect text = rect.adjusted(3, 1, -3, -1);
        if (image == 0 || image == 1) {
            // The sort image: a small triangle at the right, pointing up for
            // ascending, down for descending.
            const int cx = rect.right() - 8;
            const int cy = rect.center().y();
            QPainterPath tri;
            if (image == 0) {
                tri.moveTo(cx - 4, cy + 2);
                tri.lineTo(cx + 4, cy + 2);
                tri.lineTo(cx, cy - 3);
            } else {
                tri.moveTo(cx - 4, cy - 2);
                tri.lineTo(cx + 4, cy - 2);
                tri.lineTo(cx, cy + 3);
            }
            tri.closeSubpath();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(tri, ColorFromBGR(clBtnText, palette()));
            painter->setRenderHint(QPainter::Antialiasing, false);
            text.setRight(rect.right() - 15);
        }
        painter->setFont(font);
        painter->setPen(ColorFromBGR(clBtnText, palette()));
        painter->drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
                          model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString());
        painter->restore();
    }

public:
    // A raised cell: light top and left, shadow bottom and right.
    static void PaintRaised(QPainter& painter, const QRect& r, const QPalette& palette)
    {
        painter.setPen(ColorFromBGR(clBtnHighlight, palette));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(ColorFromBGR(clBtnShadow, palette));
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    }

private:
    TFDBGrid* grid_;
};

// The indicator column: the current record's mark (a triangle, a star for
// a new record, an I-beam while it is edited); continued as raised empty
// cells below the last record.
class TFDBGridIndicator : public QHeaderView {
public:
    explicit TFDBGridIndicator(TFDBGrid* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
        setHighlightSections(false);
        // Fixed width and the size hint agree at 12, so the layout never widens the column.
        setFixedWidth(12);
    }

protected:
    QSize sizeHint() const override { return QSize(12, QHeaderView::sizeHint().height()); }

    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        painter->save();
        painter->fillRect(rect, ColorFromBGR(clBtnFace, palette()));
        TFDBGridHeader::PaintRaised(*painter, rect, palette());
        TDataSet* ds = grid_->DataSet();
        // The mark goes only on the cursor row, and only while a data set is bound.
        if (ds && logicalIndex == grid_->model_->CursorRow()) {
            painter->setRenderHint(QPainter::Antialiasing);
            const QColor ink = ColorFromBGR(clBtnText, palette());
            const QPoint c = rect.center();
            if (ds->State() == dsInsert) {
                painter->setPen(QPen(ink, 1.2));
                for (int a = 0; a < 3; ++a) {
                    QTransform t;
                    // Three 7-pixel strokes through the centre, rotated by 0, 60 and 120 degrees,
                    // make a six-pointed star for a new record.
                    t.rotate(a * 60);
                    painter->drawLine(QPointF(c) + t.map(QPointF(0, -3.5)), QPointF(c) + t.map(QPointF(0, 3.5)));
                }
            } else if (ds->State() == dsEdit) {
                painter->setPen(QPen(ink, 1));
                // A vertical bar 9 pixels high with serifs 5 wide at both ends.
                painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
                painter->drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
                painter->drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
            } else {
                QPainterPath tri;
                // A filled triangle pointing right, 5 pixels wide and 9 high, for a record being
                // browsed.
                tri.moveTo(c.x() - 2, c.y() - 4);
                tri.lineTo(c.x() + 3, c.y());
                tri.lineTo(c.x() - 2, c.y() + 4);
                tri.closeSubpath();
                painter->fillPath(tri, ink);
            }
        }
        painter->restore();
    }

    void paintEvent(QPaintEvent* event) override
    {
        QHeaderView::paintEvent(event);
        if (!grid_->grawGridInBlank_)
            return;
        // The blank cells start just below the last record and use the default row height, so they
        // line up with the blank rows the grid paints; with no records they fill the column from
        // the top.
        const int top = grid_->DataBottom();
        const int step = grid_->verticalHeader()->defaultSectionSize();
        QPainter painter(viewport());
        for (int y = top; y < viewport()->height(); y += step) {
            QRect r(0, y, viewport()->width(), step);
            painter.fillRect(r, ColorFromBGR(clBtnFace, palette()));
            TFDBGridHeader::PaintRaised(painter, r, palette());
        }
    }

private:
    TFDBGrid* grid_;
};

// ====================================================================== TFDBGrid

TFDBGrid::TFDBGrid(QWidget* parent) : QTableView(parent), colors_(this)
{
    model_ = new TDataSetModel(this);
    currency_ = new TCurrencyStyle(this);
    currency_->setObjectName(QStringLiteral("CHNCurrencyFields"));
    // The currency style is a child of the grid and is marked as its sub-component.
    SetSubComponent(currency_, true);  // reached through the grid's property, no component of the form
    setModel(model_);
    setHorizontalHeader(new TFDBGridHeader(this));
    setVerticalHeader(new TFDBGridIndicator(this));
    setItemDelegate(new TFDBGridDelegate(this));
    // Without Qt's grid lines, PaintRules draws the cell lines, and the same rules appear on the
    // blank rows.
    setShowGrid(false);  // the delegate rules the cells, so the empty rows match them
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setAlternatingRowColors(false);
    // For example, a font 16 pixels high gives rows and a title row of at least 22 pixels.
    const int rowHeight = fontMetrics().height() + 6;
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    horizontalHeader()->setMinimumHeight(rowHeight);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            Guarded(this, [this](int column) { TitleClicked(column); }));
    // The focus colour follows the cursor, also when a program moves it.
    connect(model_, &TDataSetModel::cursorRowChanged, this, [this] {
        viewport()->update();
        verticalHeader()->viewport()->update();
    });
    BindCursor(this, model_);
    // A reset or new columns replace the header sections, so the widths are applied again from the
    // remembered table.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { SizeNewColumns(); });
    connect(model_, &QAbstractItemModel::columnsInserted, this, [this] { SizeNewColumns(); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { ColumnResized(column, width); });
    // Puts the edit triggers in line with the current read-only and editing flags.
    UpdateEditTriggers();
}

void TFDBGrid::SizeNewColumns()
{
    // A column's width belongs to its field, not to the open data set: a
    // reopened data set (which resets the model and so the header) shows its
    // columns as wide as the clerk or a grid view left them. A field shown for
    // the first time gets its display width (in characters, long texts
    // capped) or its title's, whichever is wider.
    const QFontMetrics fm(font());
    const QFontMetrics titleFm(horizontalHeader()->font());
    // The flag stays true for the whole loop, so ColumnResized ignores the grid's own
    // setColumnWidth calls; it is restored on return.
    QScopedValueRollback<bool> applying(applyingWidths_, true);
    for (int c = 0; c < model_->columnCount(); ++c) {
        TField* field = FieldOfColumn(c);
        if (!field)
            continue;
        const QString key = FieldKey(field->FieldName());
        auto known = columnWidths_.find(key);
        if (known != columnWidths_.end()) {
            setColumnWidth(c, known->second);
            continue;
        }
        // A display width of 0 counts as 2 and one of 100 as 40.
        const int chars = std::clamp(field->DisplayWidth(), 2, 40);
        // A display width counts characters of a digit's width (a Chinese
        // character is two): the font's average is narrower than a digit.
        const int byText = chars * std::max(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0'))) + 8;
        const int byTitle = titleFm.horizontalAdvance(ToQString(field->DisplayLabel())) + 12;
        const int width = std::max(byText, byTitle);
        // Stored at once, so the next reset reuses this width instead of measuring again.
        columnWidths_[key] = width;
        setColumnWidth(c, width);
    }
}

void TFDBGrid::ColumnResized(int column, int width)
{
    // Resizes that come from a model change or from applying stored widths do not overwrite what
    // the clerk set.
    if (applyingWidths_ || model_->IsChanging())
        return;
    if (TField* field = FieldOfColumn(column))
        columnWidths_[FieldKey(field->FieldName())] = width;
}

TFDBGrid::~TFDBGrid()
{
    // Editors the forms own are handed back before the viewport goes.
    for (auto& [key, custom] : customEditors_)
        if (custom.editor)
            PutAway(custom.editor);
}

bool TFDBGrid::PutAway(QWidget* editor)
{
    for (auto& [key, custom] : customEditors_)
        if (custom.editor == editor) {
            editor->hide();
            // An editor that is already in its home widget is only hidden.
            if (editor->parentWidget() != custom.home)
                editor->setParent(custom.home);
            return true;
        }
    return false;
}

void TFDBGrid::SetDataSource(TDataSource* source)
{
    model_->SetDataSource(source);
    viewport()->update();
}

TDataSource* TFDBGrid::DataSource() const { return model_->DataSource(); }
TDataSet* TFDBGrid::DataSet() const { return model_->DataSet(); }
TField* TFDBGrid::FieldOfColumn(int column) const { return model_->FieldAt(column); }

int TFDBGrid::ColumnOfField(const std::string& fieldName) const
{
    TDataSet* ds = DataSet();
    TField* field = ds ? ds->FindField(fieldName) : nullptr;
    return field ? model_->ColumnOf(field) : -1;
}

void TFDBGrid::LayoutChanged()
{
    // Used by the colour slots and the look options: relays the items out, repaints the cells and
    // both headers, then emits LookChanged.
    scheduleDelayedItemsLayout();
    viewport()->update();
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
    emit LookChanged();
}

void TFDBGrid::SetGrawGridInBlank(bool on)
{
    if (on == grawGridInBlank_)
        return;
    grawGridInBlank_ = on;
    LayoutChanged();
}

QColor TFDBGrid::RowColor(int row) const
{
    // The cursor row always shows the focus colour, even when it has a stripe number.
    if (row == model_->CursorRow())
        return ColorFromBGR(colors_.FocusRecColor(), palette());
    // Stripes count from 1, so row 0 uses RecordColor(1).
    return ColorFromBGR(colors_.RecordColor(row + 1), palette());
}

QColor TFDBGrid::BlankRowColor(int n) const
{
    // Numbered on from the last record, so the stripes go on without a break.
    return ColorFromBGR(colors_.RecordColor(model_->rowCount() + n + 1), palette());
}

// ---------------------------------------------------------------- options

void TFDBGrid::UpdateEditTriggers()
{
    // Edits open only on a grid that is not read-only and has editing on; then a double click, a
    // click on the current cell or any key starts one.
    if (readOnly_ || !editing_)
        setEditTriggers(QAbstractItemView::NoEditTriggers);
    else
        setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                        QAbstractItemView::AnyKeyPressed);
}

void TFDBGrid::SetReadOnly(bool on)
{
    readOnly_ = on;
    if (on)
        if (QWidget* editor = InplaceEditor())
            closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    UpdateEditTriggers();
}

void TFDBGrid::SetEditing(bool on)
{
    editing_ = on;
    UpdateEditTriggers();
}

void TFDBGrid::SetRowSelect(bool on)
{
    rowSelect_ = on;
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    LayoutChanged();
}

void TFDBGrid::SetIndicator(bool on)
{
    indicator_ = on;
    // Only shows or hides the indicator column; indicator_ is kept for the property.
    verticalHeader()->setVisible(on);
}

void TFDBGrid::SetRowLines(bool on)
{
    // An unchanged value does not relay the grid out.
    if (on == rowLines_)
        return;
    rowLines_ = on;
    LayoutChanged();
}

void TFDBGrid::SetColLines(bool on)
{
    if (on == colLines_)
        return;
    colLines_ = on;
    LayoutChanged();
}

void TFDBGrid::SetTitleButtons(bool on)
{
    // Only read by TitleClicked; the titles stay clickable either way.
    titleButtons_ = on;
}

void TFDBGrid::SetMultiSelect(bool on)
{
    multiSelect_ = on;
    // Turning multi-select off drops the rows selected so far, with a signal if there were any.
    if (!on)
        ClearSelectedRows();
}

// ---------------------------------------------------------------- columns

TField* TFDBGrid::SelectedField() const
{
    return FieldOfColumn(SelectedColumn());
}

int TFDBGrid::SelectedColumn() const
{
    QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

void TFDBGrid::SetSelectedColumn(int column)
{
    // A column out of range, or a grid without a cursor row, is ignored.
    if (column < 0 || column >= model_->columnCount())
        return;
    int row = model_->CursorRow();
    if (row < 0)
        return;
    QModelIndex target = model_->index(row, column);
    if (target != currentIndex())
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                      (rowSelect_ ? QItemSelectionModel::Rows
                                                                  : QItemSelectionModel::NoUpdate));
    // Scrolls even when the cell was already current, so it comes into view.
    scrollTo(target);
}

bool TFDBGrid::SetSelectedField(const std::string& fieldName)
{
    int column = ColumnOfField(fieldName);
    if (column < 0)
        return false;
    SetSelectedColumn(column);
    // False when the field has no column or the column did not become current.
    return SelectedColumn() == column;
}

void TFDBGrid::SetCheckBoxField(const std::string& fieldName, const std::string& checked, const std::string& unchecked)
{
    // Registering a field again replaces its values.
    checkBoxes_[FieldKey(fieldName)] = CheckBoxField{checked, unchecked};
    viewport()->update();
}

void TFDBGrid::SetCustomEditor(const std::string& fieldName, QWidget* editor)
{
    const QString key = FieldKey(fieldName);
    auto it = customEditors_.find(key);
    if (it != customEditors_.end() && it->second.editor && it->second.editor != editor) {
        // An old editor that is open now is closed, dropping its text, before it goes back to its
        // home.
        if (it->second.editor == InplaceEditor())
            closeEditor(it->second.editor, QAbstractItemDelegate::RevertModelCache);
        PutAway(it->second.editor);
    }
    if (!editor) {
        // A null editor removes the field's registration.
        customEditors_.erase(key);
        return;
    }
    editor->hide();
    // The parent the editor has now is where PutAway returns it after each edit.
    customEditors_[key] = CustomEdit{editor, editor->parentWidget()};
}

QWidget* TFDBGrid::CustomEditor(const std::string& fieldName) const
{
    auto it = customEditors_.find(FieldKey(fieldName));
    return it == customEditors_.end() ? nullptr : it->second.editor.data();
}

TControlType TFDBGrid::ControlTypeOf(const std::string& fieldName) const
{
    const QString key = FieldKey(fieldName);
    // A check-box registration wins over a custom editor for the same field; a custom editor that
    // has been destroyed counts as none.
    if (checkBoxes_.count(key))
        return ctCheckBox;
    auto it = customEditors_.find(key);
    if (it != customEditors_.end() && it->second.editor)
        return ctCustomEdit;
    return ctDefault;
}

bool TFDBGrid::CheckBoxValues(const std::string& fieldName, std::string& checked, std::string& unchecked) const
{
    auto it = checkBoxes_.find(FieldKey(fieldName));
    if (it == checkBoxes_.end())
        return false;
    checked = it->second.checked;
    unchecked = it->second.unchecked;
    return true;
}

bool TFDBGrid::IsChecked(int row, TField* field) const
{
    std::string checked, unchecked;
    if (!field || !CheckBoxValues(field->FieldName(), checked, unchecked))
        return false;
    int column = model_->ColumnOf(field);
    if (column < 0)
        return false;
    // Read by row: painting never moves the cursor. Fixed-width texts come
    // padded with blanks.
    QString text = model_->data(model_->index(row, column), Qt::EditRole).toString().trimmed();
    return text.compare(ToQString(checked).trimmed(), Qt::CaseInsensitive) == 0;
}

bool TFDBGrid::ToggleCheckBox(int row, int column)
{
    TField* field = FieldOfColumn(column);
    std::string checked, unchecked;
    // Toggling is refused on a read-only or non-editing grid, and for fields without check-box
    // values.
    if (!field || readOnly_ || !editing_ || !CheckBoxValues(field->FieldName(), checked, unchecked))
        return false;
    QModelIndex index = model_->index(row, column);
    if (!(model_->flags(index) & Qt::ItemIsEditable))
        return false;
    // A cell that shows unchecked, whatever its text, gets the checked value.
    const std::string& value = IsChecked(row, field) ? unchecked : checked;
    bool written = model_->setData(index, ToQString(value), Qt::EditRole);
    // Repaints the cell even when the write was refused, so the picture shows the field's value.
    update(index);
    return written;
}

// ---------------------------------------------------------------- rows selected for batch work

bool TFDBGrid::IsRowSelected(int row) const
{
    TDataSet* ds = DataSet();
    if (!ds || selected_.empty())
        return false;
    // Rows are kept as bookmarks, so the selection holds the same records when rows move or
    // reload; the lookup is a linear search of the list.
    TBookmark mark = ds->RowBookmark(row);
    return mark.IsValid() && std::find(selected_.begin(), selected_.end(), mark) != selected_.end();
}

void TFDBGrid::ToggleRowSelected(int row)
{
    TDataSet* ds = DataSet();
    if (!ds)
        return;
    TBookmark mark = ds->RowBookmark(row);
    // Rows without a valid bookmark cannot be selected.
    if (!mark.IsValid())
        return;  // a new record is not a row to work on yet
    auto it = std::find(selected_.begin(), selected_.end(), mark);
    if (it == selected_.end())
        selected_.push_back(mark);
    else
        selected_.erase(it);
    viewport()->update();
    emit SelectedRowsChanged();
}

void TFDBGrid::SelectAllRows()
{
    TDataSet* ds = DataSet();
    selected_.clear();
    // Only rows the model holds now are selected, and the signal is emitted even when none are.
    if (ds)
        for (int row = 0; row < model_->rowCount(); ++row) {
            TBookmark mark = ds->RowBookmark(row);
            if (mark.IsValid())
                selected_.push_back(mark);
        }
    viewport()->update();
    emit SelectedRowsChanged();
}

void TFDBGrid::ClearSelectedRows()
{
    // No signal when nothing was selected.
    if (selected_.empty())
        return;
    selected_.clear();
    viewport()->update();
    emit SelectedRowsChanged();
}

// ---------------------------------------------------------------- painting

int TFDBGrid::DataBottom() const
{
    const int rows = model_->rowCount();
    if (rows == 0)
        return 0;
    const int last = rows - 1;
    // In viewport coordinates: the y just below the last row, or 0 without rows.
    return verticalHeader()->sectionViewportPosition(last) + verticalHeader()->sectionSize(last);
}

int TFDBGrid::ColumnsRight() const
{
    int right = 0;
    for (int c = 0; c < model_->columnCount(); ++c)
        if (!isColumnHidden(c))
            right = std::max(right, columnViewportPosition(c) + columnWidth(c));
    // The right edge of the widest-reaching visible column in viewport coordinates, or 0 without
    // visible columns.
    return right;
}

void TFDBGrid::PaintRules(QPainter& painter, const QRect& cell) const
{
    painter.setPen(ColorFromBGR(clSilver, palette()));
    // Only the bottom and right edges of each cell are ruled, so neighbouring cells never draw the
    // same line twice.
    if (rowLines_)
        painter.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    if (colLines_)
        painter.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
}

QRect TFDBGrid::LedgerRect(const QRect& cell) const
{
    // Leaves out the rule pixels, so the ledger lines do not paint over the rules.
    return cell.adjusted(0, 0, colLines_ ? -1 : 0, rowLines_ ? -1 : 0);
}

void TFDBGrid::PaintBlankRows(QPainter& painter, const QRect& clip)
{
    const int top = DataBottom();
    const int height = viewport()->height();
    if (top >= height)
        return;
    const int step = verticalHeader()->defaultSectionSize();
    const int right = ColumnsRight();
    int n = 0;
    // For example, records ending at 66 in a 200-pixel viewport with 22-pixel rows give blank rows
    // at 66, 88 and so on up to 198, where the last one is cut.
    for (int y = top; y < height; y += step, ++n) {
        QRect rowRect(0, y, right, step);
        // Rows outside the repainted area are skipped, but n still counts them, so the stripes do
        // not shift.
        if (!rowRect.intersects(clip))
            continue;
        const QColor colour = BlankRowColor(n);
        for (int c = 0; c < model_->columnCount(); ++c) {
            if (isColumnHidden(c))
                continue;
            QRect cell(columnViewportPosition(c), y, columnWidth(c), step);
            painter.fillRect(cell, colour);
            if (currency_->Enabled()) {
                if (TField* field = FieldOfColumn(c)) {
                    painter.setBrush(colour);
                    // The ledger lines are drawn in blank mode with a value of 0.
                    currency_->PaintField(painter, LedgerRect(cell), true, 1, 0, ToQString(field->FieldName()));
                }
            }
            PaintRules(painter, cell);
        }
    }
}

void TFDBGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // The blank rows are painted over the base view, and only when a data set is bound.
    if (!grawGridInBlank_ || !model_->DataSet())
        return;
    QPainter painter(viewport());
    PaintBlankRows(painter, event->rect());
}

// ---------------------------------------------------------------- mouse and keys

QWidget* TFDBGrid::InplaceEditor() const
{
    // indexWidget answers the editor open on the index.
    QModelIndex current = currentIndex();
    // Null unless the view is editing the current cell.
    return current.isValid() && state() == QAbstractItemView::EditingState ? indexWidget(current) : nullptr;
}

bool TFDBGrid::EditorModified() const
{
    // Only line edits can report a change; any other editor counts as untouched.
    auto* edit = qobject_cast<QLineEdit*>(InplaceEditor());
    return edit && edit->isModified();
}

bool TFDBGrid::AppendByClick(int column)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return false;
    bool done = false;
    GuardedCall(this, [&] {
        // An untouched new record is either kept or cancelled, so clicks below the data never pile
        // up empty records.
        if (ds->State() == dsInsert && !ds->Modified() && !EditorModified()) {
            // The clerk clicks again below the untouched new record: it stays.
            if (model_->CursorRow() == model_->rowCount() - 1) {
                // A click below the data while the untouched new record is the last row only moves
                // the column.
                if (!rowSelect_)
                    SetSelectedColumn(column);
                done = true;
                return;
            }
            // The untouched new record is not the last row, so it is dropped before a new one is
            // appended.
            ds->Cancel();
        }
        // The rights are checked after the cancel, so a grid that may not insert still drops the
        // untouched record.
        if (!ds->CanModify() || !editing_ || !allowInsert_ || readOnly_)
            return;
        if (QWidget* editor = InplaceEditor()) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
            if (InplaceEditor())
                return;  // its text was refused: the clerk corrects it first
        }
        ds->Append();
        if (!rowSelect_)
            SetSelectedColumn(column);
        done = true;
    });
    return done;
}

void TFDBGrid::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Only clicks below the last record and left of the last column's right edge append; without
    // records that is almost the whole viewport.
    if (event->button() == Qt::LeftButton && DataSet() && pos.y() > DataBottom() && pos.x() < ColumnsRight() &&
        pos.y() < viewport()->height()) {
        // The grid takes the focus before appending, so the new record's cell gets the focus
        // frame.
        setFocus(Qt::MouseFocusReason);
        AppendByClick(columnAt(pos.x()));
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && multiSelect_ && (event->modifiers() & Qt::ControlModifier)) {
        int row = rowAt(pos.y());
        if (row >= 0)
            ToggleRowSelected(row);
    }
    // A Ctrl+click toggles the row and still goes to the base, which moves the cursor too.
    QTableView::mousePressEvent(event);
}

void TFDBGrid::keyPressEvent(QKeyEvent* event)
{
    // Enter outside an editor moves to the next column; inside one, the delegate's event filter
    // handles it.
    if (enterMovesToNextColumn_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        event->accept();
        MoveToNextColumn();
        return;
    }
    TDataSet* ds = DataSet();
    if (ds && ds->Active() && event->modifiers() == Qt::NoModifier) {
        // Down on the last record goes on to a new one, as a click below it
        // does (the binding has fetched the next packet first, if any).
        if (event->key() == Qt::Key_Down && model_->rowCount() > 0 &&
            model_->CursorRow() == model_->rowCount() - 1 && !model_->canFetchMore(QModelIndex())) {
            event->accept();
            // The new record opens in the current column, or in the first one when none is
            // current.
            AppendByClick(std::max(SelectedColumn(), 0));
            return;
        }
        // Escape outside an editor drops the changes of the record (a new
        // one goes away).
        if (event->key() == Qt::Key_Escape && (ds->State() == dsEdit || ds->State() == dsInsert)) {
            event->accept();
            // Escape with no pending change falls through to the base view.
            GuardedCall(this, [&] { ds->Cancel(); });
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void TFDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (refusedEditor_ && refusedEditor_ == editor) {
        // The flag lasts for one close only: this attempt is held back, the next one goes through
        // unless a new write is refused.
        refusedEditor_ = nullptr;
        if (hint != QAbstractItemDelegate::RevertModelCache) {
            // The clerk corrects the text where it was typed.
            editor->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Without this, setEditorData would keep skipping an editor that is reused for another cell.
    if (heldEditor_ == editor)
        heldEditor_ = nullptr;
    QTableView::closeEditor(editor, hint);
}

void TFDBGrid::MoveToNextColumn()
{
    QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // The next visible column to the right in the same row.
    for (int c = current.column() + 1; c < model_->columnCount(); ++c)
        if (!isColumnHidden(c)) {
            setCurrentIndex(model_->index(current.row(), c));
            return;
        }
    // On the last column of the last row the cursor stays; moving on never appends a record.
    if (current.row() + 1 >= model_->rowCount())
        return;
    // Wraps to the first visible column of the next row.
    for (int c = 0; c < model_->columnCount(); ++c)
        if (!isColumnHidden(c)) {
            setCurrentIndex(model_->index(current.row() + 1, c));
            return;
        }
}

void TFDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Repaints so the focus frame and the indicator mark follow the new current cell.
    viewport()->update();
    verticalHeader()->viewport()->update();
    // OnColEnter and ColEnter come only when the column changes; moving to another row in the same
    // column does not fire them.
    if (current.isValid() && current.column() != lastColumn_) {
        lastColumn_ = current.column();
        if (OnColEnter)
            GuardedCall(this, [this] { OnColEnter(); });
        emit ColEnter();
    }
}

void TFDBGrid::TitleClicked(int column)
{
    if (!titleButtons_)
        return;
    TField* field = FieldOfColumn(column);
    // A title without a field still emits the signal; the callback runs under the guard set on
    // sectionClicked in the constructor.
    if (field && OnTitleButtonClick)
        OnTitleButtonClick(field);
    emit TitleButtonClicked(column);
    // Repaints the titles so a sort image changed by the handler shows at once.
    horizontalHeader()->viewport()->update();
}

}  // namespace zentar
