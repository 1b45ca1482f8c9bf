/*
 * Paints money values ledger-style, one digit per ruled column, for the grid cells of the fields
 * listed in CurrencyNames. PaintField looks up a field's decimals through DecimalsOf, which reads
 * list_. PaintCurrencyCell then sizes the columns with Columns, fills the background and draws the
 * rules coloured by RuleColor. It places the characters from ColumnText and the symbol at
 * SymbolColumn. Most setters store their value and call DoChanged, which emits Changed, calls
 * OnChange and repaints the grid. The font metrics are recomputed by UpdateMetrics whenever the
 * currency font is set.
 */
#include "CurrencyStyle.h"

#include "controls/ExceptionGuard.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zentar {

namespace {

// Gives "0" for 0 decimals (or fewer) and "0.000" for 3.
QString FormatOf(int decimals)
{
    QString f = QStringLiteral("0");
    if (decimals > 0)
        f += u'.' + QString(decimals, u'0');
    return f;
}

// Keeps the family and size but drops every emphasis, so the ledger digits stay plain whatever
// font is handed in.
QFont Regular(QFont font)
{
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

// Fixed-point text as the number format "0.00" gives it: rounded half away
// from zero, no thousand separators.
QString FormatFixed(double value, int decimals)
{
    // Rounds the magnitude, so the sign cannot bias the rounding: 1.5 and -1.5 at 0 decimals give
    // "2" and "-2".
    const double scale = std::pow(10.0, decimals);
    double scaled = std::round(std::fabs(value) * scale);
    QString text = QString::number(scaled / scale, 'f', decimals);
    // The sign is added only when the rounded magnitude is nonzero, so -0.004 at 2 decimals gives
    // "0.00", not "-0.00".
    if (value < 0 && scaled != 0)
        text.prepend(u'-');
    return text;
}

}  // namespace

// Parented to the grid, so it is deleted with it; grid_ is a QPointer and becomes null if the grid
// goes first.
TCurrencyStyle::TCurrencyStyle(QWidget* grid) : QObject(grid), grid_(grid)
{
    currencyFont_ = Regular(grid ? grid->font() : QApplication::font());
    negativeFont_ = grid ? grid->font() : QApplication::font();
    // The default ";;" splits into three empty entries, which never match, because DecimalsOf
    // rejects an empty field name.
    list_ = currencyNames_.split(u';');
    UpdateMetrics();
}

TCurrencyStyle::~TCurrencyStyle() = default;

void TCurrencyStyle::DoChanged()
{
    GuardedCall(this, [this] {
        emit Changed();
        if (OnChange)
            OnChange(this);
    });
    // A scroll area draws its cells on the viewport, so updating the outer widget alone would not
    // repaint them.
    if (grid_) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(grid_.data()))
            area->viewport()->update();
        else
            grid_->update();
    }
}

// The negative look is seen only while the value is negative.
void TCurrencyStyle::ChangedWhenNegative()
{
    // negative_ is the Value stored by SetValue, not the value of any painted cell.
    if (negative_)
        DoChanged();
}

void TCurrencyStyle::SetEnabled(bool on)
{
    // Setting the same state again sends no notification.
    if (on == enabled_)
        return;
    enabled_ = on;
    DoChanged();
}

void TCurrencyStyle::SetCurrencyNames(const QString& names)
{
    if (names == currencyNames_)
        return;
    currencyNames_ = names;
    // Entries are separated by ";" or by line breaks (CR, LF or both).
    static const QRegularExpression separators(QStringLiteral("\r\n|\r|\n|;"));
    // "AMOUNT;PRICE=4\r\nRATE" gives AMOUNT, PRICE=4 and RATE. Empty parts from doubled or
    // trailing separators are kept but never match.
    list_ = names.split(separators);
    DoChanged();
}

int TCurrencyStyle::DecimalsOf(const QString& fieldName) const
{
    if (fieldName.isEmpty())
        return -1;
    // Names compare without regard to case, as the field names do.
    for (const QString& line : list_) {
        // The first matching entry wins. "PRICE=4" gives 4 for "price", and "PRICE=x" or
        // "PRICE=-1" gives DecimalNumber.
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0) {
            if (line.left(eq).compare(fieldName, Qt::CaseInsensitive) != 0)
                continue;
            bool ok = false;
            const int decimals = line.mid(eq + 1).toInt(&ok);
            // No number, or a negative one: the common number of decimals.
            return ok && decimals >= 0 ? decimals : decimalNumber_;
        }
        // A bare name uses the common number of decimals.
        if (line.compare(fieldName, Qt::CaseInsensitive) == 0)
            return decimalNumber_;
    }
    return -1;
}

