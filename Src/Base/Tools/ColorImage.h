#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

class AttributedString;

// A piece of text drawn on a coloured background as a picture (the mention tokens of the input).
class ColorImage
{
public:
    // An image of the text's size. Text and background are drawn 2 pixels to the left, so the
    // last 2 pixels of width stay transparent. Uncoloured text is black.
    static QImage imageWithAttributedString(const AttributedString& text,
                                            const QColor& backgroundColor,
                                            const QFont& font = QFont());
};
