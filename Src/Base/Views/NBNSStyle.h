#pragma once

#include <QtGui/QColor>

class QAbstractButton;

// The organisation pages' button styling.
class NBNSStyle
{
public:
    static void setButtonTitleColor(const QColor& color, QAbstractButton* button);
};