void TCurrencyStyle::SetDecimalNumber(int value)
{
    // Decimals must stay below DigitalNumber, so at least one integer column remains; format_
    // follows the accepted value.
    if (value < 0 || value >= digitalNumber_)
        return;
    decimalNumber_ = value;
    format_ = FormatOf(value);
    DoChanged();
}

void TCurrencyStyle::SetDigitalNumber(int value)
{
    // The digit count may not drop below the decimals or exceed 18.
    if (value < decimalNumber_ || value > 18)
        return;
    digitalNumber_ = value;
    DoChanged();
}

void TCurrencyStyle::SetMaxLength(int value)
{
    if (value < 0 || value > 18)
        return;
    // MaxLength is only stored: it sends no notification and nothing here reads it.
    maxLength_ = value;
}

void TCurrencyStyle::SetCurrencyFont(const QFont& font)
{
    currencyFont_ = Regular(font);
    // The ENG and CHN metrics derive from currencyFont_, so they are refreshed before listeners
    // are told.
    UpdateMetrics();
    DoChanged();
}

void TCurrencyStyle::SetCurrencyFontColor(TColor color)
{
    currencyFontColor_ = color;
    DoChanged();
}

void TCurrencyStyle::SetNegativeFont(const QFont& font)
{
    // Unlike the currency font, the negative font keeps its bold, italic and other emphasis.
    negativeFont_ = font;
    ChangedWhenNegative();
}

void TCurrencyStyle::SetNegativeFontColor(TColor color)
{
    negativeFontColor_ = color;
    ChangedWhenNegative();
}

void TCurrencyStyle::SetCurrencySymbol(const QString& symbol)
{
    currencySymbol_ = symbol;
    DoChanged();
}

void TCurrencyStyle::SetCurrencySymbolAligned(bool on)
{
    currencySymbolAligned_ = on;
    DoChanged();
}

void TCurrencyStyle::SetColorUseGridCellColor(bool on)
{
    colorUseGridCellColor_ = on;
    DoChanged();
}

void TCurrencyStyle::SetNegativeColor(TColor color)
{
    negativeColor_ = color;
    ChangedWhenNegative();
}

void TCurrencyStyle::SetShowNegativeColor(bool on)
{
    showNegativeColor_ = on;
    ChangedWhenNegative();
}

void TCurrencyStyle::SetShowNegativeFont(bool on)
{
    showNegativeFont_ = on;
    ChangedWhenNegative();
}

void TCurrencyStyle::SetShowNegativeSign(bool on)
{
    showNegativeSign_ = on;
    ChangedWhenNegative();
}

void TCurrencyStyle::SetGridLineColor(TColor color)
{
    gridLineColor_ = color;
    DoChanged();
}

void TCurrencyStyle::SetGridLineWidth(int width)
{
    // A width of 0 is accepted. The columns then touch, and PaintCurrencyCell draws no rules.
    if (width < 0)
        return;
    gridLineWidth_ = width;
    DoChanged();
}

void TCurrencyStyle::SetKilobitSeparatorColor(TColor color)
{
    kilobitSeparatorColor_ = color;
    DoChanged();
}

void TCurrencyStyle::SetDecimalSeparatorColor(TColor color)
{
    decimalSeparatorColor_ = color;
    DoChanged();
}

void TCurrencyStyle::SetTextLayout(TTextLayout layout)
{
    textLayout_ = layout;
    DoChanged();
}

void TCurrencyStyle::SetZeroEmpty(bool on)
{
    zeroEmpty_ = on;
    DoChanged();
}

void TCurrencyStyle::SetValue(double value)
{
    // Only records the value; it neither notifies nor repaints.
    negative_ = value < 0;
    magnitude_ = std::fabs(value);
}

void TCurrencyStyle::UpdateMetrics()
{
    const QFontMetrics digits(currencyFont_);
    engWidth_ = digits.horizontalAdvance(u'0');
    engHeight_ = digits.height();
    // A narrowed copy for a Chinese unit caption above the columns: as high
    // as "分" in the currency font, about one and a half digits wide.
    const QString fen = QString::fromUtf8("分");
    QFont narrow = currencyFont_;
    // At least 1 pixel, since a font metrics height of 0 would be an invalid pixel size.
    narrow.setPixelSize(std::max(1, digits.height()));
    // For a digit advance of 8, the target is (8 + 4) / 2 = 6. With an average width of 12, the
    // stretch becomes 50 percent.
    const int target = (engWidth_ + engWidth_ / 2) / 2;
    const int natural = QFontMetrics(narrow).averageCharWidth();
    if (target > 0 && natural > 0)
        narrow.setStretch(std::clamp(target * 100 / natural, 1, 4000));
    const QFontMetrics chn(narrow);
    chnWidth_ = chn.horizontalAdvance(fen);
    chnHeight_ = chn.height();
}

