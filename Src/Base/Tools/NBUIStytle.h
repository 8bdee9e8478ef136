/*
 * Gives callers fixed interface colours without an instance. Getters return a QColor by value, so
 * altering the result leaves the shared colour as it was.
 */
#pragma once

#include <QtGui/QColor>

// The platform's named colours, made once and shared.
class NBUIStytle
{
public:
    static QColor mainStyleColor();
    static QColor btnInvaildColor();
    static QColor btnActiveColor();
    static QColor titleOneColor();
    static QColor titleTwoColor();
    static QColor helpTextColor();
    static QColor invaildTextColor();
    static QColor titleBackgroundColor();
    static QColor splitLineColor();
    static QColor backgroundColor();
    static QColor blue();
    static QColor red();
};
