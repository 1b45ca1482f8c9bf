// The ledger-style painter of money columns: which fields it paints and with
// how many decimals, the values its setters take, the digit columns of a
// cell, what each column shows (overflow, negatives, the symbol), the rule
// colours, the pixels it paints, and its place in the document grid.
#include "TestMain.h"

#include "controls/CurrencyStyle.h"
#include "controls/FDBGrid.h"
#include "controls/LibRTTI.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>

#include <memory>

using namespace zentar;

namespace {

// Shorthand so the expected pixel colours below are written as stored colour numbers.
QColor C(TColor color) { return ColorFromBGR(color); }

// A painter with 10 fixed columns: a 109-pixel cell gives 10 columns of 10
// with 1-pixel rules and no spare pixels.
std::unique_ptr<TCurrencyStyle> TenColumns()
{
    // Enabled is on so cells actually paint. FixColWidth is off so the column width comes from the
    // cell width rather than the font. AMOUNT takes the common 2 decimals and PRICE takes 4.
    auto s = std::make_unique<TCurrencyStyle>();
    s->SetEnabled(true);
    s->SetFixColWidth(false);
    s->SetCurrencyNames("AMOUNT;PRICE=4");
    return s;
}

QImage Canvas(int w, int h, const QColor& fill)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// Whether any pixel of the rectangle differs from `back` (ink was drawn there).
bool HasInk(const QImage& img, const QRect& r, const QColor& back)
{
    // Scans the rectangle inclusively, from top to bottom and left to right, and stops at the
    // first differing pixel.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixelColor(x, y) != back)
                return true;
    return false;
}

void SaveShot(QWidget& w, const QString& name)
{
    // Same folder rule as the stamp pictures: the screenshots folder under ZENTAR_BUILD_DIR, or
    // under the working directory. The test fails if the grab can't be saved.
    const QByteArray build = qgetenv("ZENTAR_BUILD_DIR");
    const QString folder = (build.isEmpty() ? QString(".") : QString::fromLocal8Bit(build)) + "/screenshots";
    QDir().mkpath(folder);
    QVERIFY(w.grab().save(folder + "/" + name + ".png"));
}

// Lines with a CODE, an AMOUNT (2 decimals) and a PRICE (4 decimals).
TDataPacket Money()
{
    TDataPacket p;
    auto l = std::make_shared<TRecordLayout>();
    // CODE is the key field. Both money fields are floats, so the grid hands the painter doubles.
    l->fields = {{"CODE", ftString, 10, pfKey, nullptr},
                 {"AMOUNT", ftFloat, 0, 0, nullptr},
                 {"PRICE", ftFloat, 0, 0, nullptr}};
    p.layout = l;
    p.rows = std::make_shared<TRowSet>();
    // The amounts cover positive, negative, zero and one very large value. The prices include one
    // with four decimals and one negative value.
    const double amounts[] = {1234.5, -86.25, 0, 98765432109876.5};
    const double prices[] = {12.3456, 0.5, 7, -1.25};
    for (int i = 0; i < 4; ++i) {
        auto r = std::make_unique<TDataRow>();
        r->values.Reset(3);
        r->values.SetText(0, "L" + std::to_string(i + 1));
        r->values.SetFloat(1, amounts[i]);
        r->values.SetFloat(2, prices[i]);
        p.rows->rows.push_back(std::move(r));
    }
    return p;
}

}  // namespace

