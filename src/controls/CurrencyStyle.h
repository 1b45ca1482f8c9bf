// TCurrencyStyle, the ledger-style painter of a grid's money columns: every
// digit in a ruled column of its own, a red rule where the decimal point is
// and green rules every three columns from it, as on paper account books.
//
// The grid (TFDBGrid::CHNCurrencyFields) calls PaintField for every data cell
// it draws and for every cell of its empty rows below the last record; the
// painter works only while _Enabled and only for the fields named in
// CurrencyNames ("AMOUNT;PRICE=4": AMOUNT with DecimalNumber decimals, PRICE
// with 4; ";" or line breaks between the entries).
//
// Colours are kept as TColor (0x00BBGGRR) like everywhere in the forms and
// converted for drawing by ColorFromBGR.
#pragma once

#include "controls/Colors.h"
#include "platform/DLLBaseCtrller.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QPainter;
class QWidget;

namespace zentar {

namespace currencystyle {
Q_NAMESPACE
// Vertical place of the digits in their cell.
enum TTextLayout { tlTop, tlCenter, tlBottom };
Q_ENUM_NS(TTextLayout)
}  // namespace currencystyle

using currencystyle::TTextLayout;
using currencystyle::tlTop;
using currencystyle::tlCenter;
using currencystyle::tlBottom;

// The digit columns of one cell: `count` columns `width` wide, ruled
// `line` pixels apart; the `spare` pixels left over widen the first one.
// count 0 means the cell has no room for a single column.
struct TLedgerColumns {
    int count = 0;
    int width = 0;
    int spare = 0;
    int line = 1;
    // Left edge of column i (0-based) from the cell's left; the first column
    // starts at 0 and is spare + width wide.
    int Left(int i) const { return i == 0 ? 0 : spare + i * (line + width); }
    int Width(int i) const { return i == 0 ? spare + width : width; }
    // Left edge of the rule before column i (1..count-1).
    int RuleX(int i) const { return spare + i * (line + width) - line; }
};

class TCurrencyStyle : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool _Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString CurrencyNames READ CurrencyNames WRITE SetCurrencyNames)
    Q_PROPERTY(int DecimalNumber READ DecimalNumber WRITE SetDecimalNumber)
    Q_PROPERTY(int DigitalNumber READ DigitalNumber WRITE SetDigitalNumber)
    Q_PROPERTY(bool FixColWidth READ FixColWidth WRITE SetFixColWidth)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
    Q_PROPERTY(QFont CurrencyFont READ CurrencyFont WRITE SetCurrencyFont)
    Q_PROPERTY(uint CurrencyFontColor READ CurrencyFontColor WRITE SetCurrencyFontColor)
    Q_PROPERTY(QFont NegativeFont READ NegativeFont WRITE SetNegativeFont)
    Q_PROPERTY(uint NegativeFontColor READ NegativeFontColor WRITE SetNegativeFontColor)
    Q_PROPERTY(QString CurrencySymbol READ CurrencySymbol WRITE SetCurrencySymbol)
    Q_PROPERTY(bool CurrencySymbolAligned READ CurrencySymbolAligned WRITE SetCurrencySymbolAligned)
    Q_PROPERTY(uint Color READ Color WRITE SetColor)
    Q_PROPERTY(bool ColorUseGridCellColor READ ColorUseGridCellColor WRITE SetColorUseGridCellColor)
    Q_PROPERTY(uint NegativeColor READ NegativeColor WRITE SetNegativeColor)
    Q_PROPERTY(bool ShowNegativeColor READ ShowNegativeColor WRITE SetShowNegativeColor)
    Q_PROPERTY(bool ShowNegativeFont READ ShowNegativeFont WRITE SetShowNegativeFont)
    Q_PROPERTY(bool ShowNegativeSign READ ShowNegativeSign WRITE SetShowNegativeSign)
    Q_PROPERTY(uint GridLineColor READ GridLineColor WRITE SetGridLineColor)
    Q_PROPERTY(int GridLineWidth READ GridLineWidth WRITE SetGridLineWidth)
    Q_PROPERTY(uint KilobitSeparatorColor READ KilobitSeparatorColor WRITE SetKilobitSeparatorColor)
    Q_PROPERTY(uint DecimalSeparatorColor READ DecimalSeparatorColor WRITE SetDecimalSeparatorColor)
    Q_PROPERTY(zentar::currencystyle::TTextLayout TextLayout READ TextLayout WRITE SetTextLayout)
    Q_PROPERTY(bool ZeroEmpty READ ZeroEmpty WRITE SetZeroEmpty)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
    Q_PROPERTY(int CHNWidth READ CHNWidth)
    Q_PROPERTY(int CHNHeight READ CHNHeight)
    Q_PROPERTY(int ENGWidth READ ENGWidth)
    Q_PROPERTY(int ENGHeight READ ENGHeight)

