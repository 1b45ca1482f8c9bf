/*
 * Writes a QImage as a single-frame GIF89a through giflib and returns empty text on success, or
 * else the reason it failed. The image is first checked for size and reduced by Qt to an 8-bit
 * palette. That palette is copied into a 256-entry giflib colour map. The file is then written as
 * a screen descriptor carrying that global map, one image descriptor, every scan line, and a final
 * close. Until that close, a unique_ptr with GifCloser owns the giflib handle, so every early
 * error return closes the file.
 */
#include "GifWriter.h"

#include <QFile>

#include <gif_lib.h>

#include <memory>
#include <vector>

namespace zentar::shell {

namespace {

// Deleter for the handle on error paths; the close error is dropped because the caller already
// receives a more specific message.
struct GifCloser {
    void operator()(GifFileType* g) const
    {
        int err = 0;
        EGifCloseFile(g, &err);
    }
};

// GifErrorString can yield null for a code it does not know, so a fixed text stands in.
QString GifError(int code)
{
    const char* text = GifErrorString(code);
    return QString::fromUtf8(text ? text : "unknown GIF error");
}

}  // namespace

QString WriteGif(const QImage& image, const QString& file)
{
    // GIF stores width and height in 16 bits, so 65535 is the largest side it can hold.
    if (image.isNull() || image.width() > 65535 || image.height() > 65535)
        return QStringLiteral("the picture is empty or too large for a GIF");
    // Qt reduces the colours (a page of text has few); the table is padded
    // to 256 entries so that every GIF the shell writes has 8 bits per pixel.
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QList<QRgb> table = indexed.colorTable();
    // An empty table means the conversion produced no palette to write.
    if (table.isEmpty() || table.size() > 256)
        return QStringLiteral("the picture could not be reduced to 256 colours");
    // Entries past the Qt table are left black; giflib is always given 256 entries, matching the
    // 8-bit depth below.
    std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
    for (qsizetype i = 0; i < table.size(); ++i)
        colours[static_cast<size_t>(i)] = GifColorType{static_cast<GifByteType>(qRed(table[i])),
                                                       static_cast<GifByteType>(qGreen(table[i])),
                                                       static_cast<GifByteType>(qBlue(table[i]))};
    // The C library opens by a local 8-bit file name, not by a QString.
    QByteArray name = QFile::encodeName(file);
    int err = 0;
    // With `false`, giflib does not test for an existing file, so an existing file of that name is
    // overwritten.
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileName(name.constData(), false, &err));
    if (!gif)
        return GifError(err);
    // The map is freed when the function returns, whether or not the write succeeded.
    std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> map(GifMakeMapObject(256, colours.data()),
                                                                     &GifFreeMapObject);
    if (!map)
        return QStringLiteral("no memory for the colour table");
    // `true` makes giflib write the GIF89a signature.
    EGifSetGifVersion(gif.get(), true);
    // Colour resolution 8 and background index 0 for the screen; the one image covers the whole
    // screen from 0,0, is not interlaced, and has no local map, so the global map applies.
    if (EGifPutScreenDesc(gif.get(), indexed.width(), indexed.height(), 8, 0, map.get()) == GIF_ERROR ||
        EGifPutImageDesc(gif.get(), 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_ERROR)
        return GifError(gif->Error);
    // EGifPutLine takes a writable pointer while constScanLine is const, so each row is copied
    // into this buffer of exactly width bytes.
    std::vector<GifPixelType> line(static_cast<size_t>(indexed.width()));
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* src = indexed.constScanLine(y);
        std::copy(src, src + indexed.width(), line.begin());
        if (EGifPutLine(gif.get(), line.data(), indexed.width()) == GIF_ERROR)
            return GifError(gif->Error);
    }
    // Released first so the deleter cannot close the handle a second time, and so the close's own
    // error can be returned.
    GifFileType* g = gif.release();
    if (EGifCloseFile(g, &err) == GIF_ERROR)
        return GifError(err);
    return {};
}

}  // namespace zentar::shell
