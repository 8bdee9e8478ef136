/*
 * Supplies signed-in conversation tests with users, messages and a conversation list that starts
 * out empty. The helpers build records with fixed dates and derived keys; receive() stores a
 * sender and a message and then hands the message to the session manager, which the tests share.
 * SetUp empties that manager before it starts counting emptySessionItem notifications, and
 * TearDown detaches what points into the fixture before the store goes away.
 */
#pragma once

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBChatBusinessEngine.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Contact/Group/GroupMemberTableView.h"
#include "Message/Main/Controller/ChatBaseViewController.h"
#include "Message/Main/Controller/ChatFrameSplitView.h"
#include "Message/Main/Controller/ChatUserViewController.h"
#include "Message/Main/Controller/MainSplitViewController.h"
#include "Message/Main/Model/MessageSoundOutput.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/Model/PlaySoundOrShake.h"
#include "Message/Main/View/ChatUserCell.h"
#include "Message/groupChat/Controller/GroupDetailsViewController.h"
#include "Message/groupChat/Controller/GroupDetailsWindowController.h"
#include "Message/groupChat/GroupChatSplitViewController.h"
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <gtest/gtest.h>

// Reports success without playing, so received messages make no noise during a run.
class SilentSound : public MessageSoundOutput
{
public:
    bool playSoundWithSoundName(const QString&) override { return true; }
};

// Counts from a fixed moment, so that order depends on the argument alone: at(20) is ten seconds
// newer than at(10) on each run.
inline QDateTime at(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
}

inline AppMessagePtr textMsg(const QString& from, const QString& to, qint64 id, quint64 unread,
                             int seconds, const QString& text)
{
    AppMessagePtr m = AppMessage::appMsgWithType(AppMessage::Mix);
    m->fromUser = from;
    m->toUser = to;
    m->msgId = id;
    m->unReadMsgNum = unread;
    m->msgDate = at(seconds);
    m->sndState = AppMessage::Sent;
    // The text goes in only if the factory really returned a mixed message; otherwise the message
    // stays without text.
    if (auto mix = std::dynamic_pointer_cast<NBMessageMixMsg>(m))
        mix->appendText(text);
    // Built from sender and id alone: P-a@q with id 1 gives u-P-a@q-1. Two messages of one sender
    // therefore need different ids.
    m->msgUuid = QStringLiteral("u-%1-%2").arg(from).arg(id);
    return m;
}

// The account doubles as profile id, and the Jid is the account with @q appended: P-a becomes
// P-a@q.
inline AppUserPtr person(const QString& account, const QString& name, int sex = 1)
{
    auto u = std::make_shared<AppUser>();
    u->profileId = account;
    u->account = account;
    u->Jid = account + QStringLiteral("@q");
    u->nickName = name;
    u->sex = sex;
    u->infoType = 0;
    return u;
}

// Unlike person(), takes a complete Jid and uses it for account and profile id too; infoType
// decides which page the peer opens.
inline AppUserPtr peerOfKind(const QString& jid, const QString& name, int infoType)
{
    auto u = std::make_shared<AppUser>();
    u->Jid = jid;
    u->account = jid;
    u->profileId = jid;
    u->nickName = name;
    u->infoType = infoType;
    return u;
}

inline QString screenshotPath(const QString& name)
{
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// A signed-in user with an empty conversation list.
class ConversationTest : public StoreTest
{
protected:
    // The sender is replaced by one that does nothing, so no message leaves the test.
    void SetUp() override
    {
        StoreTest::SetUp();
        PlaySoundOrShake::setSoundOutput(&sound);
        AppCenter::sharedInstance().setCurrenSessionJid(QString());
        mgr().setMessageSender([](const AppMessagePtr&, NBSessionMgr::SendHandle) {});
        NotificationCenter::defaultCenter().post(QStringLiteral("LogIn"));
        mgr().setCurrentSessionItem(nullptr);
        // Loops over a copy, because each deletion changes the manager's own array.
        for (const NBSessionItemPtr& item : QList<NBSessionItemPtr>(mgr().nbSessionsArray()))
            mgr().deleteSessionWithId(item->jId);
        // Registered after the clearing above, so those removals are not counted in empties.
        m_token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("emptySessionItem"), [this](const Notification&) { ++empties; });
    }

    // The observer captures this and the sound output is a member, so both are detached before the
    // fixture is destroyed.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(m_token);
        mgr().setCurrentSessionItem(nullptr);
        mgr().setMessageSender({});
        PlaySoundOrShake::setSoundOutput(nullptr);
        StoreTest::TearDown();
    }

    static NBSessionMgr& mgr() { return NBSessionMgr::defaultMgr(); }

    // A person with a stored profile writes to the user.
    static void receive(const QString& account, const QString& name, qint64 id, quint64 unread,
                        int seconds, const QString& text = QStringLiteral("你好"))
    {
        // A failed ASSERT here leaves receive() only; the calling test goes on.
        ASSERT_TRUE(store().insertUserInfo(person(account, name)));
        // As the user agent does: stored first, then handed to the list.
        const AppMessagePtr m = textMsg(account + QStringLiteral("@q"), QStringLiteral("me@q"), id,
                                        unread, seconds, text);
        ASSERT_TRUE(store().insertChatMsg(m));
        mgr().onReviceveP2PMsg(m);
    }

    // Keys of the manager's entries from the top down, independent of what the pane has drawn.
    static QStringList order()
    {
        QStringList keys;
        for (const NBSessionItemPtr& item : mgr().nbSessionsArray())
            keys.append(item->jId);
        return keys;
    }

    SilentSound sound;
    int empties = 0;

private:
    quint64 m_token = 0;
};
