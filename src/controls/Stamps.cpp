#include "Stamps.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>

namespace zentar {
namespace {

// Seal ink: a deep vermilion, not quite opaque, as ink on paper.
const QColor kInk(206, 22, 30, 235);

QFont StampFont(int pixelSize, bool cjk)
{
    QFont font;
    if (cjk)
        font.setFamilies({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UKai CN"),
                          QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei"),
                          QStringLiteral("Noto Sans CJK SC")});
    else
        font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
                          QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// A text as a filled path centred on (0, 0), squeezed to at most `maxWidth`.
void DrawCentredText(QPainter& p, const QString& text, const QFont& font, qreal maxWidth)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    QRectF box = path.boundingRect();
    qreal scale = box.width() > maxWidth ? maxWidth / box.width() : 1.0;
    p.save();
    p.scale(scale, 1.0);
    p.translate(-box.center());
    p.fillPath(path, kInk);
    p.restore();
}

// Worn ink: small spots where the stamp did not take, always the same ones.
void Wear(QImage& image, quint32 seed, int spots)
{
    QRandomGenerator random(seed);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < spots; ++i) {
        qreal x = random.bounded(double(kStampSize));
        qreal y = random.bounded(double(kStampSize));
        qreal r = 0.35 + random.bounded(0.8);
        p.setBrush(QColor(0, 0, 0, 90 + random.bounded(140)));
        p.drawEllipse(QPointF(x, y), r, r);
    }
}

// A jagged white crack from `from` to `to`: the seal broken in two.
void Crack(QImage& image, QPointF from, QPointF to, quint32 seed, qreal width)
{
    QRandomGenerator random(seed);
    QPainterPath path(from);
    const int steps = 9;
    QPointF normal(-(to.y() - from.y()), to.x() - from.x());
    normal /= std::hypot(normal.x(), normal.y());
    for (int i = 1; i < steps; ++i) {
        qreal t = qreal(i) / steps;
        qreal jag = (random.bounded(2.0) - 1.0) * 2.6;
        path.lineTo(from + (to - from) * t + normal * jag);
    }
    path.lineTo(to);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Only where there is ink: the paper around the seal stays as it is.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// Tears the picture along a jagged line from `from` to `to`: the part right
// of it slips down and turns a little, leaving a gap with white paper fibres
// on the torn ink.
void Tear(QImage& image, QPointF from, QPointF to, quint32 seed)
{
    QRandomGenerator random(seed);
    QPolygonF tear;
    tear << from;
    const int steps = 10;
    for (int i = 1; i < steps; ++i) {
        qreal t = qreal(i) / steps;
        tear << from + (to - from) * t + QPointF((random.bounded(2.0) - 1.0) * 2.2, 0);
    }
    tear << to;
    QPolygonF right = tear;
    right << QPointF(kStampSize + 10, to.y()) << QPointF(kStampSize + 10, from.y());
    QPainterPath rightPart;
    rightPart.addPolygon(right);
    rightPart.closeSubpath();

    const QImage whole = image;
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath leftPart;
    leftPart.addRect(QRectF(-10, -10, kStampSize + 20, kStampSize + 20));
    p.setClipPath(leftPart.subtracted(rightPart));
    p.drawImage(0, 0, whole);
    p.setClipping(false);
    p.save();
    p.translate(2.2, 1.6);
    p.rotate(3.5);
    p.setClipPath(rightPart);
    p.drawImage(0, 0, whole);
    p.restore();
    // The torn edge of the left part shows white fibres where it had ink.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(tear);
}

void RoundSeal(QImage& image, const QString& character)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPointF centre(kStampSize / 2.0, kStampSize / 2.0);
    p.translate(centre);
    p.rotate(-12);  // pressed by hand, never quite straight
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk, 2.6));
    p.drawEllipse(QPointF(0, 0), 20.6, 20.6);
    p.setPen(QPen(kInk, 0.9));
    p.drawEllipse(QPointF(0, 0), 17.4, 17.4);
    // Two small stars on the ring's sides, as on a company seal.
    auto star = [&](QPointF at, qreal r) {
        QPainterPath s;
        for (int i = 0; i < 10; ++i) {
            qreal a = -M_PI / 2 + i * M_PI / 5;
            qreal rr = i % 2 == 0 ? r : r * 0.42;
            QPointF q = at + QPointF(std::cos(a) * rr, std::sin(a) * rr);
            i == 0 ? s.moveTo(q) : s.lineTo(q);
        }
        s.closeSubpath();
        p.fillPath(s, kInk);
    };
    star(QPointF(-13.2, 0.5), 2.2);
    star(QPointF(13.2, 0.5), 2.2);
    DrawCentredText(p, character, StampFont(22, true), 21);
}

void RectangleSeal(QImage& image, const QString& word)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(kStampSize / 2.0, kStampSize / 2.0);
    p.rotate(-18);
    const QRectF outer(-21, -9.5, 42, 19);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk, 2.2));
    p.drawRoundedRect(outer, 2.5, 2.5);
    p.setPen(QPen(kInk, 0.8));
    p.drawRoundedRect(outer.adjusted(2.6, 2.6, -2.6, -2.6), 1.2, 1.2);
    DrawCentredText(p, word.toUpper(), StampFont(9, false), 33);
}

}  // namespace

QImage StampImage(TStamp kind, bool english)
{
    QImage image(kStampSize, kStampSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    switch (kind) {
    case TStamp::Confirm:
        english ? RectangleSeal(image, QStringLiteral("Approved")) : RoundSeal(image, QString::fromUtf8("核"));
        Wear(image, 11, 40);
        break;
    case TStamp::Invalid:
        english ? RectangleSeal(image, QStringLiteral("Cancelled")) : RoundSeal(image, QString::fromUtf8("废"));
        Wear(image, 23, 40);
        break;
    case TStamp::NoGood:
        english ? RectangleSeal(image, QStringLiteral("Approved")) : RoundSeal(image, QString::fromUtf8("核"));
        Wear(image, 11, 40);
        if (english)
            Tear(image, QPointF(24, 0), QPointF(22, 45), 37);
        else
            Crack(image, QPointF(30, 1), QPointF(15, 44), 41, 2.2);
        break;
    }
    return image;
}

QPixmap StampPicture(TStamp kind, bool english)
{
    return QPixmap::fromImage(StampImage(kind, english));
}

}  // namespace zentar
