/*
 * Gives the chat cell tests a signed-in test user, ready-made messages, and cells that are
 * measured and configured as a list would do it. A test builds a message with make(), text() or
 * file() and passes it to shown(), then reads the cell's views or sets a Recorder as its delegate
 * to see what the cell reports. Account folder, user and bubble size saver are shared application
 * state: SetUp sets them and TearDown clears them again. Test files include this header for their
 * other includes as well.
 */
#pragma once

#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Model/NBWorkCircleMsg.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/ImageDownloader.h"
#include "Base/Views/MessageTextView.h"
#include "Message/Main/View/CellImageAttachment.h"
#include "Message/Main/View/cell/MsgCell/BubbleImageView.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"
#include "Message/Main/View/cell/MsgCell/ChatCellKinds.h"
#include "Message/Main/View/cell/MsgCell/ChatFileCell.h"
#include "Message/Main/View/cell/MsgCell/ChatHintCell.h"
#include "Message/Main/View/cell/MsgCell/ChatMixCell.h"
#include "Message/Main/View/cell/MsgCell/ChatSMSCellMAS.h"
#include "Message/Main/View/cell/MsgCell/ProgressIndicator.h"
#include "Message/Main/View/cell/MsgCell/StripedProgressBar.h"
#include "Platform/HttpClient.h"
#include "Platform/OperationQueue.h"
#include "Platform/Paths.h"
#include "Platform/Widgets/TableView.h"
#include "support/AlphaPicture.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include "Base/Views/ViewEvents.h"
#include "support/UrlOpenRecorder.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QDesktopServices>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

inline const QString kMe = QStringLiteral("13900000001");
// An address is the account number followed by "@q"; make() puts the peer's together from kPeer in
// the same way.
inline const QString kMeJid = QStringLiteral("13900000001@q");
inline const QString kPeer = QStringLiteral("13900000002");

// Writes callbacks that carry a row as one text, such as "delete 4", so a test can compare kind,
// row and order in a single list.
struct Recorder : MsgCellDelegate
{
    QStringList calls;
    QList<int> buttonTags;
    void msgCellClickUserHead(long long row) override
    {
        calls << QStringLiteral("head %1").arg(row);
    }
    void didClickReSendBtn(long long row) override
    {
        calls << QStringLiteral("resend %1").arg(row);
    }
    void didClickDeleteBtn(long long row) override
    {
        calls << QStringLiteral("delete %1").arg(row);
    }
    void updateCurrentCell(long long row) override
    {
        calls << QStringLiteral("update %1").arg(row);
    }
    void msgFileIsMove(long long row) override { calls << QStringLiteral("moved %1").arg(row); }
    void messageUploadFileDown(AppButton* b) override { button(QStringLiteral("upload"), b); }
    void messageCancelFileDown(AppButton* b) override { button(QStringLiteral("cancel"), b); }
    void messageDownloadFileDown(AppButton* b) override { button(QStringLiteral("download"), b); }
    void messageForwardingDown(AppButton* b) override { button(QStringLiteral("forward"), b); }
    // These callbacks bring a button instead of a row, so the name goes into calls and the tag
    // into buttonTags. The row callbacks add to calls alone, so positions in the two lists match
    // just as long as no row callback has come in.
    void button(const QString& name, AppButton* b)
    {
        calls << name;
        buttonTags << b->tag();
    }
};

