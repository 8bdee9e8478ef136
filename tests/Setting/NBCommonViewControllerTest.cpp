// ctest-label: ui
#include "Setting/NBCommonViewController.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Message/Main/Model/MessageSoundOutput.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/Model/PlaySoundOrShake.h"
#include "Message/chat/MyTextView.h"
#include "Message/chat/myTextViewDelegate.h"
#include "Platform/Paths.h"
#include "Platform/Widgets/OpenPanel.h"
#include "Setting/LaunchAtLogin.h"
#include "Setting/NBSettingWindowController.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>

#include <gtest/gtest.h>
#include <ostream>

// Drives a real NBCommonViewController with clicks and combo box choices, then looks for the
// effect in the signed-in AppUser, in the record that loadCurrentUser() reads back, and in the
// widgets of a pane built later. The fixture signs a user in through AppCenter before it builds
// the pane, because the pane shows and changes whoever is current there. The current user, the
// autostart entry and the sound output are shared by the whole process, so whatever changes them
// has to put them back. The last test leaves the fixture aside and checks the window that hosts
// the pane.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using TestSupport::waitUntil;

// Takes the place of the chat window as delegate of a MyTextView and counts its send requests, so
// a test can tell one send from none or from two.
struct SendCounter : myTextViewDelegate
{
    int sends = 0;
    void myTextViewSendMessage() override { ++sends; }
};

// The user chose an item of the box, as a click on it does.
void choose(QComboBox* box, int index)
{
    // QComboBox emits activated only for a user's action, not for setCurrentIndex(), so the signal
    // is raised by hand. The index is set first so that a slot reading currentIndex() already sees
    // the new choice.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// Collects the entries in box order, so a single comparison checks their number, order and
// wording.
QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// A signed-in user whose record can be stored; the pane is made after him, as the menu makes it.
class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The autostart entry is a file and outlives the process. Removing it first keeps an
        // aborted run from leaving the launch switch on for the next one.
        LaunchAtLogin::setEnabled(false);
        me = signedIn(QStringLiteral("13900000106"));
        pane = std::make_unique<NBCommonViewController>();
        pane->resize(420, 340);
        pane->show();
    }
    void TearDown() override
    {
        // The pane goes before the current user is emptied, so no live pane is left without a
        // user.
        pane.reset();
        LaunchAtLogin::setEnabled(false);
        AppCenter::sharedInstance().setAppUser({});
    }

    // Makes the user current in AppCenter but stores nothing by itself. The password matters: a
    // user with an empty one is not stored, so tests that call reloaded() need the default. The
    // account "13900000106" gets the Jid "13900000106@q".
    static AppUserPtr signedIn(const QString& account, const QString& password = "secret12")
    {
        auto user = std::make_shared<AppUser>();
        user->account = account;
        user->Jid = account + QStringLiteral("@q");
        user->PW = password;
        AppCenter::sharedInstance().setAppUser(user);
        return user;
    }

    // What the next start finds: the stored record of the last user.
    static AppUserPtr reloaded() { return AppCenter::sharedInstance().loadCurrentUser(); }

    // The same object AppCenter holds, so a change made by the pane shows here at once, while
    // reloaded() shows whether it was also stored.
    AppUserPtr me;
    std::unique_ptr<NBCommonViewController> pane;
};

