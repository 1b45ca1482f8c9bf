// The stamp pictures a document form shows over its header once a document
// is confirmed or invalidated: a red round seal with 核 (confirmed), with 废
// (invalidated), and the confirmed seal split by a white crack (no good); on
// an English desktop a red rectangular "Approved", "Cancelled" and a torn
// "Approved". Drawn here with QPainter, 45 × 45, transparent around the ink.
#pragma once

#include <QImage>
#include <QPixmap>

namespace zentar {

enum class TStamp { Confirm, Invalid, NoGood };

inline constexpr int kStampSize = 45;

// The picture (needs a GUI application, as every QPixmap does).
QPixmap StampPicture(TStamp kind, bool english);
// The same picture as an image (for saving and pixel checks).
QImage StampImage(TStamp kind, bool english);

}  // namespace zentar
