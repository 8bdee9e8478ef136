#include "HelperFeedbackParts.h"

#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/BundleImageCache.h"

namespace HelperFeedbackParts {

double textHeight(const QString& text)
{
    constexpr double kWidth = 427;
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
    auto* view = new AppView(parent);
    view->setCanDrag(false);
    view->setBackgroundColor(QColor(63, 199, 166));
    return view;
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

} // namespace HelperFeedbackParts