void TCurrencyStyle::Assign(const TCurrencyStyle& other)
{
    // Self-assignment is skipped. The colour is copied first, so the one notification from
    // SetCurrencyFont already carries both.
    if (&other == this)
        return;
    currencyFontColor_ = other.currencyFontColor_;
    SetCurrencyFont(other.currencyFont_);
}

// ---------------------------------------------------------------- painting

TLedgerColumns TCurrencyStyle::Columns(int cellWidth, const QFont& font) const
{
    TLedgerColumns cols;
    cols.line = gridLineWidth_;
    if (cellWidth <= 0)
        return cols;
    int n = 0;
    int c = 0;
    if (fixColWidth_) {
        // For a cell 100 wide, a '0' of 8 and 1-pixel rules, c = 9, n = 100 / 10 = 10 and spare =
        // 100 - 9 - 90 = 1.
        c = QFontMetrics(font).horizontalAdvance(u'0') + 1;
        n = cellWidth / (gridLineWidth_ + c);
    } else {
        n = digitalNumber_;
        if (n > 0)
            c = (cellWidth - gridLineWidth_ * (n - 1)) / n;
    }
    // No room for one digit column: the cell is left as the grid drew it.
    if (n <= 0 || c <= 0)
        return cols;
    cols.count = n;
    cols.width = c;
    cols.spare = cellWidth - gridLineWidth_ * (n - 1) - n * c;
    return cols;
}

QString TCurrencyStyle::ColumnText(double value, int decimals, int n, bool blank) const
{
    if (n <= 0 || blank || (zeroEmpty_ && value == 0))
        return QString();
    decimals = std::max(0, decimals);
    const bool negative = value < 0;
    // With ShowNegativeSign off, the magnitude is formatted, so no minus takes up a column.
    QString text = FormatFixed(negative && !showNegativeSign_ ? -value : value, decimals);
    const int g = currencySymbol_.isEmpty() ? 0 : 1;
    // The point takes no column and a symbol takes one: "1234.50" with a symbol needs 7 columns.
    const int needed = static_cast<int>(text.size()) - (decimals > 0 ? 1 : 0) + g;
    QString intPart, decPart;
    if (needed > n) {
        // Too many digits for the columns: every digit column shows "#".
        intPart = QString(std::max(0, n - decimals - g), u'#');
        decPart = QString(decimals, u'#');
    } else {
        const qsizetype point = text.indexOf(u'.');
        intPart = point >= 0 ? text.left(point) : text;
        decPart = point >= 0 ? text.mid(point + 1) : QString();
    }
    // Right-aligned: the decimals in the last columns, the integer part
    // (sign included) just left of the decimal rule.
    QString columns(n, u' ');
    for (int k = 0; k < decPart.size(); ++k) {
        const int col = n - decimals + k;
        if (col >= 0 && col < n)
            columns[col] = decPart[k];
    }
    const int intEnd = n - decimals;  // first decimal column
    for (int k = 0; k < intPart.size(); ++k) {
        // For 1234.5 at 2 decimals in 8 columns, "1234" fills columns 2 to 5 and "50" fills 6 and
        // 7, giving "  123450".
        const int col = intEnd - static_cast<int>(intPart.size()) + k;
        if (col >= 0 && col < n)
            columns[col] = intPart[k];
    }
    return columns;
}

int TCurrencyStyle::SymbolColumn(const QString& columns, int decimals) const
{
    if (currencySymbol_.isEmpty() || columns.isEmpty())
        return -1;
    // Free leading columns before the first character.
    int first = 0;
    while (first < columns.size() && columns[first] == u' ')
        ++first;
    // The first character is looked for only among the integer columns, so the symbol never lands
    // on a decimal.
    const int intColumns = static_cast<int>(columns.size()) - std::max(0, decimals);
    if (first > intColumns)
        first = intColumns;  // nothing in the integer columns
    if (first <= 0)
        return -1;
    // For "  123450", 2 columns are free, so the symbol goes in column 1, or in column 0 when
    // aligned.
    if (currencySymbolAligned_ || first == 1)
        return 0;
    return first - 1;
}

