/*
 * Keeps the interface colours in one constant table and serves them through static getters. The
 * table is built when a getter is first called, and later calls copy from it, so any thread may
 * ask.
 */
#include "Base/Tools/NBUIStytle.h"

namespace {

// Components run from 0 to 1 and the last is alpha, 1 being opaque; 0.784 is about 200 on the 0 to
// 255 scale. invaildText and splitLine hold equal values but are separate entries, so one can
// change without the other.
struct Palette
{
    QColor mainStyle = QColor::fromRgbF(0.133f, 0.816f, 0.706f, 1);
    QColor btnInvaild = QColor::fromRgbF(0.745f, 0.945f, 0.91f, 1);
    QColor btnActive = QColor::fromRgbF(0.122f, 0.722f, 0.624f, 1);
    QColor titleOne = QColor::fromRgbF(0.039f, 0.039f, 0.039f, 1);
    QColor titleTwo = QColor::fromRgbF(0.196f, 0.196f, 0.196f, 1);
    QColor helpText = QColor::fromRgbF(0.561f, 0.561f, 0.58f, 1);
    QColor invaildText = QColor::fromRgbF(0.784f, 0.784f, 0.784f, 1);
    QColor titleBackground = QColor::fromRgbF(0.98f, 0.98f, 0.98f, 1);
    QColor splitLine = QColor::fromRgbF(0.784f, 0.784f, 0.784f, 1);
    QColor background = QColor::fromRgbF(0.969f, 0.969f, 0.976f, 1);
    QColor blue = QColor::fromRgbF(0, 0.478f, 0.922f, 1);
    QColor red = QColor::fromRgbF(1, 0.231f, 0.188f, 1);
};

const Palette& palette()
{
    // A local static is ready even for callers that run during static initialisation.
    static const Palette colours;
    return colours;
}

} // namespace

QColor NBUIStytle::mainStyleColor()
{
    return palette().mainStyle;
}
QColor NBUIStytle::btnInvaildColor()
{
    return palette().btnInvaild;
}
QColor NBUIStytle::btnActiveColor()
{
    return palette().btnActive;
}
QColor NBUIStytle::titleOneColor()
{
    return palette().titleOne;
}
QColor NBUIStytle::titleTwoColor()
{
    return palette().titleTwo;
}
QColor NBUIStytle::helpTextColor()
{
    return palette().helpText;
}
QColor NBUIStytle::invaildTextColor()
{
    return palette().invaildText;
}
QColor NBUIStytle::titleBackgroundColor()
{
    return palette().titleBackground;
}
QColor NBUIStytle::splitLineColor()
{
    return palette().splitLine;
}
QColor NBUIStytle::backgroundColor()
{
    return palette().background;
}
QColor NBUIStytle::blue()
{
    return palette().blue;
}
QColor NBUIStytle::red()
{
    return palette().red;
}
