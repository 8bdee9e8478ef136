// ctest-label: e2e
// ctest-timeout: 180
#include "Base/Tools/Connection/RawTerminal.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <gtest/gtest.h>
#include <sys/stat.h>

using TestSupport::waitUntil;

namespace {

// Runs the real client against a test server and checks the rights its files end up with. The
// program's own data and settings must give the group and others nothing, while a received file
// and its download folder must follow the user's umask. The fixture's helpers read rights with
// lstat, progress from the client's store, and the download button from a screenshot. Log settings
// and umask are set before the launch, because a process takes its mask and environment when it
// starts. In the long test each step waits for the store or the screen to change before the next
// one acts.
const QString kPhone = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("demo1234");

class PrivateFilesE2ETest : public RealAppFixture
{
protected:
    // Every folder and file below the roots that the group or others may read, write or enter.
    QStringList openToOthers() const
    {
        QStringList open;
        // A root that does not exist adds nothing to the result, so an empty list proves privacy
        // only once the expected files are known to be there.
        const QStringList roots = {m_home + QStringLiteral("/data/Tessel"),
                                   m_home + QStringLiteral("/config/Tessel")};
        for (const QString& root : roots) {
            // The iterator yields what lies below the root but not the root itself, so the root is
            // put in by hand.
            QStringList paths = {root};
            QDirIterator entries(
                root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                QDirIterator::Subdirectories);
            while (entries.hasNext())
                paths << entries.next();
            for (const QString& path : paths) {
                struct stat info;
                // lstat looks at a link itself, not its target. Links are skipped because Linux
                // gives them mode 0777, which says nothing about access to the target. An entry
                // deleted since the listing fails lstat and is skipped too.
                if (::lstat(QFile::encodeName(path).constData(), &info) != 0 ||
                    S_ISLNK(info.st_mode))
                    continue;
                // 077 covers the group's and others' bits: 0644 & 077 is 044, so the file is
                // listed as "644 path", while 0600 & 077 is 0 and is left out.
                if (info.st_mode & 077)
                    open << QStringLiteral("%1 %2").arg(info.st_mode & 0777, 0, 8).arg(path);
            }
        }
        return open;
    }

