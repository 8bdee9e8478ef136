// ctest-label: ui
#include "Message/chat/FileTableViewCell.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Message/chat/FileCellDelegate.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <gtest/gtest.h>

namespace {

// Builds a file message in memory with a fixed name. An empty `url` makes it an online file in the
// title test, a filled one an offline file.
std::shared_ptr<NBChatFileMsg> fileMsg(const QString& type, const QString& url, qint64 size,
                                       int status = 0)
{
    auto m = std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
    m->msgType = type;
    m->fileUrl = url;
    m->fileName = QStringLiteral("报告.pdf");
    m->fileSize = size;
    m->setFileStatus(status);
    return m;
}

// Notes the tag of the pressed button instead of the button, because the tag is what tells the
// owner which row was meant.
struct RecordingOwner : FileCellDelegate
{
    void recipientSaveDown(AppButton* sender) override { saved.append(sender->tag()); }
    void recipientCancelDown(AppButton* sender) override { cancelled.append(sender->tag()); }
    QList<int> saved;
    QList<int> cancelled;
};

// Leaves a picture to look at; whether it could be saved does not affect the test.
void saveShot(QWidget& widget, const QString& name)
{
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    widget.grab().save(dir + QLatin1Char('/') + name);
}

} // namespace

// The sizes sit on both sides of the unit limits. 1023 stays in bytes and 1024 becomes 1KB;
// 1048575 is 1023.999 KB and rounds up to 1024KB, while one byte more reads 1M. In a one-to-one
// chat the title tells offline from online by the url; in a group it is the sender's name.
TEST(FileTableViewCellTest, TitleByKindAndSizeText)
{
    const struct
    {
        const char* type;
        const char* url;
        qint64 size;
        const char* title;
        const char* name;
    } cases[] = {
        {"chat", "http://127.0.0.1/f/1", 1023, "离线文件", "报告.pdf(1023B)"},
        {"chat", "", 1024, "在线文件", "报告.pdf(1KB)"},
        {"chat", "", 1048575, "在线文件", "报告.pdf(1024KB)"},
        {"chat", "http://127.0.0.1/f/2", 1048576, "离线文件", "报告.pdf(1M)"},
        {"groupchat", "http://127.0.0.1/f/3", 0, "小周", "报告.pdf(0B)"},
    };
    // One cell serves all the cases, so a title or name left over from the previous file would
    // show up as well.
    FileTableViewCell cell(QRect(0, 0, 280, FileTableViewCell::kRowHeight));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto m = fileMsg(QString::fromUtf8(c.type), QString::fromUtf8(c.url), c.size);
        // Set for the one-to-one cases too, which shows that their title does not come from the
        // sender.
        auto sender = std::make_shared<AppUser>();
        sender->nickName = QStringLiteral("小周");
        m->setSuberUserInfo(sender);
        cell.refreshFileCell(m);
        EXPECT_EQ(cell.titleNameLabel()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(cell.fileNameText(), QString::fromUtf8(c.name));
        EXPECT_EQ(cell.fileNameLabel()->text(), QString::fromUtf8(c.name));
    }
}

// Status 2 is a file being received. The cell is then refreshed with a status 0 file to see that
// nothing of the first one stays behind.
TEST(FileTableViewCellTest, ReceivingHidesSaveAndReuseStartsAgain)
{
    FileTableViewCell cell(QRect(0, 0, 280, FileTableViewCell::kRowHeight));
    cell.show();
    cell.refreshFileCell(fileMsg(QStringLiteral("chat"), QString(), 10, 2));
    // Asks for the button's own hidden flag, which does not depend on whether the window is on the
    // screen.
    EXPECT_TRUE(cell.fileSaveButton()->isHidden());
    EXPECT_FALSE(cell.fileCancelButton()->isHidden());
    cell.refreshFileProgress(0.5);
    // Filled in by hand so that the reuse below has a speed text to clear.
    cell.fileSpeedLabel()->setText(QStringLiteral("12KB/S"));
    EXPECT_EQ(cell.fileProgress()->value(), cell.fileProgress()->maximum() / 2);
    saveShot(cell, QStringLiteral("file-row-receiving.png"));

    // The row reused for another file: both buttons, no progress, no speed.
    cell.refreshFileCell(fileMsg(QStringLiteral("chat"), QStringLiteral("http://h/x"), 10, 0));
    EXPECT_FALSE(cell.fileSaveButton()->isHidden());
    EXPECT_FALSE(cell.fileCancelButton()->isHidden());
    EXPECT_EQ(cell.fileProgress()->value(), 0);
    EXPECT_TRUE(cell.fileSpeedLabel()->text().isEmpty());
    // Out-of-range progress stays within the bar.
    cell.refreshFileProgress(3.0);
    EXPECT_EQ(cell.fileProgress()->value(), cell.fileProgress()->maximum());
    saveShot(cell, QStringLiteral("file-row-offline.png"));
}