TEST_F(PreferencesTest, TheSendKeyChosenDecidesWhatReturnDoesAndIsStored)
{
    MyTextView text;
    SendCounter counter;
    text.dargDelegate = &counter;
    text.resize(300, 80);
    text.show();
    EXPECT_EQ(items(pane->sendMsgBox()),
              (QStringList{QStringLiteral("Return"), QStringLiteral("Ctrl＋Return")}));
    struct Case
    {
        // Index into both the box and sendMsgArray(): 0 is plain Return, 1 is Ctrl-Return.
        int item;
        Qt::KeyboardModifiers modifiers;
        bool sends;
    };
    // The two items mirror each other: the combination that sends under one breaks the line under
    // the other. Item 1 comes first, so that going to item 0 in the third case is a real change
    // and not just the starting state.
    const Case cases[] = {
        {1, Qt::NoModifier, false},
        {1, Qt::ControlModifier, true},
        {0, Qt::NoModifier, true},
        {0, Qt::ControlModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " ctrl " << int(c.modifiers));
        choose(pane->sendMsgBox(), c.item);
        EXPECT_EQ(me->sendMsgShortcuts, pane->sendMsgArray().at(c.item));
        ASSERT_TRUE(reloaded());
        EXPECT_EQ(reloaded()->sendMsgShortcuts, pane->sendMsgArray().at(c.item));
        text.setPlainText(QStringLiteral("hello"));
        counter.sends = 0;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, c.modifiers, QStringLiteral("\r"));
        QApplication::sendEvent(&text, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, c.modifiers, QStringLiteral("\r"));
        QApplication::sendEvent(&text, &release);
        // A send may arrive through the event loop after the key event has returned. The sending
        // cases therefore wait for the count to reach 1, and the others let the loop run for a
        // moment before they insist on 0.
        if (c.sends)
            EXPECT_TRUE(waitUntil([&] { return counter.sends == 1; }));
        else {
            TestSupport::pumpFor(20);
            EXPECT_EQ(counter.sends, 0);
            // "hello" has 5 characters, so a length above 5 shows that the key put something into
            // the text.
            EXPECT_GT(text.toPlainText().size(), 5) << "the key breaks the line instead";
        }
    }
    // The stored Ctrl-Return comes back in a pane made after a restart.
    choose(pane->sendMsgBox(), 1);
    // The user object is replaced by the stored record, so the new pane has to get its choice from
    // storage.
    AppCenter::sharedInstance().setAppUser(reloaded());
    NBCommonViewController again;
    EXPECT_EQ(again.sendMsgBox()->currentIndex(), 1);
    // Each class has its own constant for this choice. The pane's text ends up in
    // sendMsgShortcuts, and the two must stay equal for both classes to mean the same key.
    EXPECT_EQ(QString::fromUtf8(NBCommonViewController::kSendCommandReturn),
              QString::fromUtf8(MyTextView::kSendCommandReturn));
}

TEST_F(PreferencesTest, SwitchesTakeTheirStateAndSurviveAReload)
{
    // Starts from false so that the click on automatic sign-in below has to turn it on. The pane
    // was already filled in SetUp, hence the call to initData() after the change.
    me->isRememberPW = false;
    pane->initData();
    EXPECT_FALSE(pane->autoLoginButton()->isChecked());
    // The test has set neither reminder, so these two lines pin down that a new user starts with
    // both on.
    EXPECT_TRUE(pane->soundRemindButton()->isChecked());
    EXPECT_TRUE(pane->alertRemindButton()->isChecked());

    pane->autoLoginButton()->click();
    EXPECT_TRUE(me->isAutoLogin);
    EXPECT_TRUE(me->isRememberPW) << "signing in by itself needs the password filled in";
    pane->soundRemindButton()->click();
    pane->alertRemindButton()->click();
    AppUserPtr stored = reloaded();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isAutoLogin);
    EXPECT_TRUE(stored->isRememberPW);
    // The password must be in the record as well, since a remembered-password flag alone could not
    // fill it in at the next start.
    EXPECT_EQ(stored->PW, QStringLiteral("secret12"));
    EXPECT_FALSE(stored->isSoundNotice);
    EXPECT_FALSE(stored->isMsgNoticed);

    // Switching automatic sign-in off keeps the remembered password.
    pane->autoLoginButton()->click();
    stored = reloaded();
    EXPECT_FALSE(stored->isAutoLogin);
    EXPECT_TRUE(stored->isRememberPW);

    AppCenter::sharedInstance().setAppUser(stored);
    NBCommonViewController again;
    EXPECT_FALSE(again.autoLoginButton()->isChecked());
    EXPECT_FALSE(again.soundRemindButton()->isChecked());
    EXPECT_FALSE(again.alertRemindButton()->isChecked());
}

// Notes the name of each requested sound instead of playing it, and returns true so that the
// caller takes the sound as played.
struct RecordingOutput : MessageSoundOutput
{
    QStringList played;
    bool playSoundWithSoundName(const QString& name) override
    {
        played.append(name);
        return true;
    }
};

