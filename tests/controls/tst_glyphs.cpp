// The glyph library, the generated disabled image, glyph buttons and the
// disabled images the form base gives them.
#include "TestMain.h"
#include "controls/F2Button.h"
#include "controls/GSpdBtn.h"
#include "controls/Glyphs.h"
#include "controls/QvcEdit.h"
#include "forms/QVForm.h"

#include <QPalette>
#include <QPixmap>

using namespace zentar;

namespace {

// A picture from rows of letters: '.' transparent, 'r' (200, 100, 90) (light:
// 390), 'd' (100, 100, 100) (dark), 'e' (128, 128, 127) (383, just dark),
// 'f' (128, 128, 128) (384, just light), 'w' white.
QImage Picture(const QStringList& rows, bool alpha = true)
{
    // The image takes its width from the first row and its height from the row count, so every row
    // must be as long as the first. Without alpha the format is RGB32, and '.' becomes opaque
    // magenta, which the colour-key case treats as the key colour.
    QImage img(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Any letter not listed, 'w' included, falls to the default and becomes white.
            QRgb c = 0;
            switch (rows[y][x].toLatin1()) {
            case '.': c = alpha ? qRgba(0, 0, 0, 0) : qRgb(255, 0, 255); break;
            case 'r': c = qRgb(200, 100, 90); break;
            case 'd': c = qRgb(100, 100, 100); break;
            case 'e': c = qRgb(128, 128, 127); break;
            case 'f': c = qRgb(128, 128, 128); break;
            default: c = qRgb(255, 255, 255); break;
            }
            img.setPixel(x, y, c);
        }
    return img;
}

// Turns a mask into rows of '1' and '0' by palette index 1, so a failing QCOMPARE prints readable
// rows instead of raw images.
QStringList MaskRows(const QImage& mask)
{
    QStringList rows;
    for (int y = 0; y < mask.height(); ++y) {
        QString row;
        for (int x = 0; x < mask.width(); ++x)
            row += mask.pixelIndex(x, y) == 1 ? u'1' : u'0';
        rows << row;
    }
    return rows;
}

// True only when every pixel has alpha zero, so an image with no pixels also counts as blank.
bool Blank(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                return false;
    return true;
}

// QImage equality also compares formats, so both sides are brought to ARGB32 to compare only their
// pixels.
QImage Argb(const QImage& img) { return img.convertToFormat(QImage::Format_ARGB32); }

// A form with every kind of glyph button the form base looks after.
class TfrmGlyphs : public TQVForm {
    Q_OBJECT
public:
    TGSpeedButton* btnOne = new TGSpeedButton(this);
    TGSpeedButton* btnTwo = new TGSpeedButton(this);   // glyph 4 carries two cells already
    TGSpeedButton* btnNone = new TGSpeedButton(this);  // no picture
    TQvBtnDBEdit* edTJ001 = new TQvBtnDBEdit(this);
    TF2Button* btn01 = new TF2Button(this);
    // The indices are set at construction, so the buttons already hold pictures when the test
    // later runs AfterConstruction.
    TfrmGlyphs()
    {
        btnOne->SetGlyphIndex(47);
        btnTwo->SetGlyphIndex(4);
        edTJ001->SetGlyphIndex(39);
        btn01->SetGlyphIndex(9);
    }
};

}  // namespace