// Checks that the buttons keep their distance to the right edge. Cancel ends at 216 + 40 = 256, 24
// short of 280, and at width 400 it ends at 376, again 24 short. The progress bar and the name
// grow instead, ending 30 before the edge: 12 + 238 = 250 and 44 + 326 = 370.
TEST(FileTableViewCellTest, GeometryFollowsTheRowWidth)
{
    FileTableViewCell cell(QRect(0, 0, 280, FileTableViewCell::kRowHeight));
    // Qt holds back the resize event of a hidden widget until it is shown, so the cell has to be
    // visible for the new width to take effect at once.
    cell.show();
    EXPECT_EQ(cell.fileSaveButton()->geometry(), QRect(176, 68, 40, 20));
    EXPECT_EQ(cell.fileCancelButton()->geometry(), QRect(216, 68, 40, 20));
    EXPECT_EQ(cell.fileProgress()->geometry(), QRect(12, 56, 238, 10));
    cell.resize(400, FileTableViewCell::kRowHeight);
    EXPECT_EQ(cell.fileCancelButton()->geometry(), QRect(336, 68, 40, 20));
    EXPECT_EQ(cell.fileNameLabel()->geometry(), QRect(44, 28, 326, 20));
}

TEST(FileTableViewCellTest, LongNameIsCutInTheMiddleKeepingTheSize)
{
    FileTableViewCell cell(QRect(0, 0, 280, FileTableViewCell::kRowHeight));
    auto m = fileMsg(QStringLiteral("chat"), QString(), 2048);
    // Far too long for the label: 207 characters of name plus "(2KB)".
    m->fileName = QString(200, QLatin1Char('a')) + QStringLiteral(".tar.gz");
    cell.refreshFileCell(m);
    const QString shown = cell.fileNameLabel()->text();
    // The label holds the shortened text, while fileNameText still returns the full one.
    EXPECT_LT(shown.size(), cell.fileNameText().size());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("aaa")));
    // Cutting at the end would lose the extension and the size, the parts that matter most in a
    // long name.
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".gz(2KB)"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

TEST(FileTableViewCellTest, ButtonsReportTheRowToTheDelegateOnly)
{
    FileTableViewCell cell(QRect(0, 0, 280, FileTableViewCell::kRowHeight));
    cell.refreshFileCell(fileMsg(QStringLiteral("chat"), QString(), 10));
    cell.setCellTag(7);
    // Without a delegate a press changes nothing, not even the button's tag.
    cell.fileSaveButton()->click();
    // The tag is handed to a button during a press that has a delegate, so setCellTag alone leaves
    // it at 0.
    EXPECT_EQ(cell.fileSaveButton()->tag(), 0);

    RecordingOwner owner;
    cell.setDelegate(&owner);
    cell.fileSaveButton()->click();
    // Changing the tag between the presses shows that it is read at the time of the press and not
    // when the delegate is set.
    cell.setCellTag(3);
    cell.fileCancelButton()->click();
    // The single entry also shows that the earlier press without a delegate was dropped, not kept
    // for later.
    EXPECT_EQ(owner.saved, QList<int>{7});
    EXPECT_EQ(owner.cancelled, QList<int>{3});
}
