// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppGroup.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowOpeners.h"
#include "Message/groupChat/Controller/SelectPhotoWindowController.h"
#include "UserInfo/Controller/CustomAvatarWindowController.h"
#include "UserInfo/Controller/UserInfoWindowController.h"
#include "UserInfo/PersonCardFixture.h"
#include "UserInfo/View/GroupPhotoImg.h"
#include "UserInfo/View/StockAvatarChooser.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using namespace PersonCard;
using TestSupport::waitUntil;

namespace {

// Returns the first visible message box that carries the alert property, or nullptr when there is
// none. The visibility test leaves out a box that was closed but not yet deleted, so callers can
// poll this in waitUntil and also assert that it is nullptr.
QMessageBox* openAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool())
            return box;
    }
    return nullptr;
}

// Delivers a left click at the widget's centre. sendEvent runs the handlers before it returns, so
// what they do directly has happened by the next statement; replies from the server still have to
// be waited for.
void press(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    // On release the left button is still the cause of the event but is no longer held, hence
    // NoButton for the state of the buttons.
    QMouseEvent up(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
}

class GroupAvatarChooserTest : public Fixture
{
protected:
    void TearDown() override
    {
        // Windows are closed before Fixture::TearDown, which releases the client guard they were
        // working with. The chooser comes from shareInsdtance() and is not owned by the test, so
        // it would otherwise stay on screen.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<CustomAvatarWindowController*>(w))
                w->close();
        }
        SelectPhotoWindowController::shareInsdtance().close();
        Fixture::TearDown();
    }

    // The returned object is the one that was inserted, so tests can compare it by pointer with
    // the group the windows hold. EXPECT is used because the ASSERT macros need a function
    // returning void.
    AppGroupPtr storedGroup(const QString& jid)
    {
        auto group = std::make_shared<AppGroup>();
        group->Jid = jid;
        group->gName = QStringLiteral("项目组");
        group->type = AppGroup::Custom;
        EXPECT_TRUE(store().insertGroup(group));
        return group;
    }

    // Loads the group afresh, so the result shows what was written and not what the object in
    // memory says. The marker tells an absent group from one whose portrait is empty.
    QString storedPortrait(const QString& jid)
    {
        const AppGroupPtr group = store().loadGroupInfo(jid);
        return group ? group->gPortrait : QStringLiteral("<missing>");
    }

    // The chooser as the group page opens it, with its catalogue shown.
    StockAvatarChooser& open(const AppGroupPtr& group)
    {
        UserInfoWindowController::install();
        EXPECT_TRUE(WindowOpeners::openAvatarChooser(group, 1));
        StockAvatarChooser& chooser = SelectPhotoWindowController::shareInsdtance();
        // A timeout here is recorded but does not stop the test, so callers assert the tile count
        // again before they index into the arrays.
        EXPECT_TRUE(waitUntil([&] { return chooser.photoContainerArr().size() == 3; }, 10000))
            << "tiles: " << chooser.photoContainerArr().size();
        return chooser;
    }
};

TEST_F(GroupAvatarChooserTest, AStockPictureBecomesTheGroupsAvatarOnTheServerAndInTheStore)
{
    ASSERT_TRUE(signIn());
    // kGroup is in the server's seed with the signed-in user as its owner, unlike the group of the
    // refusal test below.
    const AppGroupPtr group = storedGroup(kGroup);
    StockAvatarChooser& chooser = open(group);
    ASSERT_EQ(chooser.photoContainerArr().size(), 3);
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("更换群头像"));
    EXPECT_EQ(chooser.type(), 1);
    EXPECT_EQ(chooser.myGroup(), group);
    // The chosen address is later stored unchanged as the group's portrait, so a token inside it
    // would end up in the store as well.
    for (const HeadPhotoPtr& photo : chooser.photoArr()) {
        EXPECT_TRUE(photo->urlStr.contains(QStringLiteral("type=mucAvatar")))
            << photo->urlStr.toStdString();
        EXPECT_FALSE(photo->urlStr.contains(QStringLiteral("token")))
            << photo->urlStr.toStdString();
    }

    // Copied before the click, so the comparison does not depend on what the chooser does with its
    // list afterwards.
    const QString wanted = chooser.photoArr().at(1)->urlStr;
    press(chooser.photoContainerArr().at(1));
    ASSERT_TRUE(waitUntil([&] { return storedPortrait(kGroup) == wanted; }, 10000))
        << storedPortrait(kGroup).toStdString();
    EXPECT_EQ(group->gPortrait, wanted);
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("group-iq"), 5000).isEmpty());
    // Polled, because the window may still be visible at the moment the new portrait can be read
    // from the store.
    EXPECT_TRUE(waitUntil([&] { return !chooser.isVisible(); }));
    EXPECT_EQ(openAlert(), nullptr);
}

TEST_F(GroupAvatarChooserTest, ARefusedChangeIsReportedAndChangesNothingStored)
{
    ASSERT_TRUE(signIn());
    // A group the server does not know: the change is refused.
    const QString unknown = QStringLiteral("c404@conference.q");
    // Inserted only into the local store: the chooser opens and fills as usual, and the difference
    // first shows when the change reaches the server.
    const AppGroupPtr group = storedGroup(unknown);
    StockAvatarChooser& chooser = open(group);
    ASSERT_EQ(chooser.photoContainerArr().size(), 3);

    // The starting value is compared with the store first; without that, the later checks for an
    // unchanged portrait would prove little.
    const QString before = group->gPortrait;
    ASSERT_EQ(storedPortrait(unknown), before);
    press(chooser.photoContainerArr().at(0));
    // The alert marks the point where the refusal has arrived. Checked any earlier, the unchanged
    // portrait would pass even if a change were still on its way.
    ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }, 10000));
    EXPECT_EQ(openAlert()->text(), QStringLiteral("头像更新失败"));
    EXPECT_EQ(storedPortrait(unknown), before);
    EXPECT_EQ(group->gPortrait, before);
    // The chooser stays for another pick.
    EXPECT_TRUE(chooser.isVisible());
}

TEST_F(GroupAvatarChooserTest, ItsUploadButtonOpensTheGroupsCustomWindowWithTwoSources)
{
    ASSERT_TRUE(signIn());
    const AppGroupPtr group = storedGroup(kGroup);
    StockAvatarChooser& chooser = open(group);
    chooser.uploadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return chooser.avatarWindow() != nullptr; }));
    CustomAvatarWindowController* custom = chooser.avatarWindow();
    EXPECT_EQ(custom->windowTitle(), QStringLiteral("更换群头像"));
    // The two windows number their purpose separately: for a group this one reports 2, while the
    // chooser is opened with 1.
    EXPECT_EQ(custom->avatarType(), 2u);
    EXPECT_EQ(custom->currentGroup(), group);
    EXPECT_EQ(custom->dataItems(), (QStringList{QStringLiteral("默认"), QStringLiteral("其他")}));
    EXPECT_EQ(custom->changeTable()->count(), 2);
    EXPECT_EQ(custom->cameraWindow(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !chooser.isVisible(); }));
}

} // namespace
