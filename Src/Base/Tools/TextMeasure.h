#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QFont>

class MemberInfoUnionObject;

// Sizes of texts in the system font, and the heights of a person's organisation cards, which
// follow from them. Sizes are in pixels, as the frames of the windows.
class TextMeasure
{
public:
    static QFont systemFont(int size);
    // The width of the text laid out in lines within maxWidth × height.
    static double getRowWidth(const QString& text, int fontSize, double maxWidth, double height);
    // The height of the text laid out in lines at `width`, without a height limit.
    static double getRowHeight(const QString& text, int fontSize, double width);

    static qint64 getContentHeightWithUnionObect(const MemberInfoUnionObject& card);
    static QList<double> getDeparmentHeightWithUnionObect(const MemberInfoUnionObject& card);

    static double mainScreenWidth();
};
