/*
 * Measures word-wrapped text with the application font and derives the heights of organisation
 * cards from it. Both card methods measure each department name at 14 pixels within the screen
 * width less a margin, then add fixed space around it. The other card types have heights that need
 * no measuring.
 */
#include "Base/Tools/TextMeasure.h"

#include "Base/Model/MemberInfoUnionObject.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <algorithm>

namespace {

QRectF textBounds(const QString& text, int fontSize, double width, double height)
{
    const QFontMetricsF metrics(TextMeasure::systemFont(fontSize));
    return metrics.boundingRect(QRectF(0, 0, width, height), Qt::TextWordWrap, text);
}

double departmentNameHeight(const OrgMemberDepartmentPtr& department, double width)
{
    return department ? TextMeasure::getRowHeight(department->departmentDisplayName, 14, width) : 0;
}

} // namespace

QFont TextMeasure::systemFont(int size)
{
    QFont font = QGuiApplication::font();
    // Qt takes only pixel sizes above zero, so zero and negative sizes become 1.
    font.setPixelSize(std::max(1, size));
    return font;
}

double TextMeasure::getRowWidth(const QString& text, int fontSize, double maxWidth, double height)
{
    return textBounds(text, fontSize, maxWidth, height).width();
}

double TextMeasure::getRowHeight(const QString& text, int fontSize, double width)
{
    // A height no text reaches stands for "unlimited".
    return textBounds(text, fontSize, width, 1e7).height();
}

qint64 TextMeasure::getContentHeightWithUnionObect(const MemberInfoUnionObject& card)
{
    // A card without an organisation is laid out as type 0.
    const int type = card.appOrg ? card.appOrg->type : 0;
    if (type == 0) {
        double height = 176;
        const double width = mainScreenWidth() - 105;
        for (const OrgMemberDepartmentPtr& department : card.departmentArray) {
            const double line = departmentNameHeight(department, width);
            // A missing department measures 0 and still gets a line of 18, so one such entry gives
            // 176 + 18 + 62 = 256.
            height += (line < 17 ? 18 : line) + 62;
        }
        return qint64(height);
    }
    if (type == 6) {
        const QString identity = card.member ? card.member->identityName : QString();
        // A teacher's card grows by 44 for each department: two of them give 182 + 88 = 270.
        if (identity == QStringLiteral("老师"))
            return 182 + 44 * qint64(card.departmentArray.size());
        if (identity == QStringLiteral("家长"))
            return 216;
        return 0;
    }
    return 132;
}

QList<double> TextMeasure::getDeparmentHeightWithUnionObect(const MemberInfoUnionObject& card)
{
    QList<double> heights;
    const double width = mainScreenWidth() - 100;
    for (const OrgMemberDepartmentPtr& department : card.departmentArray) {
        const double line = departmentNameHeight(department, width);
        // The 80 is the same minimum line of 18 plus the 62 around it, so the two branches differ
        // only in the line height.
        heights << (line < 17 ? 80 : line + 62);
    }
    return heights;
}

double TextMeasure::mainScreenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 0;
}