class TstCurrencyStyle : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function, so each one starts under the same code page.
    void init() { SetACP(936); }

    void creationValues()
    {
        TCurrencyStyle s;
        QCOMPARE(s.Enabled(), false);
        // Two separators with empty entries between them name no field. That is why DecimalsOf("")
        // below still gives -1.
        QCOMPARE(s.CurrencyNames(), QString(";;"));
        QCOMPARE(s.DecimalNumber(), 2);
        QCOMPARE(s.DigitalNumber(), 10);
        // The display format follows the decimals: "0." plus one zero per decimal, so 2 decimals
        // gives "0.00".
        QCOMPARE(s.DisplayFormat(), QString("0.00"));
        QCOMPARE(s.FixColWidth(), true);
        QCOMPARE(s.MaxLength(), 18);
        QCOMPARE(s.Color(), clWhite);
        QCOMPARE(s.ColorUseGridCellColor(), true);
        QCOMPARE(s.NegativeColor(), clRed);
        QCOMPARE(s.ShowNegativeSign(), true);
        QCOMPARE(s.GridLineColor(), clSilver);
        QCOMPARE(s.GridLineWidth(), 1);
        QCOMPARE(s.KilobitSeparatorColor(), clGreen);
        QCOMPARE(s.DecimalSeparatorColor(), clRed);
        QCOMPARE(s.TextLayout(), tlCenter);
        QCOMPARE(s.ZeroEmpty(), false);
        QVERIFY(s.ENGWidth() > 0 && s.ENGHeight() > 0 && s.CHNWidth() > 0 && s.CHNHeight() > 0);
        // Nobody's field is painted until the form names it.
        QCOMPARE(s.DecimalsOf(""), -1);
    }

    void currencyNames_data()
    {
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("decimals");
        QTest::newRow("alone: common decimals") << "AMOUNT;PRICE=4" << "AMOUNT" << 2;
        QTest::newRow("with its own decimals") << "AMOUNT;PRICE=4" << "PRICE" << 4;
        QTest::newRow("case ignored") << "AMOUNT;PRICE=4" << "price" << 4;
        QTest::newRow("not listed") << "AMOUNT;PRICE=4" << "QTY" << -1;
        QTest::newRow("a prefix is no name") << "AMOUNT;PRICE=4" << "AMOUNTX" << -1;
        QTest::newRow("line breaks") << "AMOUNT\r\nPRICE=4\nTAX=0" << "TAX" << 0;
        QTest::newRow("mixed separators") << "A;B\nC=3;D" << "D" << 2;
        QTest::newRow("not a number: common decimals") << "TAX=x" << "TAX" << 2;
        QTest::newRow("no number: common decimals") << "TAX=" << "TAX" << 2;
        QTest::newRow("empty entries name nothing") << ";;" << "" << -1;
    }
    void currencyNames()
    {
        QFETCH(QString, names);
        QFETCH(QString, field);
        QFETCH(int, decimals);
        TCurrencyStyle s;
        // The write goes through the Qt property system, as a loaded form would do it.
        QVERIFY(s.setProperty("CurrencyNames", names));
        QCOMPARE(s.DecimalsOf(field), decimals);
    }

    // A sequence of property writes by name (as a settings document makes
    // them) and the three numbers afterwards.
    void setterAcceptance_data()
    {
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("format");
        QTest::newRow("decimals 10 with 10 digits refused") << QStringList{"DecimalNumber=10"} << 2 << 10 << 18 << "0.00";
        QTest::newRow("decimals 9 taken") << QStringList{"DecimalNumber=9"} << 9 << 10 << 18 << "0.000000000";
        QTest::newRow("decimals 0 taken") << QStringList{"DecimalNumber=0"} << 0 << 10 << 18 << "0";
        QTest::newRow("negative decimals refused") << QStringList{"DecimalNumber=-1"} << 2 << 10 << 18 << "0.00";
        QTest::newRow("digits 19 refused") << QStringList{"DigitalNumber=19"} << 2 << 10 << 18 << "0.00";
        QTest::newRow("digits 18 taken") << QStringList{"DigitalNumber=18"} << 2 << 18 << 18 << "0.00";
        QTest::newRow("digits below the decimals refused") << QStringList{"DigitalNumber=1"} << 2 << 10 << 18 << "0.00";
        QTest::newRow("digits equal to the decimals taken") << QStringList{"DigitalNumber=2"} << 2 << 2 << 18 << "0.00";
        // With 3 digits, 3 decimals would leave no integer column, so the write is refused and the
        // decimals stay at 2.
        QTest::newRow("then decimals as many as digits refused")
            << QStringList{"DigitalNumber=3", "DecimalNumber=3"} << 2 << 3 << 18 << "0.00";
        // Order matters here: raising the digits to 18 first makes room for 12 decimals, which 10
        // digits would have refused.
        QTest::newRow("more digits first, then more decimals")
            << QStringList{"DigitalNumber=18", "DecimalNumber=12"} << 12 << 18 << 18 << "0.000000000000";
        QTest::newRow("max length 19 refused") << QStringList{"MaxLength=19"} << 2 << 10 << 18 << "0.00";
        QTest::newRow("max length -1 refused") << QStringList{"MaxLength=-1"} << 2 << 10 << 18 << "0.00";
        QTest::newRow("max length 0 taken") << QStringList{"MaxLength=0"} << 2 << 10 << 0 << "0.00";
    }
    void setterAcceptance()
    {
        QFETCH(QStringList, writes);
        TCurrencyStyle s;
        for (const QString& w : writes) {
            const QStringList kv = w.split('=');
            // The setProperty result is not checked, because refused values still count as
            // successful property writes. Only the getters afterwards show whether a value was
            // taken.
            s.setProperty(kv[0].toLatin1(), kv[1].toInt());
        }
        QTEST(s.DecimalNumber(), "decimals");
        QTEST(s.DigitalNumber(), "digits");
        QTEST(s.MaxLength(), "maxLength");
        QTEST(s.DisplayFormat(), "format");
    }

    // Which setters tell the grid to paint again: the negative look only
    // while the value is negative; colour, value, length and FixColWidth never.
    void changeNotice_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("current");
        QTest::addColumn<bool>("notified");
        // Writing a value equal to the current one sends no notice, as the Enabled and
        // CurrencyNames pairs show.
        QTest::newRow("enabled, a real change") << "_Enabled" << QVariant(true) << 0.0 << true;
        QTest::newRow("enabled, the same") << "_Enabled" << QVariant(false) << 0.0 << false;
        QTest::newRow("names, the same") << "CurrencyNames" << QVariant(";;") << 0.0 << false;
        QTest::newRow("names, new") << "CurrencyNames" << QVariant("AMOUNT") << 0.0 << true;
        QTest::newRow("decimals") << "DecimalNumber" << QVariant(3) << 0.0 << true;
        // A refused value changes nothing, so it sends no notice either.
        QTest::newRow("decimals refused") << "DecimalNumber" << QVariant(10) << 0.0 << false;
        QTest::newRow("rule colour") << "GridLineColor" << QVariant(uint(clBlack)) << 0.0 << true;
        QTest::newRow("zero empty") << "ZeroEmpty" << QVariant(true) << 0.0 << true;
        QTest::newRow("negative colour, value positive") << "NegativeColor" << QVariant(uint(clBlue)) << 5.0 << false;
        QTest::newRow("negative colour, value negative") << "NegativeColor" << QVariant(uint(clBlue)) << -5.0 << true;
        QTest::newRow("sign, value positive") << "ShowNegativeSign" << QVariant(false) << 0.0 << false;
        QTest::newRow("sign, value negative") << "ShowNegativeSign" << QVariant(false) << -0.5 << true;
        QTest::newRow("colour only stored") << "Color" << QVariant(uint(clYellow)) << 0.0 << false;
        QTest::newRow("max length only stored") << "MaxLength" << QVariant(5) << 0.0 << false;
        QTest::newRow("fixed width only stored") << "FixColWidth" << QVariant(false) << 0.0 << false;
    }
    void changeNotice()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(double, current);
        QFETCH(bool, notified);
        TCurrencyStyle s;
        // The value is set first so that the negative-look setters can see whether the current
        // value is negative.
        s.setProperty("Value", current);
        QCOMPARE(s.Value(), current);
        int calls = 0;
        // OnChange must report the style itself as the sender; calls counts how many notices
        // arrived.
        s.OnChange = [&](QObject* sender) {
            QCOMPARE(sender, &s);
            ++calls;
        };
        QVERIFY(s.setProperty(property.toLatin1(), value));
        QCOMPARE(calls > 0, notified);
    }

    void fontAndAssign()
    {
        TCurrencyStyle a, b;
        QFont f("Sans", 20);
        f.setBold(true);
        f.setItalic(true);
        a.SetCurrencyFont(f);
        // Bold and italic are stripped from the font, but the point size is kept.
        QVERIFY(!a.CurrencyFont().bold() && !a.CurrencyFont().italic());
        QCOMPARE(a.CurrencyFont().pointSize(), 20);
        // The metrics follow the font.
        QCOMPARE(a.ENGWidth(), QFontMetrics(a.CurrencyFont()).horizontalAdvance('0'));
        // A 20-point font must measure wider than the default one, which shows the metrics were
        // recomputed.
        QVERIFY(a.ENGWidth() > b.ENGWidth());
        a.SetDecimalNumber(4);
        a.SetCurrencyNames("X");
        b.Assign(a);
        QCOMPARE(b.CurrencyFont(), a.CurrencyFont());
        QCOMPARE(b.ENGWidth(), a.ENGWidth());
        // Only the font comes over.
        QCOMPARE(b.DecimalNumber(), 2);
        QCOMPARE(b.CurrencyNames(), QString(";;"));
    }

    void columns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columnWidth");
        QTest::addColumn<int>("spare");
        QTest::newRow("exact") << 109 << 10 << 1 << 10 << 10 << 0;
        QTest::newRow("spare pixels") << 115 << 10 << 1 << 10 << 10 << 6;
        QTest::newRow("wider rules") << 118 << 10 << 2 << 10 << 10 << 0;
        QTest::newRow("no rules") << 45 << 4 << 0 << 4 << 11 << 1;
        QTest::newRow("just one pixel a column") << 19 << 10 << 1 << 10 << 1 << 0;
        QTest::newRow("too narrow: skipped") << 18 << 10 << 1 << 0 << 0 << 0;
        QTest::newRow("narrower than its rules: skipped") << 5 << 10 << 1 << 0 << 0 << 0;
        QTest::newRow("zero width: skipped") << 0 << 10 << 1 << 0 << 0 << 0;
        QTest::newRow("negative width: skipped") << -4 << 10 << 1 << 0 << 0 << 0;
        QTest::newRow("no digit columns: skipped") << 100 << 0 << 1 << 0 << 0 << 0;
    }
    void columns()
    {
        QFETCH(int, width);
        QFETCH(int, digits);
        QFETCH(int, line);
        TCurrencyStyle s;
        s.SetFixColWidth(false);
        // Decimals go to 0 first, so that the small digit counts in the rows (such as 4) are
        // accepted.
        s.SetDecimalNumber(0);
        s.SetDigitalNumber(digits);
        s.SetGridLineWidth(line);
        const TLedgerColumns cols = s.Columns(width, s.CurrencyFont());
        QTEST(cols.count, "count");
        QTEST(cols.width, "columnWidth");
        QTEST(cols.spare, "spare");
        // This holds even when there are spare pixels. The spare pixels are placed before the last
        // column, so its right edge lands on the cell's right edge.
        if (cols.count > 0)  // the columns and rules fill the cell exactly
            QCOMPARE(cols.Left(cols.count - 1) + cols.Width(cols.count - 1), width);

        // A skipped cell is left exactly as it was.
        if (cols.count == 0 && width > 0) {
            s.SetEnabled(true);
            QImage img = Canvas(120, 20, Qt::cyan);
            const QImage before = img;
            QPainter p(&img);
            // A yellow brush is set, so any fill of a skipped cell would show on the cyan canvas.
            p.setBrush(Qt::yellow);
            s.PaintCurrencyCell(p, QRect(2, 2, width, 16), false, 1, 0, 12.5);
            p.end();
            QCOMPARE(img, before);
        }
    }

    void fixedColumnsFollowTheFont_data()
    {
        // The sentinel widths 0 and -1 are turned into cell widths from the font's measure inside
        // the test, because the column width depends on the font in use.
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 200;
        QTest::newRow("one column") << 0;  // filled in below: exactly one column wide
        QTest::newRow("narrower than a column") << -1;
    }
    void fixedColumnsFollowTheFont()
    {
        QFETCH(int, width);
        TCurrencyStyle s;
        s.SetEnabled(true);
        // With fixed columns, a column is the advance of '0' plus one pixel, and each column also
        // needs a 1-pixel rule. The count is therefore width / (c + 1). For example, a width of c
        // + 1 fits one column, and a width of c fits none.
        const int c = QFontMetrics(s.CurrencyFont()).horizontalAdvance('0') + 1;
        if (width == 0)
            width = c + 1;
        else if (width < 0)
            width = c;
        const TLedgerColumns cols = s.Columns(width, s.CurrencyFont());
        QCOMPARE(cols.count, width / (c + 1));
        if (cols.count > 0)
            QCOMPARE(cols.width, c);
        // Painting keeps the count as the number of digit columns.
        QImage img = Canvas(220, 20, Qt::white);
        QPainter p(&img);
        p.setBrush(Qt::white);
        s.PaintCurrencyCell(p, QRect(0, 0, width, 20), false, 0, 2, 1.5);
        p.end();
        // Painting stores the fitted count as DigitalNumber. A cell that fits no column leaves the
        // default of 10.
        QCOMPARE(s.DigitalNumber(), cols.count > 0 ? cols.count : 10);
    }

    void columnText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("sign");
        QTest::addColumn<bool>("zeroEmpty");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("symbolColumn");
        QTest::newRow("right-aligned, point takes no column") << 1234.5 << 2 << 10 << "" << true << false << "    123450" << -1;
        QTest::newRow("no decimals") << 42.0 << 0 << 4 << "" << true << false << "  42" << -1;
        // The value 0.125 rounds up to 0.13. The integer part keeps one leading zero, so 3
        // characters fill the right of 4 columns.
        QTest::newRow("rounded half away from zero") << 0.125 << 2 << 4 << "" << true << false << " 013" << -1;
        QTest::newRow("negative with sign") << -12.3 << 2 << 6 << "" << true << false << " -1230" << -1;
        QTest::newRow("negative without sign") << -12.3 << 2 << 6 << "" << false << false << "  1230" << -1;
        // The value -0.001 rounds to zero, and a rounded zero is shown without a sign.
        QTest::newRow("tiny negative shows no sign") << -0.001 << 2 << 5 << "" << true << false << "  000" << -1;
        QTest::newRow("zero shown") << 0.0 << 2 << 5 << "" << true << false << "  000" << -1;
        QTest::newRow("zero empty") << 0.0 << 2 << 5 << "" << true << true << "" << -1;
        QTest::newRow("exactly fills the columns") << 12345678.91 << 2 << 10 << "" << true << false << "1234567891" << -1;
        QTest::newRow("overflow: every column #") << 123456789.12 << 2 << 10 << "" << true << false << "##########" << -1;
        // Eight integer digits, two decimals and the minus sign need 11 columns, one more than
        // there are.
        QTest::newRow("the sign needs a column too") << -12345678.91 << 2 << 10 << "" << true << false << "##########" << -1;
        QTest::newRow("overflow keeps the symbol column") << 123456.0 << 2 << 8 << "¥" << true << false << " #######" << 0;
        QTest::newRow("more decimals than columns") << 1.5 << 4 << 3 << "" << true << false << "###" << -1;
        QTest::newRow("symbol next to the number") << 12.5 << 2 << 8 << "¥" << true << false << "    1250" << 3;
        // With 9 columns and 8 digits, the only free column is column 0, and that is where the
        // symbol goes.
        QTest::newRow("one free column: symbol first") << 123456.78 << 2 << 9 << "¥" << true << false << " 12345678" << 0;
        QTest::newRow("symbol left of the sign") << -5.0 << 2 << 8 << "$" << true << false << "    -500" << 3;
    }
    void columnText()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(int, columns);
        QFETCH(QString, symbol);
        QFETCH(bool, sign);
        QFETCH(bool, zeroEmpty);
        QFETCH(QString, expected);
        QFETCH(int, symbolColumn);
        TCurrencyStyle s;
        s.SetCurrencySymbol(symbol);
        s.SetShowNegativeSign(sign);
        s.SetZeroEmpty(zeroEmpty);
        const QString text = s.ColumnText(value, decimals, columns);
        QCOMPARE(text, expected);
        // SymbolColumn gives the column just left of the first printed character (digit or sign),
        // or -1 when there is no symbol. For example, "    1250" puts it in column 3.
        QCOMPARE(s.SymbolColumn(text, decimals), symbolColumn);
        // Aligned, the symbol always takes the first column.
        s.SetCurrencySymbolAligned(true);
        QCOMPARE(s.SymbolColumn(text, decimals), symbolColumn >= 0 ? 0 : -1);
        // A blank cell shows nothing whatever the value.
        QCOMPARE(s.ColumnText(value, decimals, columns, true), QString());
    }

    void ruleColours_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("rule");
        QTest::addColumn<uint>("colour");
        QTest::newRow("decimal rule") << 10 << 2 << 8 << uint(clRed);
        QTest::newRow("thousands") << 10 << 2 << 5 << uint(clGreen);
        QTest::newRow("millions") << 10 << 2 << 2 << uint(clGreen);
        QTest::newRow("plain") << 10 << 2 << 1 << uint(clSilver);
        QTest::newRow("between the decimals") << 10 << 2 << 9 << uint(clSilver);
        // With 4 decimals, the decimal rule is at 6, and the grouping also continues to the right
        // of it, so rule 9 is green.
        QTest::newRow("three into the decimals") << 10 << 4 << 9 << uint(clGreen);
        // With no decimals, the decimal point falls at 10, past the last rule, so counting three
        // to the left makes rule 7 green.
        QTest::newRow("no decimals: no decimal rule") << 10 << 0 << 7 << uint(clGreen);
    }
    void ruleColours()
    {
        QFETCH(int, columns);
        QFETCH(int, decimals);
        QFETCH(int, rule);
        TCurrencyStyle s;
        QTEST(uint(s.RuleColor(rule, columns, decimals)), "colour");
    }

    // The pixels of one cell: 10 columns of 10 pixels, rules at x = 11i - 1.
    void paintsTheCell_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("showNegativeColor");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("inkInLastColumn");
        const QColor cream = C(kOddRecColor);
        // The cell's background normally comes from the painter's brush. With ShowNegativeColor
        // on, a negative value paints the cell in NegativeColor instead, and blank cells get rules
        // but no digits.
        QTest::newRow("positive on the cell's colour") << 1234.5 << false << false << cream << true;
        QTest::newRow("negative, no negative colour") << -3.0 << false << false << cream << true;
        QTest::newRow("negative in the negative colour") << -3.0 << true << false << C(clRed) << true;
        QTest::newRow("blank: rules only") << 1234.5 << false << true << cream << false;
    }
    void paintsTheCell()
    {
        QFETCH(double, value);
        QFETCH(bool, showNegativeColor);
        QFETCH(bool, blank);
        QFETCH(QColor, background);
        QFETCH(bool, inkInLastColumn);
        auto s = TenColumns();
        s->SetShowNegativeColor(showNegativeColor);
        QImage img = Canvas(140, 30, Qt::magenta);
        QPainter p(&img);
        p.setBrush(C(kOddRecColor));  // the grid cell's colour
        const QRect cell(10, 5, 109, 20);
        // The field name selects the AMOUNT entry, so the cell uses 2 decimals. The argument 3 is
        // passed through as given.
        s->PaintField(p, cell, blank, 3, value, "AMOUNT");
        p.end();

        const int y = cell.top() + 2;
        // Ten columns of 10 pixels with 1-pixel rules put rule i at 11i - 1 from the cell's left
        // edge.
        auto ruleX = [&](int i) { return cell.left() + 11 * i - 1; };
        QCOMPARE(img.pixelColor(ruleX(8), y), C(clRed));     // decimal rule
        QCOMPARE(img.pixelColor(ruleX(5), y), C(clGreen));   // thousands
        QCOMPARE(img.pixelColor(ruleX(1), y), C(clSilver));  // plain rule
        // The rules reach up over the grid's line; the cell's own area ends at the cell.
        QCOMPARE(img.pixelColor(ruleX(8), cell.top() - 3), C(clRed));
        QCOMPARE(img.pixelColor(ruleX(8), cell.top() - 4), QColor(Qt::magenta));
        QCOMPARE(img.pixelColor(cell.left() + 3, cell.top() - 1), QColor(Qt::magenta));
        // An empty leading column in the background; the last one with a digit.
        QCOMPARE(img.pixelColor(cell.left() + 3, y), background);
        const QRect last(cell.left() + 99, cell.top(), 10, cell.height());
        QCOMPARE(HasInk(img, last, background), inkInLastColumn);
        // The first column must hold no ink, so no value or sign has spilled to the left.
        QVERIFY(!HasInk(img, QRect(cell.left(), cell.top(), 10, cell.height()), background));
    }

    // The digits' vertical place in a tall cell: the ink's rows in the last column.
    void textLayout_data()
    {
        // Each row gives the range of y values where the top of the digit's ink may start, in an
        // 80-pixel cell. The range is half a font height wide, so it allows for the gap between
        // the line top and the glyph top.
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("lowestTop");
        QTest::addColumn<int>("highestTop");
        const int h = QFontMetrics(QApplication::font()).height();
        QTest::newRow("top") << int(tlTop) << 0 << h / 2;
        QTest::newRow("centre") << int(tlCenter) << (80 - h) / 2 + 1 << (80 - h) / 2 + 1 + h / 2;
        QTest::newRow("bottom") << int(tlBottom) << 80 - h << 80 - h / 2;
    }
    void textLayout()
    {
        QFETCH(int, layout);
        auto s = TenColumns();
        QVERIFY(s->setProperty("TextLayout", layout));
        QImage img = Canvas(109, 80, Qt::white);
        QPainter p(&img);
        p.setBrush(Qt::white);
        s->PaintField(p, QRect(0, 0, 109, 80), false, 0, 8.0, "AMOUNT");
        p.end();
        // "8.00": the 8 in column 7, left of the decimal rule.
        const QRect column(77, 0, 10, 80);
        int top = -1;
        for (int y = 0; y < 80 && top < 0; ++y)
            if (HasInk(img, QRect(column.left(), y, column.width(), 1), Qt::white))
                top = y;
        QFETCH(int, lowestTop);
        QFETCH(int, highestTop);
        QVERIFY2(top >= lowestTop && top <= highestTop,
                 qPrintable(QString("ink from row %1, expected %2..%3").arg(top).arg(lowestTop).arg(highestTop)));
    }

    void paintsOnlyListedFields_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("painted");
        QTest::newRow("listed") << true << "PRICE" << true;
        QTest::newRow("off") << false << "PRICE" << false;
        QTest::newRow("not listed") << true << "QTY" << false;
        // An empty field name never matches an entry, so the cell is not painted.
        QTest::newRow("no field") << true << "" << false;
    }
    void paintsOnlyListedFields()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, field);
        auto s = TenColumns();
        s->SetEnabled(enabled);
        QImage img = Canvas(120, 20, Qt::magenta);
        QPainter p(&img);
        p.setBrush(Qt::white);
        s->PaintField(p, QRect(0, 0, 109, 20), false, 0, 1.5, field);
        p.end();
        // Pixel (3, 3) lies inside the first column. It stays magenta when the painter leaves the
        // cell alone.
        QTEST(img.pixelColor(3, 3) != QColor(Qt::magenta), "painted");
        // PRICE has four decimals: its decimal rule is before column 6.
        if (enabled && field == "PRICE")
            QCOMPARE(img.pixelColor(11 * 6 - 1, 3), C(clRed));
    }

    // The grid paints its money columns in ledger style, data rows and the
    // empty rows below them alike.
    void inTheGrid()
    {
        TClientDataSet ds;
        // The packet becomes the data set's contents, and the grid reads it through a data source,
        // as a form would wire it up.
        ds.SetData(PacketToVariant(Money()));
        TDataSource source;
        source.SetDataSet(&ds);
        TFDBGrid grid;
        grid.setObjectName("gdBody1");
        grid.SetDataSource(&source);
        grid.resize(520, 240);
        // The grid owns one currency style and also exposes it as a property. Both routes must
        // give the same object.
        TCurrencyStyle* money = grid.CHNCurrencyFields();
        QVERIFY(money);
        QCOMPARE(grid.property("CHNCurrencyFields").value<TCurrencyStyle*>(), money);
        // As a form's stored properties set it: by path through the grid.
        QVERIFY(SetPropertyByPath(&grid, "CHNCurrencyFields.CurrencyNames", Variant("AMOUNT;PRICE=4")));
        // "True" is given as text and must be turned into a bool along the property path.
        QVERIFY(SetPropertyByPath(&grid, "CHNCurrencyFields._Enabled", Variant("True")));
        QCOMPARE(money->CurrencyNames(), QString("AMOUNT;PRICE=4"));
        QVERIFY(money->Enabled());
        money->SetCurrencySymbol(QString::fromUtf8("¥"));
        const int amount = grid.ColumnOfField("AMOUNT");
        const int price = grid.ColumnOfField("PRICE");
        QVERIFY(amount >= 0 && price >= 0);
        grid.setColumnWidth(amount, 150);
        grid.setColumnWidth(price, 130);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Only the viewport is grabbed, so pixel positions match visualRect coordinates.
        QImage shot = grid.viewport()->grab().toImage();

        auto decimalRuleX = [&](int column, int decimals) {
            // LedgerRect gives the part of a grid cell where the ledger columns go. The decimal
            // rule's x is that area's left edge plus the rule before the first decimal column.
            const QRect cell = grid.LedgerRect(grid.visualRect(grid.DataModel()->index(0, column)));
            const TLedgerColumns cols = money->Columns(cell.width(), money->CurrencyFont());
            return cell.left() + cols.RuleX(cols.count - decimals);
        };
        const QRect first = grid.visualRect(grid.DataModel()->index(0, amount));
        const QRect lastRow = grid.visualRect(grid.DataModel()->index(3, amount));
        // Half a row below the last data row falls in the empty rows the grid draws below the
        // data. The check above requires that point to be inside the viewport.
        const int blankY = lastRow.bottom() + lastRow.height() / 2;
        QVERIFY(blankY < grid.viewport()->height());
        for (int y : {first.center().y(), blankY}) {
            QCOMPARE(shot.pixelColor(decimalRuleX(amount, 2), y), C(clRed));
            QCOMPARE(shot.pixelColor(decimalRuleX(price, 4), y), C(clRed));
        }
        // Ink in the last digit column of a data row, none in the empty rows.
        const QRect cell = grid.LedgerRect(first);
        const TLedgerColumns cols = money->Columns(cell.width(), money->CurrencyFont());
        const QRect lastColumn(cell.left() + cols.Left(cols.count - 1), cell.top(), cols.width, cell.height());
        // The row's colour is read just inside the last column, near the top, so the ink test
        // compares against the actual row shading.
        const QColor rowColour = shot.pixelColor(lastColumn.left() + 1, cell.top() + 1);
        QVERIFY(HasInk(shot, lastColumn, rowColour));
        const QRect blankColumn = lastColumn.translated(0, blankY - first.center().y());
        // The blank row's column is trimmed by 2 pixels at the top and bottom, so that
        // neighbouring grid lines don't count as ink.
        QVERIFY(!HasInk(shot, blankColumn.adjusted(0, 2, 0, -2), shot.pixelColor(blankColumn.left() + 1, blankY)));

        // Off again: the money columns are ordinary cells.
        money->SetEnabled(false);
        // Disabling must repaint the grid without any explicit update call; processing events lets
        // that repaint happen before the next grab.
        QApplication::processEvents();
        shot = grid.viewport()->grab().toImage();
        QVERIFY(shot.pixelColor(decimalRuleX(amount, 2), first.center().y()) != C(clRed));
        money->SetEnabled(true);
        QApplication::processEvents();
        SaveShot(grid, "controls_ledger");
    }
};

ZENTAR_TEST_MAIN(TstCurrencyStyle)
#include "tst_currencystyle.moc"
