#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

class AppButton;
class QAbstractButton;
class QWidget;

// Button helpers shared by the windows.
namespace NSButtonExtension {

// The whole title in this colour; font and text stay.
void setButtonTitleColor(QAbstractButton* button, const QColor& color);
// A borderless check button that shows only an image: the first normally, the second when on.
AppButton* createSwitchBtnImage(const QString& image, const QString& alternateImage,
                                QWidget* parent = nullptr);

} // namespace NSButtonExtension