TEST_F(PreferencesTest, TheSoundAndAlertSwitchesDecideWhetherANewMessageSounds)
{
    RecordingOutput output;
    // The address of a local object goes into process-wide state, so it has to be taken out again
    // before this test returns.
    PlaySoundOrShake::setSoundOutput(&output);
    NBSessionMgr& sessions = NBSessionMgr::defaultMgr();
    // The alert sounds the same file while the sound itself is off.
    const struct
    {
        bool sound;
        bool alert;
        // Expected result: a message sounds when either switch is on, and is silent only when both
        // are off.
        bool sounds;
    } cases[] = {
        {true, true, true}, {true, false, true}, {false, true, true}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sound " << c.sound << ", alert " << c.alert);
        // A click toggles, so a switch is clicked only if it differs from the wanted state. From
        // both on, the first case clicks nothing, the second only the alert, the third both and
        // the fourth only the alert.
        if (pane->soundRemindButton()->isChecked() != c.sound)
            pane->soundRemindButton()->click();
        if (pane->alertRemindButton()->isChecked() != c.alert)
            pane->alertRemindButton()->click();
        EXPECT_EQ(me->isSoundNotice, c.sound);
        EXPECT_EQ(me->isMsgNoticed, c.alert);
        output.played.clear();
        sessions.playMsgSoundOrShake(sessions.playNotice());
        // With both switches on there is still exactly one sound, not one for each switch.
        EXPECT_EQ(output.played.size(), c.sounds ? 1 : 0);
    }
    PlaySoundOrShake::setSoundOutput(nullptr);
}

TEST_F(PreferencesTest, StoredValuesOutsideTheChoicesShowAsThePartSays)
{
    // Three values that match no entry: a text that is neither send key, 7 minutes where the box
    // offers 5, 10 and 15, and an empty folder. The first shows as Return, the second as itself
    // and the third as the downloads folder.
    me->sendMsgShortcuts = QStringLiteral("(null)");
    me->leaveTime = 7;
    me->fileSavePath.clear();
    pane->initData();
    EXPECT_EQ(pane->sendMsgBox()->currentText(), QStringLiteral("Return"));
    EXPECT_EQ(pane->leaveTimeBox()->currentText(), QStringLiteral("7分钟"));
    EXPECT_EQ(pane->savePathBox()->currentText(), QStringLiteral("下载"));
    // The empty path is not only shown as the default folder: initData() also writes that folder
    // into the user.
    EXPECT_EQ(me->fileSavePath, Paths::downloads());
    // Back at a listed value, the box must hold just its three normal entries again, with nothing
    // left over from the 7.
    me->leaveTime = 10;
    pane->initData();
    EXPECT_EQ(
        items(pane->leaveTimeBox()),
        (QStringList{QStringLiteral("5分钟"), QStringLiteral("10分钟"), QStringLiteral("15分钟")}));
    EXPECT_EQ(pane->leaveTimeBox()->currentIndex(), 1);
    EXPECT_EQ(NBCommonViewController::getLastPathNameString(QStringLiteral("/a/b")),
              QStringLiteral("b"));
    // The name is whatever follows the last slash, so a path that ends in a slash gives an empty
    // string and not "b".
    EXPECT_EQ(NBCommonViewController::getLastPathNameString(QStringLiteral("/a/b/")), QString());
}

TEST_F(PreferencesTest, AutoAwayMinutesAreStored)
{
    // Index 2 is the third entry, and what gets stored is its number of minutes, 15, not the
    // index.
    choose(pane->leaveTimeBox(), 2);
    EXPECT_EQ(me->leaveTime, 15);
    EXPECT_EQ(reloaded()->leaveTime, 15);
}

TEST_F(PreferencesTest, TheChosenFolderReceivesFilesAndACancelKeepsIt)
{
    const QString chosen = TestSupport::freshDir(QStringLiteral("inbox"));
    choose(pane->savePathBox(), 1);
    // The panel and its dialog can appear some time after the choice, so both pointers are waited
    // for before the dialog is used.
    ASSERT_TRUE(waitUntil([&] { return pane->folderPanel() && pane->folderPanel()->dialog(); }));
    QFileDialog* dialog = pane->folderPanel()->dialog();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(QFileInfo(chosen).absolutePath());
    dialog->selectFile(chosen);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(waitUntil([&] { return !pane->folderPanel(); }));
    // Both sides go through cleanPath() so that a trailing slash does not count as a difference.
    EXPECT_EQ(QDir::cleanPath(me->fileSavePath), QDir::cleanPath(chosen));
    EXPECT_EQ(AppCenter::sharedInstance().getFullPathWithName(QStringLiteral("a.txt")),
              QDir::cleanPath(chosen) + QStringLiteral("/a.txt"));
    EXPECT_EQ(QDir::cleanPath(reloaded()->fileSavePath), QDir::cleanPath(chosen));
    // The second entry takes the name of the chosen folder in place of its general label, so the
    // box still has two entries.
    EXPECT_EQ(items(pane->savePathBox()),
              (QStringList{QStringLiteral("下载"), QFileInfo(chosen).fileName()}));
    EXPECT_EQ(pane->savePathBox()->currentIndex(), 1);

    // Cancelling leaves the folder and the box as they were.
    choose(pane->savePathBox(), 1);
    ASSERT_TRUE(waitUntil([&] { return pane->folderPanel() && pane->folderPanel()->dialog(); }));
    pane->folderPanel()->dialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return !pane->folderPanel(); }));
    // Entry 1 was already current when it was chosen again, and the panel opened all the same.
    // That lets the user change from one folder to another.
    EXPECT_EQ(QDir::cleanPath(me->fileSavePath), QDir::cleanPath(chosen));
    EXPECT_EQ(pane->savePathBox()->currentText(), QFileInfo(chosen).fileName());

    // The first item goes back to the default folder.
    choose(pane->savePathBox(), 0);
    EXPECT_EQ(me->fileSavePath, Paths::downloads());
    EXPECT_EQ(reloaded()->fileSavePath, Paths::downloads());
    EXPECT_EQ(items(pane->savePathBox()),
              (QStringList{QStringLiteral("下载"), QStringLiteral("其他")}));
}