public:
    // `grid` is repainted on every visible change (its viewport when it is a
    // scroll area); it may be null.
    explicit TCurrencyStyle(QWidget* grid = nullptr);
    ~TCurrencyStyle() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    QString CurrencyNames() const { return currencyNames_; }
    void SetCurrencyNames(const QString& names);
    // The entries as parsed (one a line: a name, or name=decimals).
    QStringList CurrencyList() const { return list_; }
    // Decimals the painter uses for a field; -1 when the field is not listed.
    int DecimalsOf(const QString& fieldName) const;

    int DecimalNumber() const { return decimalNumber_; }
    void SetDecimalNumber(int value);  // 0 <= value < DigitalNumber, else ignored
    int DigitalNumber() const { return digitalNumber_; }
    void SetDigitalNumber(int value);  // DecimalNumber <= value <= 18, else ignored
    bool FixColWidth() const { return fixColWidth_; }
    void SetFixColWidth(bool on) { fixColWidth_ = on; }
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int value);  // 0..18, else ignored
    // "0", "0.0", "0.00" ... for DecimalNumber.
    QString DisplayFormat() const { return format_; }
    bool HasDecimals() const { return decimalNumber_ > 0; }

    QFont CurrencyFont() const { return currencyFont_; }
    void SetCurrencyFont(const QFont& font);  // taken without bold, italic, underline, strike-out
    TColor CurrencyFontColor() const { return currencyFontColor_; }
    void SetCurrencyFontColor(TColor color);
    QFont NegativeFont() const { return negativeFont_; }
    void SetNegativeFont(const QFont& font);
    TColor NegativeFontColor() const { return negativeFontColor_; }
    void SetNegativeFontColor(TColor color);
    QString CurrencySymbol() const { return currencySymbol_; }
    void SetCurrencySymbol(const QString& symbol);
    bool CurrencySymbolAligned() const { return currencySymbolAligned_; }
    void SetCurrencySymbolAligned(bool on);
    TColor Color() const { return color_; }
    void SetColor(TColor color) { color_ = color; }
    bool ColorUseGridCellColor() const { return colorUseGridCellColor_; }
    void SetColorUseGridCellColor(bool on);
    TColor NegativeColor() const { return negativeColor_; }
    void SetNegativeColor(TColor color);
    bool ShowNegativeColor() const { return showNegativeColor_; }
    void SetShowNegativeColor(bool on);
    bool ShowNegativeFont() const { return showNegativeFont_; }
    void SetShowNegativeFont(bool on);
    bool ShowNegativeSign() const { return showNegativeSign_; }
    void SetShowNegativeSign(bool on);
    TColor GridLineColor() const { return gridLineColor_; }
    void SetGridLineColor(TColor color);
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int width);  // negative widths are ignored
    TColor KilobitSeparatorColor() const { return kilobitSeparatorColor_; }
    void SetKilobitSeparatorColor(TColor color);
    TColor DecimalSeparatorColor() const { return decimalSeparatorColor_; }
    void SetDecimalSeparatorColor(TColor color);
    TTextLayout TextLayout() const { return textLayout_; }
    void SetTextLayout(TTextLayout layout);
    bool ZeroEmpty() const { return zeroEmpty_; }
    void SetZeroEmpty(bool on);
    // Kept as magnitude and sign.
    double Value() const { return negative_ ? -magnitude_ : magnitude_; }
    void SetValue(double value);

    // Metrics of CurrencyFont: "0" and "09" for the digits, "分" in a
    // narrowed copy for a Chinese unit caption.
    int CHNWidth() const { return chnWidth_; }
    int CHNHeight() const { return chnHeight_; }
    int ENGWidth() const { return engWidth_; }
    int ENGHeight() const { return engHeight_; }
    void UpdateMetrics();

    // Copies the other painter's CurrencyFont (and its colour) only.
    void Assign(const TCurrencyStyle& other);

    // Paints a cell of `fieldName` when the painter is on and the field is
    // listed; nothing otherwise. `blank` paints the empty ruled columns only;
    // `topExtension` lengthens the rules upward (over the grid's own line).
    void PaintField(QPainter& painter, const QRect& rect, bool blank, int topExtension, double value,
                    const QString& fieldName);
    // The ledger cell itself. The painter's brush colour is the cell's
    // background (taken over while ColorUseGridCellColor). A cell too narrow
    // for one digit column is left alone.
    void PaintCurrencyCell(QPainter& painter, const QRect& rect, bool blank, int topExtension, int decimals,
                           double value);

    // The digit columns for a cell `cellWidth` wide painted with `font`
    // (FixColWidth: the width of "0" + 1 each; else DigitalNumber columns).
    TLedgerColumns Columns(int cellWidth, const QFont& font) const;
    // What the columns show, one character per column from the left (a
    // space for an empty one); the point takes no column. Empty when the
    // columns stay empty (blank, zero with ZeroEmpty, no columns).
    QString ColumnText(double value, int decimals, int columns, bool blank = false) const;
    // The colour of the rule before column i (1..columns-1).
    TColor RuleColor(int i, int columns, int decimals) const;
    // The column the symbol goes into (-1 none) for a ColumnText.
    int SymbolColumn(const QString& columnText, int decimals) const;

    TNotifyEvent OnChange;

signals:
    void Changed();

private:
    void DoChanged();
    void ChangedWhenNegative();

    QPointer<QWidget> grid_;
    bool enabled_ = false;
    QString currencyNames_ = QStringLiteral(";;");
    QStringList list_;
    int decimalNumber_ = 2;
    int digitalNumber_ = 10;
    bool fixColWidth_ = true;
    int maxLength_ = 18;
    QString format_ = QStringLiteral("0.00");
    QFont currencyFont_;
    TColor currencyFontColor_ = clWindowText;
    QFont negativeFont_;
    TColor negativeFontColor_ = clWindowText;
    QString currencySymbol_;
    bool currencySymbolAligned_ = false;
    TColor color_ = clWhite;
    bool colorUseGridCellColor_ = true;
    TColor negativeColor_ = clRed;
    bool showNegativeColor_ = false;
    bool showNegativeFont_ = false;
    bool showNegativeSign_ = true;
    TColor gridLineColor_ = clSilver;
    int gridLineWidth_ = 1;
    TColor kilobitSeparatorColor_ = clGreen;
    TColor decimalSeparatorColor_ = clRed;
    TTextLayout textLayout_ = tlCenter;
    bool zeroEmpty_ = false;
    double magnitude_ = 0;
    bool negative_ = false;
    int chnWidth_ = 0;
    int chnHeight_ = 0;
    int engWidth_ = 0;
    int engHeight_ = 0;
};

}  // namespace zentar