class TstGlyphs : public QObject {
    Q_OBJECT
private slots:
    // A pixel is expected in the mask when it is dark (red+green+blue at most 383) or opaque with
    // a transparent pixel directly above, below, left or right. The image border does not count as
    // transparent, and transparent pixels are never in the mask.
    void maskTakesDarkAndOutlinePixels_data()
    {
        QTest::addColumn<QStringList>("picture");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QStringList>("mask");
        QTest::newRow("light pixel surrounded") << QStringList{"rrr", "rrr", "rrr"} << true
                                                << QStringList{"000", "000", "000"};
        // Worked case: transparent (0,1) puts (0,0) above it, (1,1) right of it and (0,2) below it
        // in the mask, giving 100/010/100.
        QTest::newRow("light pixel next to transparent") << QStringList{"rrr", ".rr", "rrr"} << true
                                                         << QStringList{"100", "010", "100"};
        QTest::newRow("dark pixel surrounded") << QStringList{"rrr", "rdr", "rrr"} << true
                                               << QStringList{"000", "010", "000"};
        // 'e' sums to 128+128+127 = 383 and is dark. 'f' sums to 384 and stays out of the mask.
        QTest::newRow("383 is dark, 384 is not") << QStringList{"www", "wew", "wfw", "www"} << true
                                                 << QStringList{"000", "010", "000", "000"};
        QTest::newRow("diagonal neighbour does not count") << QStringList{".ww", "www", "www"} << true
                                                           << QStringList{"010", "100", "000"};
        QTest::newRow("transparent pixels stay out") << QStringList{"...", ".d.", "..."} << true
                                                     << QStringList{"000", "010", "000"};
        // Without alpha the bottom-left colour is the transparent one.
        QTest::newRow("colour key") << QStringList{"www", "ww.", ".ww"} << false
                                    << QStringList{"001", "110", "011"};
    }
    void maskTakesDarkAndOutlinePixels()
    {
        QFETCH(QStringList, picture);
        QFETCH(bool, alpha);
        QFETCH(QStringList, mask);
        // Compares as rows so that a mismatch shows which pixels differ.
        QCOMPARE(MaskRows(DisabledGlyphMask(Picture(picture, alpha))), mask);
    }

    // The disabled image paints mask pixels in the palette's Dark colour, then adds a Light copy
    // of the mask shifted one pixel right and down wherever no shadow lies.
    void disabledImageEmbossesTheMask()
    {
        QPalette pal;
        pal.setColor(QPalette::Light, QColor(250, 250, 250));
        pal.setColor(QPalette::Dark, QColor(120, 120, 120));
        // One dark pixel and one light one on the outline.
        QImage glyph = Picture({"....", ".dw.", ".ww.", "...."});
        // The embossed image keeps the glyph's size, so a one-pixel highlight shift past the edge
        // is cut off, not grown.
        QImage out = DisabledGlyph(glyph, pal);
        QCOMPARE(out.size(), glyph.size());
        // Every opaque pixel here is on the outline: all in the mask, all shadow.
        for (QPoint p : {QPoint(1, 1), QPoint(2, 1), QPoint(1, 2), QPoint(2, 2)})
            QCOMPARE(QColor::fromRgba(out.pixel(p)), QColor(120, 120, 120));
        // The highlight shows one pixel down and right where no shadow covers it.
        for (QPoint p : {QPoint(3, 2), QPoint(3, 3), QPoint(2, 3)})
            QCOMPARE(QColor::fromRgba(out.pixel(p)), QColor(250, 250, 250));
        // Transparent pixels that receive neither shadow nor highlight stay fully transparent.
        QCOMPARE(qAlpha(out.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(out.pixel(3, 1)), 0);

        // A light inner pixel stays out of both: transparent in the result.
        QImage ring = Picture({"wwwww", "wwwww", "wwwww", "wwwww", "wwwww"});
        ring.setPixel(0, 0, qRgba(0, 0, 0, 0));
        QImage embossed = DisabledGlyph(ring, pal);
        QCOMPARE(qAlpha(embossed.pixel(2, 2)), 0);
        QCOMPARE(QColor::fromRgba(embossed.pixel(1, 0)), QColor(120, 120, 120));
        QCOMPARE(QColor::fromRgba(embossed.pixel(2, 1)), QColor(250, 250, 250));  // (1, 0)'s highlight
        // (1,1) would be the highlight of (0,0), but (0,0) is not in the mask, so nothing lands
        // there.
        QCOMPARE(qAlpha(embossed.pixel(1, 1)), 0);  // the transparent corner casts none
    }

    // Appending the disabled cell to the right doubles the width: 16x16 becomes 32x16, cell 0 is
    // the original and cell 1 the generated image. A null image gives a null result.
    void disabledCellDoublesTheStrip()
    {
        QImage glyph;
        QVERIFY(LoadBmp(glyph, 8));
        QCOMPARE(glyph.size(), QSize(16, 16));
        QImage strip = AddDisabledCell(glyph);
        QCOMPARE(strip.size(), QSize(32, 16));
        QCOMPARE(Argb(GlyphCell(strip, 2, 0)), Argb(glyph));
        QCOMPARE(Argb(GlyphCell(strip, 2, 1)), Argb(DisabledGlyph(glyph)));
        QVERIFY(AddDisabledCell(QImage()).isNull());
    }

    // Each row gives a number and how many cells its strip holds. Only glyph 4 ships with two
    // cells.
    void libraryHasTheNumbersTheFormsUse_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("cells");
        for (int n : {1, 2, 3, 5, 8, 9, 11, 16, 17, 27, 28, 29, 30, 31, 39, 47, 78})
            QTest::addRow("glyph %d", n) << n << 1;
        QTest::addRow("glyph 4") << 4 << 2;
    }
    void libraryHasTheNumbersTheFormsUse()
    {
        QFETCH(int, number);
        QFETCH(int, cells);
        QVERIFY(number <= GetMaxBmpID());
        QImage strip;
        QVERIFY(LoadBmp(strip, number));
        // Cells are square, so the cell count is width divided by height. For example, 32x16 gives
        // 2 cells.
        QCOMPARE(strip.width() % strip.height(), 0);  // square cells
        QCOMPARE(GlyphCellCount(strip), cells);
        QVERIFY(!Blank(GlyphCell(strip, cells, 0)));
        QVERIFY(!Blank(DisabledGlyph(GlyphCell(strip, cells, 0))));
        // A stored second cell must match what DisabledGlyph would generate from the first, so
        // both sources look the same.
        if (cells == 2)
            QCOMPARE(Argb(GlyphCell(strip, 2, 1)), Argb(DisabledGlyph(GlyphCell(strip, 2, 0))));

        // The icon's Normal mode must show cell 0 and its Disabled mode the generated disabled
        // image, whatever the cell count.
        QIcon icon = GlyphIcon(number);
        QVERIFY(!icon.isNull());
        QImage normal = icon.pixmap(QSize(16, 16), QIcon::Normal).toImage();
        QImage disabled = icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage();
        QCOMPARE(Argb(normal), Argb(GlyphCell(strip, cells, 0)));
        QCOMPARE(Argb(disabled), Argb(DisabledGlyph(GlyphCell(strip, cells, 0))));
    }

