/*
 * Passes a title colour on to the shared button helper.
 */
#include "Base/Views/NBNSStyle.h"

#include "Base/Views/NSButton+Extension.h"

void NBNSStyle::setButtonTitleColor(const QColor& color, QAbstractButton* button)
{
    NSButtonExtension::setButtonTitleColor(button, color);
}