    QStringList filesNamed(const QString& pattern) const
    {
        QStringList found;
        // The pattern must match the whole name, so "*.sqlite" does not pick up the "-wal" and
        // "-shm" files beside a store.
        QDirIterator files(m_home, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            found << files.next();
        return found;
    }

    // Reading empties the process's buffer, so each call returns just what was printed since the
    // last one. A caller that looks for text over time has to collect the pieces.
    QString output() { return QString::fromUtf8(m_app->readAll()); }

    // The rights of the file or folder, or -1 when it is not there.
    static int modeOf(const QString& path)
    {
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        // 07777 keeps the setuid, setgid and sticky bits as well, so a folder with mode 02700 does
        // not pass for 0700.
        return int(info.st_mode & 07777);
    }

    // The centres of the download arrows (blue spots) inside that part of the screen.
    QList<QPoint> downloadArrows(const QRect& area) const
    {
        // The picture is taken anew on each call, so a caller can poll until the arrow is painted.
        // The results are screen coordinates, fit for clickScreen but not for click, which is
        // given positions inside a window.
        const QString shot = screenshotPath(QStringLiteral("private-files-scan.png"));
        m_x.saveScreenshot(shot);
        const QImage screen(shot);
        QList<QRect> spots;
        // The area is clamped to the picture, since pixelColor needs a valid position. If the
        // screenshot cannot be loaded its height is 0, the loop does not run and the list comes
        // back empty.
        for (int y = std::max(0, area.top()); y <= std::min(screen.height() - 1, area.bottom());
             ++y) {
            for (int x = std::max(0, area.left()); x <= std::min(screen.width() - 1, area.right());
                 ++x) {
                const QColor c = screen.pixelColor(x, y);
                // Each channel may be off by 24, which lets through red 16 to 64, green 86 to 134
                // and blue from 211 up, so smoothed edges near the full colour still count.
                if (std::abs(c.red() - 40) > 24 || std::abs(c.green() - 110) > 24 ||
                    std::abs(c.blue() - 235) > 24)
                    continue;
                bool joined = false;
                for (QRect& spot : spots) {
                    // A pixel joins the first spot whose box, grown by 12 pixels on each side,
                    // contains it. A spot begun at (100, 50) takes in pixels from x 88 to 112, so
                    // the separate strokes of one arrow become one spot.
                    if (spot.adjusted(-12, -12, 12, 12).contains(x, y)) {
                        spot = spot.united(QRect(x, y, 1, 1));
                        joined = true;
                        break;
                    }
                }
                if (!joined)
                    spots.append(QRect(x, y, 1, 1));
            }
        }
        QList<QPoint> centres;
        for (const QRect& spot : spots) {
            // The area of the bounding box decides, not the number of blue pixels: a 3 by 4 box is
            // kept, a 3 by 3 box is dropped as a stray speck.
            if (spot.width() * spot.height() >= 12)
                centres.append(spot.center());
        }
        return centres;
    }

    QRect frameOf(const QString& window) const
    {
        int x = 0, y = 0, w = 0, h = 0;
        m_x.windowGeometry(window, &x, &y, &w, &h);
        return QRect(x, y, w, h);
    }

    void clickScreen(const QPoint& at)
    {
        // With --sync xdotool returns after the pointer has moved, so the click that follows lands
        // on the new place.
        m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                     QString::number(at.y())});
        m_x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    QString fileState(const QString& name) const
    {
        return readStore(QStringLiteral("SELECT _fileStatus FROM msg_center WHERE _content LIKE "
                                        "'%") +
                         name + QStringLiteral("%' AND _msgShowArea = 0"));
    }
};

// After a sign-in the log (message texts, colleagues' phones and mail addresses), the store, the
// pictures and the settings are the user's alone, also those an earlier version left open.
TEST_F(PrivateFilesE2ETest, AfterSignInTheDataAndSettingsAreTheUsersAlone)
{
    m_everyLogLineOnStderr = false;
    // What an earlier version left: settings 0644 in folders 0755, an old log beside them.
    const QString oldLog =
        m_home + QStringLiteral("/data/Tessel/Log/Tessel-20260101-000000-000.log");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(oldLog).path()));
    QFile old(oldLog);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("2026-01-01 00:00:00.000 [A.cpp][1] an old line\n");
    old.close();
    // The rights are set outright, since those of newly made files and folders would depend on the
    // mask the test itself runs under.
    for (const QString& path : QStringList{m_home + QStringLiteral("/data/Tessel"),
                                           m_home + QStringLiteral("/data/Tessel/Log"),
                                           m_home + QStringLiteral("/config/Tessel")})
        ::chmod(QFile::encodeName(path).constData(), 0755);
    for (const QString& path :
         QStringList{oldLog, m_home + QStringLiteral("/config/Tessel/Tessel.conf")})
        ::chmod(QFile::encodeName(path).constData(), 0644);
    // Proves that the scan sees the open files planted above. Without it, the empty list expected
    // after the sign-in could also come from a scan that finds nothing.
    ASSERT_FALSE(openToOthers().isEmpty());

    const QString main = launchAndSignIn(kPhone, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    // The query touches no table, so it waits just for a store that can be opened and read, not
    // for any particular content.
    ASSERT_TRUE(waitUntil([&] { return !readStore(QStringLiteral("SELECT 1")).isEmpty(); }, 20000));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-private-files-signed-in.png")));

    // The scan below also reports nothing where files are missing, so these checks first make sure
    // that a store, a log and the settings exist.
    EXPECT_FALSE(filesNamed(QStringLiteral("*.sqlite")).isEmpty());
    EXPECT_GE(filesNamed(QStringLiteral("Tessel-*.log")).size(), 1);
    EXPECT_FALSE(filesNamed(QStringLiteral("Tessel.conf")).isEmpty());
    QStringList open;
    waitUntil(
        [&] {
            // The list is kept outside the lambda so that, when the wait runs out, the check below
            // can name the paths that are still open.
            open = openToOthers();
            return open.isEmpty();
        },
        10000);
    EXPECT_TRUE(open.isEmpty()) << open.join(QLatin1Char('\n')).toStdString();

    // The terminal shows no info lines; the log files keep them.
    EXPECT_TRUE(readLog().contains(QStringLiteral("] now use db: ")));
    // Taken once and kept, because a second call to output() would no longer hold these lines and
    // the second check would pass on nothing.
    const QString printed = output();
    EXPECT_FALSE(printed.contains(QStringLiteral("] now use db: "))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("<iq "))) << "no stanza on the terminal";
}