    // Numbers with no picture are skipped. Cells are converted to ARGB so that the same picture in
    // two formats still counts as a repeat.
    void picturesDiffer()
    {
        // Each number shows its own picture.
        QList<QImage> seen;
        for (int n = 1; n <= GetMaxBmpID(); ++n) {
            QImage strip;
            if (!LoadBmp(strip, n))
                continue;
            QImage cell = Argb(GlyphCell(strip, GlyphCellCount(strip), 0));
            QVERIFY2(!seen.contains(cell), qPrintable(QString("glyph %1 repeats another").arg(n)));
            seen << cell;
        }
        // A lower bound on distinct pictures. The data list above names 18 numbers.
        QVERIFY(seen.size() >= 17);
    }

    void unknownNumbersDoNotLoad()
    {
        // probe is a copy of keep, so the final QCOMPARE proves that a failing LoadBmp leaves its
        // target unchanged.
        QImage keep(3, 3, QImage::Format_ARGB32);
        keep.fill(Qt::red);
        QImage probe = keep;
        QVERIFY(!LoadBmp(probe, 0));
        QVERIFY(!LoadBmp(probe, -1));
        QVERIFY(!LoadBmp(probe, GetMaxBmpID() + 1));
        QVERIFY(!LoadBmp(probe, 12));  // within the range, no picture
        QCOMPARE(probe, keep);
        QVERIFY(GlyphIcon(12).isNull());
        // Cell index 2 of a two-cell strip is out of range and gives a null image.
        QVERIFY(GlyphCell(keep, 2, 2).isNull());
    }

