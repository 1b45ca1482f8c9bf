// The glyph library: the small pictures of lookup buttons, speed buttons and
// bit buttons, addressed by number as the forms address them (8 plain lookup,
// 9 date picker, 11 common phrases, 39 employee, 78 department, ...). A glyph
// is a horizontal strip of square cells, one button state per cell: cell 0 is
// the normal picture, cell 1 (when present) the disabled one.
//
// The pictures are drawn here, in code, on a transparent background. The
// disabled picture of a one-cell glyph is generated: the dark and outline
// pixels of the glyph, embossed in the button's highlight and shadow colours.
#pragma once

#include <QIcon>
#include <QImage>

class QObject;
class QPalette;

namespace zentar {

// The highest glyph number of the library. Numbers between 1 and this one
// without a picture fail to load.
int GetMaxBmpID();

// Loads the picture of glyph `number` into `glyph` (an ARGB strip of square
// cells). False, with `glyph` untouched, when the library has no such picture.
bool LoadBmp(QImage& glyph, int number);

// The picture of a glyph as an icon: the normal cell for the Normal mode and
// the disabled cell (or the generated disabled image) for the Disabled mode.
// A null icon when there is no such glyph.
QIcon GlyphIcon(int number);

// Cells of a strip (width ÷ height, at least 1 for a picture, 0 for none),
// one cell of it (numGlyphs cells side by side; an index beyond them gives a
// null image), and the icon of a strip with that many cells.
int GlyphCellCount(const QImage& strip);
QImage GlyphCell(const QImage& strip, int numGlyphs, int index);
QIcon GlyphStripIcon(const QImage& strip, int numGlyphs);

// The disabled image of a glyph.
//
// A pixel counts as transparent when it is (mostly) transparent; a picture
// without an alpha channel takes its bottom-left colour as the transparent
// one, as the original's bitmaps did.
//
// Mask: a non-transparent pixel belongs to it when it is dark (R + G + B <
// 384) or when one of its four neighbours is transparent; at the border the
// pixel itself stands in for the missing neighbour. The result is a
// monochrome image (pixel index 1 = in the mask) of the glyph's size.
QImage DisabledGlyphMask(const QImage& glyph);
// The embossed image: the mask drawn once offset by (1, 1) in the palette's
// highlight colour (Light) and once in place in its shadow colour (Dark).
// Everywhere else the image is transparent, so it sits on any button face.
QImage DisabledGlyph(const QImage& glyph, const QPalette& palette);
QImage DisabledGlyph(const QImage& glyph);  // with the application's palette

// A one-cell glyph widened to two cells: the glyph at the left, its disabled
// image at the right, transparent elsewhere.
QImage AddDisabledCell(const QImage& glyph);

// Gives a glyph button (an object publishing "Glyph" and "NumGlyphs") that has
// exactly one glyph image its disabled image as a second cell. Buttons with
// two or more images, or without a picture, are left alone. True when the
// button changed.
bool GiveDisabledGlyph(QObject* button);
// The same for every glyph button under `root` (the root included); returns
// how many changed. A second pass changes nothing.
int GiveDisabledGlyphs(QObject* root);

}  // namespace zentar