// TESSEL_LOG_STDERR=1 copies every line to the terminal, as before.
TEST_F(PrivateFilesE2ETest, EveryLineReachesTheTerminalWhenAskedFor)
{
    m_everyLogLineOnStderr = true;
    const QString main = launchAndSignIn(kPhone, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    QString printed;
    EXPECT_TRUE(waitUntil(
        [&] {
            // Pieces are appended because each read removes what it returns, and the text looked
            // for may arrive split over two reads.
            printed += output();
            return printed.contains(QStringLiteral("] now use db: "));
        },
        10000));
}

// The user's file mask, and what his own files and folders get under it.
struct UserMask
{
    // The expected modes follow from the mask: a file gets 0666 and a folder 0777 without the
    // mask's bits, so 027 gives 0640 and 0750. The string is the same mask as the shell's umask
    // command prints it.
    mode_t mask;
    int file;
    int folder;
    const char* shown;
};

class UserMaskE2ETest : public PrivateFilesE2ETest, public ::testing::WithParamInterface<UserMask>
{
};

// Under the user's mask, what he receives is his as any program of his desktop makes it (0644 in
// a 0755 folder the program made, under the usual 022), the program he opens it with keeps his
// mask, and the program's own data and settings stay his alone.
TEST_P(UserMaskE2ETest, WhatTheUserReceivesGetsHisMaskAndTheProgramsOwnDataStaysPrivate)
{
    const UserMask expected = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "xdg-open is not installed (tools/install-deps.sh test)";
    // The mask belongs to the whole process and is inherited by children, so it must be set before
    // the client starts. The guard puts the old one back on each way out, including a failed
    // ASSERT, so later tests in this process do not run under it.
    const mode_t userMask = ::umask(expected.mask);
    const auto maskBack = qScopeGuard([userMask] { ::umask(userMask); });
    // The desktop's opener finds no handler and falls back to the "browser", which notes the
    // mask it was started with.
    const QString desktop = TestSupport::freshDir(QStringLiteral("recording-desktop"));
    const QString noted = desktop + QStringLiteral("/mask");
    const QString browser = desktop + QStringLiteral("/browser.sh");
    {
        // The inner block closes the script before it is run: its text is flushed by then, and
        // Linux refuses to execute a file that is still open for writing.
        QFile script(browser);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The mask goes to a ".part" file that is then renamed, so the polling below sees either
        // no file or a complete one. arg() fills in all three places marked %1.
        script.write(QStringLiteral("#!/bin/sh\numask > '%1.part' && mv '%1.part' '%1'\n")
                         .arg(noted)
                         .toUtf8());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(browser).constData(), 0700), 0);
    m_machineOpener = true;
    m_browser = browser;
    const QString offered = TestSupport::freshDir(QStringLiteral("offered"));
    const QString name = QStringLiteral("会议纪要.bin");
    {
        QFile file(offered + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20 * 1024, 'x'));
    }

    const QString main = launchAndSignIn(kPhone, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    RawTerminal b(*m_server);
    ASSERT_FALSE(
        b.signIn(QStringLiteral("13900000002"), kPassword, QStringLiteral("pc_linux")).isEmpty());
    // This message gives the first account a conversation with the sender, whose row can then be
    // clicked in the main window.
    b.send(chatText(QStringLiteral("100001@q"), QStringLiteral("e2e-pf-1"),
                    QStringLiteral("纪要发你了")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _msgID FROM chat_conversation "
                                             "WHERE _userJID = '100002@q'"))
                        .isEmpty();
        },
        15000));
    const QRect head(320, 23, 300, 60);
    // Taken before the click, as waitForChange needs the old picture to compare with.
    const QImage before = region(main, head);
    click(main, 195, 23 + 65 + 30);
    ASSERT_TRUE(waitForChange(main, head, before)) << "the conversation did not open";
    // The width has to be noted before the file is offered, because the panel is recognised by the
    // window growing beyond it.
    const int narrow = frameOf(main).width();
    const QString sent = m_server->command(
        QStringLiteral("send-file %1 13900000002 %2/%3").arg(kPhone, offered, name));
    ASSERT_TRUE(sent.startsWith(QStringLiteral("OK"))) << sent.toStdString();
    // The incoming-file panel's 取消 puts it into the list, whose row then downloads it. The
    // window widens by the panel.
    const int panelButtonY = 23 + 65 + 78;
    ASSERT_TRUE(waitUntil(
        [&] {
            return !readStore(QStringLiteral("SELECT _fileStatus FROM msg_center WHERE _content "
                                             "LIKE '%") +
                              name + QStringLiteral("%'"))
                        .isEmpty();
        },
        15000));
    ASSERT_TRUE(waitUntil([&] { return frameOf(main).width() > narrow; }, 10000))
        << "no incoming-file panel";
    // Counted from the right edge of the widened window, so the width must be read again after the
    // panel has opened.
    const int cancelX = frameOf(main).width() - 44;
    ASSERT_TRUE(waitForPaint(main, cancelX, panelButtonY, 10000));
    click(main, cancelX, panelButtonY);
    ASSERT_TRUE(waitUntil([&] { return fileState(name) == QLatin1String("0"); }, 10000));
    QList<QPoint> arrows;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Narrows the search to the file list by cutting 320 pixels on the left, 113 at the
            // top and 160 at the bottom. Exactly one arrow is demanded, so the click below cannot
            // hit some other blue spot.
            arrows = downloadArrows(frameOf(main).adjusted(320, 88 + 25, 0, -160));
            return arrows.size() == 1;
        },
        10000));
    clickScreen(arrows.at(0));
    ASSERT_TRUE(waitUntil([&] { return fileState(name) == QLatin1String("8"); }, 20000));
    const QString received =
        readStore(QStringLiteral("SELECT _localFileName FROM msg_center WHERE _content LIKE '%") +
                  name + QStringLiteral("%'"));
    ASSERT_TRUE(received.startsWith(m_home + QStringLiteral("/Downloads/")))
        << received.toStdString();

    // 打开 under the row's download button.
    const QPoint open = arrows.at(0) + QPoint(-97, 12);
    // The screen position is turned into a window position by taking off the frame's corner, then
    // a 30 by 16 box is centred on it. With the frame at (0, 0) and the arrow at (900, 300), the
    // click goes to (803, 312) and the box starts at (788, 304).
    const QRect openArea(open - frameOf(main).topLeft() - QPoint(15, 8), QSize(30, 16));
    // Waits until something is drawn in the box, since a click before the link is painted could go
    // nowhere.
    ASSERT_TRUE(waitUntil([&] { return inkIn(region(main, openArea)) > 20; }, 10000));
    clickScreen(open);
    QString childMask;
    EXPECT_TRUE(waitUntil(
        [&] {
            QFile file(noted);
            if (file.open(QIODevice::ReadOnly))
                childMask = QString::fromLatin1(file.readAll()).trimmed();
            return !childMask.isEmpty();
        },
        15000))
        << "the opener never started the program";
    EXPECT_EQ(childMask.toStdString(), expected.shown) << "the opened program lost the user's mask";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-private-files-received.png")));

    const QString data = m_home + QStringLiteral("/data/Tessel");
    const QString config = m_home + QStringLiteral("/config/Tessel");
    const QStringList stores = filesNamed(QStringLiteral("*.sqlite"));
    ASSERT_FALSE(stores.isEmpty());
    QString store;
    for (const QString& path : stores) {
        // SQLite keeps a "-wal" file beside a database that is open in WAL mode and normally
        // removes it at the last clean close, so the client must still be running here.
        if (QFileInfo::exists(path + QStringLiteral("-wal")))
            store = path;
    }
    ASSERT_FALSE(store.isEmpty()) << "no store open in WAL mode";
    // Goes up two levels, from the store file to its folder and from there to the account's
    // folder, under which the picture and voice folders are expected.
    const QString account = QFileInfo(QFileInfo(store).path()).path();
    const QStringList logs = filesNamed(QStringLiteral("Tessel-*.log"));
    ASSERT_FALSE(logs.isEmpty());
    struct Row
    {
        QString what;
        QString path;
        int mode;
    };
    // The first two rows change with the mask under test; the others expect the same 0600 or 0700
    // under either mask.
    const Row rows[] = {
        {QStringLiteral("received file"), received, expected.file},
        {QStringLiteral("download folder the program made"), QFileInfo(received).path(),
         expected.folder},
        {QStringLiteral("settings"), config + QStringLiteral("/Tessel.conf"), 0600},
        {QStringLiteral("settings folder"), config, 0700},
        {QStringLiteral("data folder"), data, 0700},
        {QStringLiteral("store"), store, 0600},
        {QStringLiteral("store's WAL"), store + QStringLiteral("-wal"), 0600},
        {QStringLiteral("store's shared memory"), store + QStringLiteral("-shm"), 0600},
        {QStringLiteral("log"), logs.first(), 0600},
        {QStringLiteral("log folder"), QFileInfo(logs.first()).path(), 0700},
        {QStringLiteral("lock"), data + QStringLiteral("/Tessel.lock"), 0600},
        {QStringLiteral("account folder"), account, 0700},
        {QStringLiteral("store folder"), QFileInfo(store).path(), 0700},
        {QStringLiteral("chat pictures"), account + QStringLiteral("/ChatImages"), 0700},
        {QStringLiteral("pictures"), account + QStringLiteral("/Images"), 0700},
        {QStringLiteral("voice clips"), account + QStringLiteral("/Voice"), 0700},
        {QStringLiteral("avatars"), account + QStringLiteral("/Avatar"), 0700},
    };
    for (const Row& row : rows) {
        // A missing path gives -1 and so fails as well. EXPECT lets the loop go on, so one run
        // reports each wrong row.
        EXPECT_EQ(modeOf(row.path), row.mode)
            << row.what.toStdString() << " " << row.path.toStdString() << " is "
            << QString::number(modeOf(row.path), 8).toStdString();
    }
    // Every cached avatar, picture and marker the program wrote is private too.
    EXPECT_TRUE(openToOthers().isEmpty()) << openToOthers().join(u'\n').toStdString();
}

// Two masks are needed to show that the mask is really followed: a fixed 0644 for received files
// would pass under 022 but fail under 027.
INSTANTIATE_TEST_SUITE_P(Masks, UserMaskE2ETest,
                         ::testing::Values(UserMask{022, 0644, 0755, "0022"},
                                           UserMask{027, 0640, 0750, "0027"}));

} // namespace