TEST_F(PreferencesTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry)
{
    const QString entry = LaunchAtLogin::entryPath();
    EXPECT_EQ(entry, QDir(qEnvironmentVariable("TESSEL_HOME"))
                         .filePath(QStringLiteral("config/autostart/tessel.desktop")));
    // Off at the start because SetUp removed the entry, so the first click must create the file
    // and the second must delete it.
    EXPECT_FALSE(pane->launchAtLoginButton()->isChecked());
    pane->launchAtLoginButton()->click();
    ASSERT_TRUE(QFileInfo::exists(entry));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The closing quote and the line break belong to the match, so nothing may follow the
    // program's path on the Exec line.
    EXPECT_TRUE(text.contains(
        QStringLiteral("Exec=\"%1\"\n").arg(QCoreApplication::applicationFilePath())));
    NBCommonViewController again;
    EXPECT_TRUE(again.launchAtLoginButton()->isChecked());
    pane->launchAtLoginButton()->click();
    EXPECT_FALSE(QFileInfo::exists(entry));

    // Reserved characters of the program's path stay one quoted argument.
    EXPECT_TRUE(LaunchAtLogin::entryText(QStringLiteral("/opt/my apps/$x\"y"))
                    .contains(QStringLiteral("Exec=\"/opt/my apps/\\\\$x\\\\\"y\"\n")));
}

TEST_F(PreferencesTest, ThePaneFollowsTheUserSignedInNowAndKeepsAnUnstorableChangeInMemory)
{
    choose(pane->sendMsgBox(), 1);
    const AppUserPtr other = signedIn(QStringLiteral("13900000107"), QString());
    other->leaveTime = 10;
    // No initData() here: showing the pane again must be enough for it to pick up the user who is
    // current now.
    pane->hide();
    pane->show();
    EXPECT_EQ(pane->sendMsgBox()->currentIndex(), 0) << "the new user's own setting";
    EXPECT_EQ(pane->leaveTimeBox()->currentIndex(), 1);
    choose(pane->sendMsgBox(), 1);
    EXPECT_EQ(other->sendMsgShortcuts,
              QString::fromUtf8(NBCommonViewController::kSendCommandReturn));
    // The first user keeps the value from his own choice at the top, untouched by what was done
    // for the second.
    EXPECT_EQ(me->sendMsgShortcuts, QString::fromUtf8(NBCommonViewController::kSendCommandReturn));
    // Without a password the record is not stored: the last stored user is still the first.
    EXPECT_EQ(reloaded()->account, me->account);
}

TEST(NBSettingWindowController, ThePreferencesWindowHasOnlyACloseButtonAndIsKept)
{
    NBSettingWindowController& window =
        NBSettingWindowController::windowOf(NBSettingWindowController::Kind::Preferences);
    // Asking twice for the same kind gives the same object, so the reference stays good for the
    // rest of the test.
    EXPECT_EQ(&window,
              &NBSettingWindowController::windowOf(NBSettingWindowController::Kind::Preferences));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("偏好设置"));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(qobject_cast<NBCommonViewController*>(window.pane()));
    NBSettingWindowController::showWindow(NBSettingWindowController::Kind::Preferences);
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    const QString folder = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    // Saving an image does not create missing folders, so the folder has to exist first.
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/preferences-window.png")));
    window.close();
    // The window object is still there after close(), which only hides it, so it can be asked for
    // its visibility.
    EXPECT_FALSE(window.isVisible());
}

} // namespace
