/*
 * Supplies styled widgets and geometry for a text card with a header. The makers set font and
 * colour but no position; layoutHeader() later places icon, caption and rule in the bubble and
 * returns the column left for the text, whose height textHeight() gives.
 */
#include "HelperFeedbackParts.h"

#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Message/Main/View/cell/MsgCell/CardCellParts.h"

#include <algorithm>

namespace HelperFeedbackParts {

double textHeight(const QString& text)
{
    constexpr double kWidth = 427;
    // The one-line width is checked first so that a text that fits, exactly 427 included, gets a
    // flat 20 instead of a measured height.
    if (TextMeasure::getRowWidth(text, 12, 1e6, 20) <= kWidth)
        return 20;
    return TextMeasure::getRowHeight(text, 12, kWidth);
}

AppImageView* icon(QWidget* parent)
{
    auto* view = new AppImageView(parent);
    view->setImage(BundleImageCache::image(QStringLiteral("意见反馈")));
    return view;
}

AppLabel* caption(QWidget* parent, const QString& text)
{
    auto* label = new AppLabel(text, parent);
    label->setFont(TextMeasure::systemFont(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 190, 190));
    label->setPalette(palette);
    return label;
}

AppView* rule(QWidget* parent)
{
    return CardCellParts::rule(parent, QColor(63, 199, 166));
}

AppLabel* textField(QWidget* parent, bool grey)
{
    auto* label = new AppLabel(parent);
    label->setFont(TextMeasure::systemFont(12));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (grey) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
        label->setPalette(palette);
    }
    return label;
}

Column layoutHeader(const QRect& bubble, bool mine, AppImageView* icon, AppLabel* caption,
                    AppView* rule)
{
    icon->setGeometry(bubble.x() + 10, bubble.y() + 10, 24, 18);
    caption->setGeometry(bubble.x() + 10 + 24 + 10, bubble.y() + 10, 100, 20);
    // In a 260-wide bubble at 0, 0 the rule is 230 wide at y 33, starting at 10 for the user's own
    // and at 20 otherwise; the text column then starts at y 39.
    const int left = mine ? 10 : 20;
    const int right = mine ? 20 : 10;
    const int width = std::max(0, bubble.width() - left - right);
    const int lineTop = bubble.y() + 10 + 18 + 5;
    rule->setGeometry(bubble.x() + left, lineTop, width, 1);
    return Column{bubble.x() + left, lineTop + 1 + 5, width};
}

} // namespace HelperFeedbackParts
