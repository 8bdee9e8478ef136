/*
 * Recolours button titles through the palette and builds two-state image buttons.
 */
#include "Base/Views/NSButton+Extension.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppButton.h"

namespace NSButtonExtension {

void setButtonTitleColor(QAbstractButton* button, const QColor& color)
{
    // A null button is ignored, so NBNSStyle can pass its argument on unchecked.
    if (!button)
        return;
    QPalette colours = button->palette();
    colours.setColor(QPalette::ButtonText, color);
    button->setPalette(colours);
}

AppButton* createSwitchBtnImage(const QString& image, const QString& alternateImage,
                                QWidget* parent)
{
    auto* button = new AppButton(parent);
    // Lets a click leave the button on until the next one, instead of springing back.
    button->setCheckable(true);
    button->setBordered(false);
    button->setImage(QPixmap::fromImage(AppBundle::imageNamed(image)));
    button->setAlternateImage(QPixmap::fromImage(AppBundle::imageNamed(alternateImage)));
    return button;
}

} // namespace NSButtonExtension
