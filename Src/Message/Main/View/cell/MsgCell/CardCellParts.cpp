#include "CardCellParts.h"

#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"

namespace CardCellParts {

AppLabel* label(QWidget* parent, int size, const QColor& colour)
{
    auto* label = new AppLabel(parent);
    label->setFont(TextMeasure::systemFont(size));
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

AppButton* linkButton(QWidget* parent, const QString& title, int size)
{
    auto* button = new AppButton(parent);
    button->setBordered(false);
    button->setText(title);
    button->setFont(TextMeasure::systemFont(size));
    QPalette link = button->palette();
    link.setColor(QPalette::ButtonText, QColor(12, 104, 211));
    button->setPalette(link);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace CardCellParts
