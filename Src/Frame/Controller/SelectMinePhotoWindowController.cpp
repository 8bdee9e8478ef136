/*
 * Keeps the single chooser for the user's own avatar and registers one opener that serves both own
 * and group avatars. open() only forwards to WindowOpeners, so install() has to run first; its
 * lambda then picks the chooser by type, and showChooser fills, places and raises it.
 */
#include "Frame/Controller/SelectMinePhotoWindowController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Views/WindowOpeners.h"
#include "Base/Views/WindowPlacement.h"
#include "Message/groupChat/Controller/SelectPhotoWindowController.h"
#include "UserInfo/Controller/MineInfoEditViewControllor.h"
#include "UserInfo/View/StockAvatarChooser.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>

namespace {

// Turns null when the chooser is destroyed, so SharedInstance builds a new one rather than
// returning a dead pointer.
QPointer<StockAvatarChooser> sharedMinePhoto;

// Over the window it belongs to (none: the one it was opened from).
void showChooser(StockAvatarChooser& chooser, const std::shared_ptr<AppGroup>& group,
                 const QWidget* owner)
{
    chooser.loadDataWithGroup(group);
    // Only a hidden chooser is centred; one already open stays where the user moved it.
    if (!chooser.isVisible())
        WindowPlacement::centerOver(&chooser, owner ? owner : WindowPlacement::ownerFor(&chooser));
    chooser.show();
    chooser.raise();
    chooser.activateWindow();
}

} // namespace

StockAvatarChooser& SelectMinePhotoWindowController::SharedInstance()
{
    if (!sharedMinePhoto) {
        sharedMinePhoto = new StockAvatarChooser(0, QStringLiteral("更换头像"));
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, sharedMinePhoto.data(),
                         &QObject::deleteLater);
        // It belongs to the own-profile window and closes with it.
        QObject::connect(&MineInfoEditViewControllor::shareInsdtance(),
                         &MineInfoEditViewControllor::windowClosed, sharedMinePhoto.data(),
                         &QWidget::close);
    }
    return *sharedMinePhoto;
}

void SelectMinePhotoWindowController::install()
{
    WindowOpeners::setAvatarChooserOpener([](const std::shared_ptr<AppGroup>& group, int type) {
        if (type == 1) {
            if (group)
                showChooser(SelectPhotoWindowController::shareInsdtance(), group, nullptr);
            return;
        }
        // Every type but 1 ends here, and the group passed along is ignored.
        showChooser(SharedInstance(), nullptr, &MineInfoEditViewControllor::shareInsdtance());
    });
}

void SelectMinePhotoWindowController::open(int type)
{
    WindowOpeners::openAvatarChooser(nullptr, type);
}
