// Colours as the original stores them, and their one conversion to Qt.
//
// A TColor is 0x00BBGGRR: 255 is red, 16711680 is blue, so the numbers kept in
// forms, settings documents and the colour tables read the same here. A value
// 0x80000000 | n is the system colour n (clBtnFace, clActiveCaption ...); it
// follows the application's palette, so a themed desktop still looks right.
// clNone and clDefault mean "no colour" and convert to an invalid QColor.
#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

namespace zentar {

using TColor = uint32_t;

constexpr TColor RGBColor(unsigned r, unsigned g, unsigned b)
{
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}

// Plain colours.
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// System colours (0x80000000 | the desktop's colour number).
inline constexpr TColor clSystemColor = 0x80000000u;
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

// The framework's own colours.
inline constexpr TColor kOddRecColor = 15532027;    // pale cream: records 1, 3, 5 ...
inline constexpr TColor kEvenRecColor = 15202766;   // pale green: records 2, 4, 6 ...
inline constexpr TColor kFocusRecColor = 15916215;  // pale blue: the current record
inline constexpr TColor kKeyColor = RGBColor(0, 200, 200);
inline constexpr TColor kRequiredColor = RGBColor(255, 255, 175);

// The Qt colour of a TColor; system colours from `palette` (the
// application's palette when none is given). clNone, clDefault and unknown
// system colours give an invalid QColor.
QColor ColorFromBGR(TColor color);
QColor ColorFromBGR(TColor color, const QPalette& palette);
// The TColor of a Qt colour (alpha dropped); an invalid colour gives clNone.
TColor BGRFromColor(const QColor& color);

}  // namespace zentar