TColor TCurrencyStyle::RuleColor(int i, int n, int decimals) const
{
    // With 10 columns and 2 decimals, the rule before column 8 is at the point (0), and those
    // before columns 5 and 2 are 3 and 6 away, so they take the kilobit colour.
    const int fromPoint = n - decimals - i;
    if (fromPoint == 0)
        return decimalSeparatorColor_;
    if (fromPoint % 3 == 0)
        return kilobitSeparatorColor_;
    return gridLineColor_;
}

void TCurrencyStyle::PaintField(QPainter& painter, const QRect& rect, bool blank, int topExtension, double value,
                                const QString& fieldName)
{
    if (!enabled_)
        return;
    const int decimals = DecimalsOf(fieldName);
    // Unlisted fields, and empty names, give -1 and are left as the grid drew them.
    if (decimals < 0)
        return;
    PaintCurrencyCell(painter, rect, blank, topExtension, decimals, value);
}

void TCurrencyStyle::PaintCurrencyCell(QPainter& painter, const QRect& rect, bool blank, int topExtension,
                                       int decimals, double value)
{
    if (!enabled_)
        return;
    decimals = std::max(0, decimals);
    const bool negative = value < 0;
    // The negative font and its colour go together, both under ShowNegativeFont.
    const QFont font = negative && showNegativeFont_ ? negativeFont_ : currencyFont_;
    const TColor ink = negative && showNegativeFont_ ? negativeFontColor_ : currencyFontColor_;
    // Columns are measured with the font actually drawn, so fixed-width columns follow the
    // negative font when it is used.
    const TLedgerColumns cols = Columns(rect.width(), font);
    if (cols.count <= 0)
        return;
    if (fixColWidth_)
        digitalNumber_ = cols.count;

    painter.save();
    painter.setFont(font);
    if (colorUseGridCellColor_ && painter.brush().style() != Qt::NoBrush)
        color_ = BGRFromColor(painter.brush().color());
    const QColor back = ColorFromBGR(negative && showNegativeColor_ ? negativeColor_ : color_);
    painter.fillRect(rect, back);

    // The rules: red at the decimal point, green every three columns from it.
    const int n = cols.count;
    if (cols.line > 0) {
        for (int i = 1; i < n; ++i) {
            // Rules reach topExtension pixels above the cell, over the grid's own horizontal line.
            const QRect rule(rect.left() + cols.RuleX(i), rect.top() - topExtension, cols.line,
                             rect.height() + topExtension);
            painter.fillRect(rule, ColorFromBGR(RuleColor(i, n, decimals)));
        }
    }

    const QString columns = ColumnText(value, decimals, n, blank);
    if (!columns.isEmpty()) {
        const QFontMetrics fm(font);
        const int zeroWidth = fm.horizontalAdvance(u'0');
        const int textHeight = fm.height();
        int dy = 0;
        switch (textLayout_) {
        case tlTop: dy = 0; break;
        // For a cell 20 high and text 15 high, dy = 5 / 2 + 1 = 3.
        case tlCenter: dy = (rect.height() - textHeight) / 2 + 1; break;
        case tlBottom: dy = rect.height() - textHeight; break;
        }
        painter.setPen(ColorFromBGR(ink));
        auto cell = [&](int i) {
            return QRect(rect.left() + cols.Left(i), rect.top(), cols.Width(i), rect.height());
        };
        for (int i = 0; i < n; ++i) {
            if (columns[i] == u' ')
                continue;
            const QRect r = cell(i);
            painter.fillRect(r, back);
            // Centred on the column proper (the first one's spare pixels at its left).
            const int x = rect.left() + (i == 0 ? cols.spare : cols.Left(i)) + (cols.width - zeroWidth) / 2;
            painter.save();
            // Clipping to the column keeps a wide glyph off the neighbouring rules.
            painter.setClipRect(r, Qt::IntersectClip);
            painter.drawText(QRect(x, rect.top() + dy, zeroWidth + cols.width, textHeight),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString(columns[i]));
            painter.restore();
        }
        const int symbol = SymbolColumn(columns, decimals);
        // SymbolColumn returns only a column that holds a space, so the symbol never covers a
        // digit.
        if (symbol >= 0) {
            const QRect r = cell(symbol);
            painter.fillRect(r, back);
            const int w = fm.horizontalAdvance(currencySymbol_);
            painter.save();
            painter.setClipRect(r, Qt::IntersectClip);
            painter.drawText(QRect(r.left() + (r.width() - w) / 2, rect.top() + dy, std::max(w, 1), textHeight),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, currencySymbol_);
            painter.restore();
        }
    }
    painter.restore();
}

}  // namespace zentar
