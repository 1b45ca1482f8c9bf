#include "Colors.h"

#include <QGuiApplication>

namespace zentar {
namespace {

// The palette role standing for a system colour of the original desktop.
// Caption colours have no role of their own in Qt: the active caption takes
// the selection colours (as a focused window's title does on most desktops),
// the inactive one a mid grey with the button text on it.
bool SystemRole(unsigned n, QPalette::ColorGroup& group, QPalette::ColorRole& role)
{
    group = QPalette::Active;
    switch (n) {
    case 0: role = QPalette::Button; return true;            // scroll bar
    case 1: role = QPalette::Dark; return true;              // desktop
    case 2: role = QPalette::Highlight; return true;         // active caption
    case 3: role = QPalette::Midlight; return true;          // inactive caption
    case 4: role = QPalette::Window; return true;            // menu
    case 5: role = QPalette::Base; return true;              // window
    case 6: role = QPalette::Shadow; return true;            // window frame
    case 7: role = QPalette::WindowText; return true;        // menu text
    case 8: role = QPalette::Text; return true;              // window text
    case 9: role = QPalette::HighlightedText; return true;   // caption text
    case 10: role = QPalette::Button; return true;           // active border
    case 11: role = QPalette::Button; return true;           // inactive border
    case 12: role = QPalette::Dark; return true;             // application work space
    case 13: role = QPalette::Highlight; return true;
    case 14: role = QPalette::HighlightedText; return true;
    case 15: role = QPalette::Button; return true;           // button face
    case 16: role = QPalette::Mid; return true;              // button shadow
    case 17: group = QPalette::Disabled; role = QPalette::Text; return true;  // grey text
    case 18: role = QPalette::ButtonText; return true;
    case 19: role = QPalette::ButtonText; return true;       // inactive caption text
    case 20: role = QPalette::Light; return true;            // button highlight
    case 21: role = QPalette::Shadow; return true;           // 3D dark shadow
    case 22: role = QPalette::Midlight; return true;         // 3D light
    case 23: role = QPalette::ToolTipText; return true;
    case 24: role = QPalette::ToolTipBase; return true;
    case 26: role = QPalette::Link; return true;             // hot light
    case 27: role = QPalette::Highlight; return true;        // gradient active caption
    case 28: role = QPalette::Midlight; return true;         // gradient inactive caption
    case 29: role = QPalette::Highlight; return true;        // menu highlight
    case 30: role = QPalette::Window; return true;           // menu bar
    default: return false;
    }
}

}  // namespace

namespace {

QColor PlainColor(TColor color)
{
    if (color & 0xFF000000u)  // clNone, clDefault and anything not a colour
        return QColor();
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

}  // namespace

QColor ColorFromBGR(TColor color)
{
    if ((color & clSystemColor) == 0)
        return PlainColor(color);
    return ColorFromBGR(color, QGuiApplication::palette());
}

QColor ColorFromBGR(TColor color, const QPalette& palette)
{
    if ((color & clSystemColor) == 0)
        return PlainColor(color);
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    if (!SystemRole(color & 0xFFu, group, role) || (color & 0x7FFFFF00u) != 0)
        return QColor();
    return palette.color(group, role);
}

TColor BGRFromColor(const QColor& color)
{
    if (!color.isValid())
        return clNone;
    return RGBColor(unsigned(color.red()), unsigned(color.green()), unsigned(color.blue()));
}

}  // namespace zentar
