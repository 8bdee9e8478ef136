/*
 * Makes the chooser on first use and returns the same one until aboutToQuit schedules its
 * deletion; the QPointer then turns null instead of dangling.
 */
#include "Message/groupChat/Controller/SelectPhotoWindowController.h"

#include "UserInfo/View/StockAvatarChooser.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>

namespace {

QPointer<StockAvatarChooser> sharedGroupPhoto;

} // namespace

StockAvatarChooser& SelectPhotoWindowController::shareInsdtance()
{
    if (!sharedGroupPhoto) {
        sharedGroupPhoto = new StockAvatarChooser(1, QStringLiteral("更换群头像"));
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, sharedGroupPhoto.data(),
                         &QObject::deleteLater);
    }
    return *sharedGroupPhoto;
}
