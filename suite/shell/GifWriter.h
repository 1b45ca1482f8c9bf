// Writing a picture as a GIF file of 256 colours: the approval workflow takes
// the printed pages of a document as GIF pictures.
#pragma once

#include <QImage>
#include <QString>

namespace zentar::shell {

// Writes `image` to `file` as a GIF89a with one 8-bit colour table (the
// image reduced to at most 256 colours). Returns the empty text when the file
// was written, else why not.
QString WriteGif(const QImage& image, const QString& file);

}  // namespace zentar::shell
