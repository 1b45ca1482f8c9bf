/*
 * Draws a fixed table of numbered 16×16 pictures in code, caches them, and serves them as strips
 * of square cells. LoadBmp draws a picture through DrawCell and, for table entries that ask for
 * it, widens it with AddDisabledCell. GlyphStripIcon cuts cells with GlyphCell and builds an icon;
 * it uses cell 1 as the Disabled image when present, or else one generated by DisabledGlyph.
 * DisabledGlyph goes through DisabledGlyphMask and Keyed. GiveDisabledGlyph applies the same
 * widening to any object that declares Glyph and NumGlyphs properties.
 */
#include "Glyphs.h"

#include <QApplication>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QVariant>

#include <map>

namespace zentar {
namespace {

// Every glyph is drawn in a 16 × 16 cell, without antialiasing: a pixel is
// either part of the picture or transparent, which the disabled image relies on.
constexpr int kCell = 16;

const QColor kInk(32, 32, 32);
const QColor kWhite(255, 255, 255);

// Sets both pen and brush, so the next shape is filled with `fill` and edged by a one-pixel ink
// line; each drawing calls it again before a shape in a new colour.
void Outline(QPainter& p, const QColor& fill)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(fill);
}

void DrawOk(QPainter& p)
{
    p.setPen(QPen(QColor(0, 128, 0), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(QPolygon({QPoint(3, 8), QPoint(6, 11), QPoint(12, 4)}));
}

void DrawCancel(QPainter& p)
{
    p.setPen(QPen(QColor(192, 0, 0), 2, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(4, 4, 11, 11);
    p.drawLine(11, 4, 4, 11);
}

void DrawAdd(QPainter& p)
{
    Outline(p, QColor(0, 170, 0));
    // The plus sign is one twelve-corner polygon with arms 3 pixels wide, reaching from 2 to 13 on
    // each axis.
    p.drawPolygon(QPolygon({QPoint(6, 2), QPoint(9, 2), QPoint(9, 6), QPoint(13, 6), QPoint(13, 9), QPoint(9, 9),
                            QPoint(9, 13), QPoint(6, 13), QPoint(6, 9), QPoint(2, 9), QPoint(2, 6), QPoint(6, 6)}));
}

void DrawClear(QPainter& p)
{
    // An eraser lying on a line.
    Outline(p, QColor(255, 170, 200));
    p.drawPolygon(QPolygon({QPoint(2, 10), QPoint(8, 4), QPoint(13, 9), QPoint(7, 14)}));
    Outline(p, QColor(90, 140, 230));
    // The blue band is drawn after the pink body, so it covers their shared edge from (8,4) to
    // (13,9).
    p.drawPolygon(QPolygon({QPoint(8, 4), QPoint(10, 2), QPoint(15, 7), QPoint(13, 9)}));
    p.setPen(kInk);
    p.drawLine(7, 15, 15, 15);
}

void DrawEdit(QPainter& p)
{
    // A pencil, tip down-left.
    Outline(p, QColor(250, 210, 60));
    p.drawPolygon(QPolygon({QPoint(4, 10), QPoint(11, 3), QPoint(13, 5), QPoint(6, 12)}));
    Outline(p, QColor(240, 200, 160));
    p.drawPolygon(QPolygon({QPoint(4, 10), QPoint(6, 12), QPoint(2, 14)}));
}

void DrawSave(QPainter& p)
{
    Outline(p, QColor(40, 60, 170));
    // With a one-pixel pen a rectangle covers width + 1 pixels, so this 12-wide body spans 2..14
    // inside the 16-pixel cell.
    p.drawRect(2, 2, 12, 12);
    Outline(p, kWhite);
    p.drawRect(4, 2, 8, 5);
    Outline(p, QColor(190, 190, 190));
    p.drawRect(5, 10, 6, 4);
}

void DrawPrint(QPainter& p)
{
    Outline(p, kWhite);
    p.drawRect(4, 1, 8, 6);
    Outline(p, QColor(170, 170, 170));
    p.drawRect(1, 6, 14, 6);
    Outline(p, kWhite);
    p.drawRect(4, 10, 8, 5);
}

void DrawLookup(QPainter& p)
{
    // A magnifying glass.
    Outline(p, QColor(200, 230, 255));
    p.drawEllipse(2, 2, 8, 8);
    p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(10, 10, 13, 13);
}

void DrawDate(QPainter& p)
{
    // A calendar sheet with a red header and day marks.
    Outline(p, kWhite);
    p.drawRect(1, 2, 13, 12);
    Outline(p, QColor(200, 30, 30));
    p.drawRect(1, 2, 13, 3);
    p.setPen(kInk);
    // The day marks form 3 rows (y 8, 10, 12) by 4 columns (x 3, 6, 9, 12), making 12 points.
    for (int y = 8; y <= 12; y += 2)
        for (int x = 3; x <= 12; x += 3)
            p.drawPoint(x, y);
}

void DrawPhrases(QPainter& p)
{
    // A speech bubble with lines of text.
    Outline(p, kWhite);
    p.drawPolygon(QPolygon({QPoint(1, 2), QPoint(14, 2), QPoint(14, 10), QPoint(7, 10), QPoint(3, 14), QPoint(4, 10),
                            QPoint(1, 10)}));
    p.setPen(kInk);
    p.drawLine(4, 4, 11, 4);
    p.drawLine(4, 6, 11, 6);
    p.drawLine(4, 8, 9, 8);
}

// `dx` shifts the whole clip: 0 when it stands alone, and 4 when it sits over the right side of
// the sheet.
void DrawClip(QPainter& p, int dx)
{
    // A paper clip: two nested loops.
    p.setPen(QPen(QColor(70, 70, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRect(4 + dx, 1, 6, 13), 3, 3);
    p.drawLine(6 + dx, 4, 6 + dx, 11);
    p.drawLine(8 + dx, 4, 8 + dx, 8);
}

void DrawAttachment(QPainter& p) { DrawClip(p, 0); }

void DrawAttachmentPresent(QPainter& p)
{
    Outline(p, kWhite);
    p.drawRect(1, 4, 9, 11);
    p.setPen(kInk);
    p.drawLine(3, 8, 8, 8);
    p.drawLine(3, 10, 8, 10);
    p.drawLine(3, 12, 7, 12);
    DrawClip(p, 4);
}

// A left triangle has its tip at x and its base at x + 5; a right one has its base at x and its
// tip at x + 5. Both span rows 3..12.
void Triangle(QPainter& p, bool left, int x)
{
    Outline(p, QColor(30, 80, 190));
    if (left)
        p.drawPolygon(QPolygon({QPoint(x + 5, 3), QPoint(x + 5, 12), QPoint(x, 7)}));
    else
        p.drawPolygon(QPolygon({QPoint(x, 3), QPoint(x, 12), QPoint(x + 5, 7)}));
}

void DrawFirst(QPainter& p)
{
    Outline(p, QColor(30, 80, 190));
    p.drawRect(3, 3, 2, 9);
    Triangle(p, true, 7);
}
void DrawPrior(QPainter& p) { Triangle(p, true, 5); }
void DrawNext(QPainter& p) { Triangle(p, false, 5); }
void DrawLast(QPainter& p)
{
    Triangle(p, false, 3);
    Outline(p, QColor(30, 80, 190));
    p.drawRect(10, 3, 2, 9);
}

void DrawEmployee(QPainter& p)
{
    Outline(p, QColor(40, 90, 200));
    // Angles are in sixteenths of a degree, so this fills the upper half of a 12×12 circle whose
    // lower half falls below the cell, giving the shoulders.
    p.drawPie(QRect(2, 8, 12, 12), 0, 180 * 16);
    Outline(p, QColor(245, 205, 165));
    p.drawEllipse(5, 2, 6, 6);
}

void DrawDelete(QPainter& p)
{
    // A waste bin.
    Outline(p, QColor(180, 180, 190));
    p.drawRect(4, 4, 8, 11);
    p.drawRect(2, 2, 12, 2);
    p.setPen(kInk);
    p.drawLine(6, 6, 6, 13);
    p.drawLine(8, 6, 8, 13);
    p.drawLine(10, 6, 10, 13);
}

void DrawDepartment(QPainter& p)
{
    // An organisation chart: one box over two.
    p.setPen(kInk);
    p.drawLine(8, 5, 8, 8);
    p.drawLine(3, 8, 12, 8);
    p.drawLine(3, 8, 3, 10);
    p.drawLine(12, 8, 12, 10);
    Outline(p, QColor(0, 150, 150));
    p.drawRect(5, 1, 6, 4);
    p.drawRect(0, 10, 6, 4);
    p.drawRect(9, 10, 6, 4);
}

void DrawRefresh(QPainter& p)
{
    // Two arrows chasing each other round a circle: fetch the list again.
    p.setPen(QPen(QColor(0, 128, 0), 2, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Each arc spans 150°, starting at 30° and at 210°, which leaves gaps at 0–30° and 180–210°
    // beside which the arrowheads are drawn.
    p.drawArc(QRect(3, 3, 10, 10), 30 * 16, 150 * 16);
    p.drawArc(QRect(3, 3, 10, 10), 210 * 16, 150 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 128, 0));
    p.drawPolygon(QPolygon({QPoint(12, 1), QPoint(15, 6), QPoint(10, 6)}));
    p.drawPolygon(QPolygon({QPoint(4, 15), QPoint(1, 10), QPoint(6, 10)}));
}

// One library entry: the number the forms use, the drawing function, and whether the stored strip
// gets a generated second cell.
struct GlyphDef {
    int number;
    void (*draw)(QPainter&);
    bool withDisabledCell;  // the library keeps its own disabled cell
};

// The library's contents. 4 (clear a list) carries its disabled image as a
// second cell, as the selection panel expects of it.
const GlyphDef kGlyphs[] = {
    {1, DrawOk, false},         {2, DrawCancel, false},    {3, DrawAdd, false},
    {4, DrawClear, true},       {5, DrawEdit, false},      {6, DrawSave, false},
    {7, DrawPrint, false},      {8, DrawLookup, false},    {9, DrawDate, false},
    {11, DrawPhrases, false},   {16, DrawAttachment, false}, {17, DrawAttachmentPresent, false},
    {27, DrawFirst, false},     {28, DrawPrior, false},    {30, DrawNext, false},
    {31, DrawLast, false},      {39, DrawEmployee, false}, {47, DrawDelete, false},
    {78, DrawDepartment, false},
    {29, DrawRefresh, false},  // the document forms' refresh command
};

// Each picture starts from a fresh fully transparent cell, so whatever the drawing leaves
// untouched stays transparent.
QImage DrawCell(void (*draw)(QPainter&))
{
    QImage cell(kCell, kCell, QImage::Format_ARGB32);
    cell.fill(Qt::transparent);
    QPainter p(&cell);
    p.setRenderHint(QPainter::Antialiasing, false);
    draw(p);
    return cell;
}

// The glyph with transparency as alpha: a picture without an alpha channel
// takes its bottom-left colour as the transparent one.
QImage Keyed(const QImage& glyph)
{
    // A picture that already has alpha is only converted; no key colour is applied, so none of its
    // opaque pixels become transparent.
    if (glyph.hasAlphaChannel())
        return glyph.convertToFormat(QImage::Format_ARGB32);
    QImage out = glyph.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    // If the bottom-left pixel is magenta, every magenta pixel anywhere turns fully transparent,
    // including ones enclosed by the picture.
    const QRgb key = out.pixel(0, out.height() - 1);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return out;
}

// An alpha of 127 counts as transparent and an alpha of 128 as part of the picture.
bool Transparent(QRgb p) { return qAlpha(p) < 128; }

}  // namespace

// Scans every entry, so the order of the table does not matter; with the table shown the result is
// 78, and gaps below it such as 10 still fail in LoadBmp.
int GetMaxBmpID()
{
    int max = 0;
    for (const GlyphDef& g : kGlyphs)
        max = std::max(max, g.number);
    return max;
}

bool LoadBmp(QImage& glyph, int number)
{
    // Drawn once per number; the user-interface thread is the only caller.
    static std::map<int, QImage> drawn;
    // Only successful loads are cached, so an unknown number is searched for again on every call.
    if (auto it = drawn.find(number); it != drawn.end()) {
        glyph = it->second;
        return true;
    }
    for (const GlyphDef& g : kGlyphs) {
        if (g.number != number)
            continue;
        QImage cell = DrawCell(g.draw);
        // With the table shown, number 4 is stored as a 32×16 two-cell strip and every other
        // number as a single 16×16 cell.
        QImage strip = g.withDisabledCell ? AddDisabledCell(cell) : cell;
        drawn.emplace(number, strip);
        glyph = strip;
        return true;
    }
    return false;
}

QIcon GlyphIcon(int number)
{
    QImage strip;
    if (!LoadBmp(strip, number))
        return QIcon();
    return GlyphStripIcon(strip, GlyphCellCount(strip));
}

int GlyphCellCount(const QImage& strip)
{
    // This guard keeps the division below away from a zero height.
    if (strip.isNull() || strip.height() == 0)
        return 0;
    // A 32×16 strip gives 2 and a 16×16 one gives 1; a 10×16 picture divides to 0 and is raised to
    // 1.
    return std::max(1, strip.width() / strip.height());
}

QImage GlyphCell(const QImage& strip, int numGlyphs, int index)
{
    if (strip.isNull() || numGlyphs < 1 || index < 0 || index >= numGlyphs)
        return QImage();
    // For a 32-wide strip with numGlyphs 2 and index 1, w is 16 and the copy covers x 16..31; a
    // strip narrower than numGlyphs gives w 0 and a null image.
    int w = strip.width() / numGlyphs;
    if (w < 1)
        return QImage();
    return strip.copy(index * w, 0, w, strip.height());
}

QIcon GlyphStripIcon(const QImage& strip, int numGlyphs)
{
    // A count of 0 or less is read as one cell for the normal picture; the disabled image is then
    // generated because the count is below 2.
    QImage normal = GlyphCell(strip, std::max(1, numGlyphs), 0);
    if (normal.isNull())
        return QIcon();
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    QImage disabled = numGlyphs >= 2 ? GlyphCell(strip, numGlyphs, 1) : DisabledGlyph(normal);
    icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled);
    return icon;
}

QImage DisabledGlyphMask(const QImage& glyph)
{
    QImage src = Keyed(glyph);
    // A null glyph gives a 0×0 mask, which DisabledGlyph sees as null and answers with an empty
    // image.
    QImage mask(src.size(), QImage::Format_MonoLSB);
    if (src.isNull())
        return mask;
    // Colour 0 is fully transparent and colour 1 is black; fill(0) starts every pixel outside the
    // mask.
    mask.setColorCount(2);
    mask.setColor(0, qRgba(255, 255, 255, 0));
    mask.setColor(1, qRgb(0, 0, 0));
    mask.fill(0);
    const int w = src.width(), h = src.height();
    auto at = [&](int x, int y) { return src.pixel(x, y); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            QRgb p = at(x, y);
            if (Transparent(p))
                continue;
            // (100,100,100) sums to 300 and is dark, while (200,200,200) sums to 600 and enters
            // the mask only at an edge, so light fills come out hollow.
            bool dark = qRed(p) + qGreen(p) + qBlue(p) < 384;
            // A missing neighbour at the border is the pixel itself, which is not transparent.
            bool edge = (x > 0 && Transparent(at(x - 1, y))) || (x + 1 < w && Transparent(at(x + 1, y))) ||
                        (y > 0 && Transparent(at(x, y - 1))) || (y + 1 < h && Transparent(at(x, y + 1)));
            if (dark || edge)
                mask.setPixel(x, y, 1);
        }
    }
    return mask;
}

QImage DisabledGlyph(const QImage& glyph, const QPalette& palette)
{
    QImage mask = DisabledGlyphMask(glyph);
    QImage out(mask.size(), QImage::Format_ARGB32);
    if (mask.isNull())
        return out;
    out.fill(Qt::transparent);
    // The Active group is read whatever state the button is in.
    const QRgb highlight = palette.color(QPalette::Active, QPalette::Light).rgba();
    const QRgb shadow = palette.color(QPalette::Active, QPalette::Dark).rgba();
    const int w = mask.width(), h = mask.height();
    // The highlight first, one pixel down and right; the shadow over it in place.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mask.pixelIndex(x, y) == 1 && x + 1 < w && y + 1 < h)
                out.setPixel(x + 1, y + 1, highlight);
    // The shadow overwrites any highlight it lands on, so the highlight shows only below and right
    // of shapes; mask pixels in the last row or column get no offset copy.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mask.pixelIndex(x, y) == 1)
                out.setPixel(x, y, shadow);
    return out;
}

// Takes Light and Dark from the application-wide palette as it stands at the time of the call.
QImage DisabledGlyph(const QImage& glyph) { return DisabledGlyph(glyph, QApplication::palette()); }

QImage AddDisabledCell(const QImage& glyph)
{
    if (glyph.isNull())
        return QImage();
    // Keying first means a picture without alpha is transparent around its shape in both cells.
    QImage keyed = Keyed(glyph);
    QImage strip(keyed.width() * 2, keyed.height(), QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    // Source mode copies each pixel including its alpha instead of blending it onto the
    // transparent strip.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, keyed);
    p.drawImage(keyed.width(), 0, DisabledGlyph(keyed));
    p.end();
    return strip;
}

bool GiveDisabledGlyph(QObject* button)
{
    if (!button)
        return false;
    const QMetaObject* mo = button->metaObject();
    // indexOfProperty finds only properties declared with Q_PROPERTY, not dynamic ones;
    // TGSpeedButton declares both.
    int glyphProp = mo->indexOfProperty("Glyph"), countProp = mo->indexOfProperty("NumGlyphs");
    if (glyphProp < 0 || countProp < 0)
        return false;
    // A button already widened has NumGlyphs 2 and stops here, which is why a second pass changes
    // nothing.
    if (button->property("NumGlyphs").toInt() != 1)
        return false;
    QImage glyph = button->property("Glyph").value<QImage>();
    if (glyph.isNull())
        return false;
    // The glyph is written before the count, so a failed write leaves the count as it was.
    if (!button->setProperty("Glyph", AddDisabledCell(glyph)))
        return false;
    button->setProperty("NumGlyphs", 2);
    return true;
}

int GiveDisabledGlyphs(QObject* root)
{
    if (!root)
        return 0;
    // The root is checked itself, and findChildren with default options returns every descendant,
    // not only direct children.
    int changed = GiveDisabledGlyph(root) ? 1 : 0;
    const QList<QObject*> all = root->findChildren<QObject*>();
    for (QObject* o : all)
        changed += GiveDisabledGlyph(o) ? 1 : 0;
    return changed;
}

}  // namespace zentar