inline QByteArray pngBytes(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs a device that is open for writing. The encoded picture lands in bytes,
    // through the pointer the buffer was given.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class CellsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto me = std::make_shared<AppUser>();
        me->account = kMe;
        me->Jid = kMeJid;
        AppCenter::sharedInstance().setAppUser(me);
        account = TestSupport::freshDir(QStringLiteral("account"));
        // cachedPicture() writes into this folder, and opening a QFile does not create missing
        // folders.
        QDir(account).mkpath(QStringLiteral("ChatImages"));
        AppCenter::sharedInstance().setAccountSavePath(account);
        BubbleSize::setSaver([this](const AppMessagePtr& message) { saved.append(message); });
    }
    void TearDown() override
    {
        // The saver holds this fixture's address, so it is taken out before the fixture is
        // destroyed.
        BubbleSize::setSaver(nullptr);
        AppCenter::sharedInstance().setAccountSavePath(QString());
        AppCenter::sharedInstance().setAppUser(nullptr);
    }

    // T must fit the class appMsgWithType creates for type, since the cast result is used
    // unchecked. The message type does not alter the addresses: a received group chat message also
    // has the peer's own address in fromUser. The first message gets id 1001 and second
    // 1700000060, and later ones go up by one and by a minute.
    template <class T>
    static std::shared_ptr<T> make(int type, bool own,
                                   const QString& msgType = QStringLiteral("chat"))
    {
        auto message = std::dynamic_pointer_cast<T>(AppMessage::appMsgWithType(type));
        message->msgType = msgType;
        message->fromUser = own ? kMeJid : kPeer + QStringLiteral("@q");
        message->subUser = own ? kMe : kPeer;
        message->toUser = own ? kPeer + QStringLiteral("@q") : kMeJid;
        message->sndState = AppMessage::Sent;
        message->msgId = 1000 + (++counter);
        message->msgDate = QDateTime::fromSecsSinceEpoch(1700000000 + counter * 60);
        return message;
    }
    static std::shared_ptr<NBMessageMixMsg> text(const QString& content, bool own,
                                                 const QString& msgType = QStringLiteral("chat"))
    {
        auto message = make<NBMessageMixMsg>(AppMessage::Mix, own, msgType);
        message->appendText(content);
        return message;
    }
    static std::shared_ptr<NBChatFileMsg> file(int status, bool own,
                                               const QString& msgType = QStringLiteral("chat"))
    {
        auto message = make<NBChatFileMsg>(AppMessage::File, own, msgType);
        message->fileName = QStringLiteral("季度报告-销售部门-最终版本.docx");
        message->fileSize = 1536000; // "1M"
        // Set through the setter, which guards finished states. A test that depends on a
        // particular status compares fileStatus() afterwards.
        message->setFileStatus(status);
        return message;
    }
    // A cell made and configured the way a list does it.
    template <class Cell>
    static std::unique_ptr<Cell> shown(const AppMessagePtr& message, int width = 700)
    {
        const int height = ChatCellKinds::rowHeight(message);
        auto* cell = static_cast<Cell*>(
            ChatCellKinds::cellForRow(nullptr, message, width, 7, nullptr, nullptr));
        cell->resize(width, height);
        return std::unique_ptr<Cell>(cell);
    }

    // The address of a received picture whose full-size copy is in the cache already.
    QString cachedPicture(const QString& id, QSize size, QColor color) const
    {
        // For id "a" and 40x30 this writes ChatImages/a.jpg and returns an address with fileId=ta,
        // srcFileId=a and srcPicSize=40x30. The content is PNG in spite of the file ending.
        QFile file(account + QStringLiteral("/ChatImages/") + id + QStringLiteral(".jpg"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(size, color));
        return QStringLiteral(
                   "http://127.0.0.61/d?&fileId=t%1&picSize=1&srcFileId=%1&srcPicSize=%2x%3")
            .arg(id)
            .arg(size.width())
            .arg(size.height());
    }

    QString account;
    QList<AppMessagePtr> saved;
    // Declared before the downloader, whose initializer uses it. Members are destroyed in reverse
    // order, so the queue also outlives the downloader.
    OperationQueue queue{20, QStringLiteral("test.images")};
    ImageDownloader downloader{HttpClient::create(), queue, 20};
    // Runs on across the tests of one process, so ids stay distinct but their exact values depend
    // on what ran before.
    static inline int counter = 0;
};