    // When no picture loads, the button shows the number as its caption in text-only style and
    // falls back to one cell. A picture gives icon-only style with the strip's cell count.
    void speedButtonGlyphIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("numGlyphs");
        QTest::newRow("lookup") << 8 << true << "" << 1;
        QTest::newRow("two cells") << 4 << true << "" << 2;
        QTest::newRow("zero") << 0 << false << "0" << 1;
        QTest::newRow("above the library") << GetMaxBmpID() + 1 << false << QString::number(GetMaxBmpID() + 1) << 1;
        QTest::newRow("no picture of that number") << 12 << false << "12" << 1;
        QTest::newRow("negative") << -2 << false << "-2" << 1;
    }
    void speedButtonGlyphIndex()
    {
        QFETCH(int, index);
        QFETCH(bool, picture);
        QFETCH(QString, caption);
        QFETCH(int, numGlyphs);
        TGSpeedButton b;
        b.SetGlyphIndex(47);  // a picture to start from: a failing number must not keep it
        QVERIFY(!b.Glyph().isNull());
        b.SetGlyphIndex(index);
        // The stored index is the requested one even when it fails to load.
        QCOMPARE(b.GlyphIndex(), index);
        QCOMPARE(!b.Glyph().isNull(), picture);
        QCOMPARE(!b.icon().isNull(), picture);
        QCOMPARE(b.text(), caption);
        QCOMPARE(b.NumGlyphs(), numGlyphs);
        QCOMPARE(b.toolButtonStyle(), picture ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    }

    // Setting the same index again must not reset the caption that was set by hand in between.
    void sameGlyphIndexChangesNothing()
    {
        TGSpeedButton b;
        b.SetGlyphIndex(8);
        b.setText("x");
        b.SetGlyphIndex(8);
        QCOMPARE(b.text(), QString("x"));
        TGSpeedButton fresh;
        fresh.SetGlyphIndex(0);  // the default number: nothing happens, no caption
        QCOMPARE(fresh.text(), QString());
    }

    // The form base gives every one-picture glyph button its disabled image,
    // once: a second pass finds two cells and leaves them.
    void formCreateAddsDisabledCells()
    {
        TfrmGlyphs f;
        QImage before = f.btnOne->Glyph();
        QCOMPARE(before.size(), QSize(16, 16));
        QImage twoCells = f.btnTwo->Glyph();
        // AfterConstruction is where the test expects single-cell glyph buttons to gain their
        // disabled cell.
        f.AfterConstruction();

        // The three kinds covered are a speed button, the button inside the edit and the F2
        // button, which the cast treats as a speed button.
        for (TGSpeedButton* b : {f.btnOne, f.edTJ001->Button(), static_cast<TGSpeedButton*>(f.btn01)}) {
            QCOMPARE(b->NumGlyphs(), 2);
            QCOMPARE(b->Glyph().size(), QSize(32, 16));
            QImage disabled = b->icon().pixmap(QSize(16, 16), QIcon::Disabled).toImage();
            // The icon's Disabled mode must come from the strip's second cell once one exists.
            QCOMPARE(Argb(disabled), Argb(GlyphCell(b->Glyph(), 2, 1)));
        }
        QCOMPARE(Argb(GlyphCell(f.btnOne->Glyph(), 2, 0)), Argb(before));
        QCOMPARE(Argb(GlyphCell(f.btnOne->Glyph(), 2, 1)), Argb(DisabledGlyph(before)));
        QCOMPARE(f.btnTwo->Glyph(), twoCells);  // had two cells: left alone
        QCOMPARE(f.btnTwo->NumGlyphs(), 2);
        // A button without a picture gets no strip.
        QVERIFY(f.btnNone->Glyph().isNull());

        QImage after = f.btnOne->Glyph();
        // A second pass through FormCreate must find two cells everywhere and leave each strip as
        // it was, and GiveDisabledGlyphs reports 0 for such a form.
        f.FormCreate(&f);
        QCOMPARE(f.btnOne->NumGlyphs(), 2);
        QCOMPARE(f.btnOne->Glyph(), after);
        QCOMPARE(GiveDisabledGlyphs(&f), 0);
    }
};

// Creates the application and runs every private slot of TstGuard as a test.
ZENTAR_TEST_MAIN(TstGlyphs)
#include "tst_glyphs.moc"
