// ctest-label: ui
// An own message shown failed on its open page: the server's copy that comes back after the
// send gave up (pushed late, or in a history page) redraws it sent, on every kind of page.
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Controller/ChatBaseMessageViewController.h"
#include "Message/Main/Controller/GroupMessageTableViewController.h"
#include "Message/Main/Controller/MainSplitViewController.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/chat/MyChatViewController.h"
#include "Message/groupChat/GroupChatViewController.h"
#include "Message/helper/HelperChatViewController.h"
#include "Message/helper/HelperMessageViewController.h"
#include "Message/serviceCenter/ServiceChatViewController.h"
#include "Message/serviceCenter/ServiceMessageViewController.h"
#include "Platform/Clock.h"
#include "Platform/XMLElement.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <gtest/gtest.h>

using TestSupport::pumpFor;
using TestSupport::waitUntil;

namespace {

// Seeds the store with an own message marked failed, opens the matching page, feeds in the
// server's copy as XML and waits for the shown record to change state and take the server's
// number. A Page entry drives each round: its type shapes the XML, and its infoType picks the
// store call, the way of opening and the controller whose records are read. The own address,
// current chat peer and request pool belong to the XMPPManager singleton, so teardown restores or
// clears them.
const QString kOwnFull = QStringLiteral("me@q/mac");
constexpr qint64 kSequence = 31;

struct Page
{
    const char* name;
    QString peer;
    QString type;
    // Here 0 is a one-to-one chat, 1 a group, 4 the helper and 5 a service account; shown() and
    // open() branch on it.
    int infoType;
};

AppUserPtr peerUser(const Page& page)
{
    auto u = std::make_shared<AppUser>();
    u->Jid = page.peer;
    u->account = page.peer.section(u'@', 0, 0);
    u->profileId = u->account;
    u->nickName = QString::fromUtf8(page.name);
    u->infoType = page.infoType;
    return u;
}

// The id attribute carries the local uuid, which ties the copy to the failed row. A group copy
// comes from the room and names its sender only in operator, where P-me matches the row's subUser;
// the other kinds come from the own full address. The body is escaped markup, so parsing the
// message yields the sections element as text.
QString serverCopy(const Page& page, const QString& uuid)
{
    const QString rest =
        QStringLiteral("<body type='1'>&lt;sections&gt;&lt;s type=\"0\"&gt;到了吗&lt;/s&gt;&lt;/"
                       "sections&gt;</body><x xmlns='jabber:x:data' type='result'><field "
                       "var='sequence'><value>%1</value></field><field var='date'><value>2026-03-"
                       "01 09:30:15.123</value></field><field var='status'><value>0</value>"
                       "</field></x></message>")
            .arg(kSequence);
    if (page.type == QLatin1String("groupchat"))
        return QStringLiteral("<message type='groupchat' from='%1' to='%2' id='%3'><operator>"
                              "P-me@q</operator>")
                   .arg(page.peer, kOwnFull, uuid) +
               rest;
    return QStringLiteral("<message type='%1' from='%2' to='%3' id='%4'>")
               .arg(page.type, kOwnFull, page.peer, uuid) +
           rest;
}

class OpenPageCopiesTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        NBUserAgent::sharedInstance();
        m_savedJid = XMPPManager::sharedInstance().XmppStream()->myJID();
        // The copies name this address as sender or recipient, so the program has to hold it as
        // its own before one arrives.
        XMPPManager::sharedInstance().XmppStream()->setMyJID(kOwnFull);
        ChatBaseMessageViewController::setDelayScaleForTesting(0.01);
        tab = std::make_unique<MainSplitViewController>();
        tab->resize(900, 640);
        tab->show();
        pumpFor(1);
    }
    void TearDown() override
    {
        // The window goes first, while the manager's state and the store its pages work with are
        // still in place.
        tab.reset();
        ChatBaseMessageViewController::setDelayScaleForTesting(1.0);
        XMPPManager::sharedInstance().nowChatUserJID.clear();
        XMPPManager::sharedInstance().pool().clear();
        XMPPManager::sharedInstance().XmppStream()->setMyJID(m_savedJid);
        StoreTest::TearDown();
    }

    // The records the open page of that kind shows.
    QList<AppMessagePtr> shown(const Page& page) const
    {
        // The casts are used unchecked, so infoType must match the controller the tab holds, and
        // the page must have been opened before.
        switch (page.infoType) {
        case 0:
            return qobject_cast<MyChatViewController*>(tab->myChatVC())->msgVC()->msgRecords();
        case 1:
            return qobject_cast<GroupChatViewController*>(tab->groupChatVC())
                ->msgVC()
                ->msgRecords();
        case 4:
            return qobject_cast<HelperChatViewController*>(tab->helperChatVC())
                ->msgVC1()
                ->msgRecords();
        default:
            return qobject_cast<ServiceChatViewController*>(tab->serviceChatVC())
                ->msgVC()
                ->msgRecords();
        }
    }
    void open(const Page& page)
    {
        if (page.infoType == 5) {
            // The service page opens from its conversation entry, as the tab does.
            tab->serviceChatVC()->show();
            tab->serviceChatVC()->loadData(peerUser(page));
            // This path bypasses changeViewControllerUser, so the current chat peer is set by
            // hand.
            XMPPManager::sharedInstance().nowChatUserJID = page.peer;
        } else {
            tab->changeViewControllerUser(peerUser(page), nullptr);
        }
    }
    // "state/id" of the shown record of `uuid`, or empty when none shows; several are joined.
    QString shownState(const Page& page, const QString& uuid) const
    {
        // Every match is collected, so a copy added beside the failed row gives "3/-101 1/31" and
        // cannot pass for the single "1/31" the test waits for.
        QStringList states;
        for (const AppMessagePtr& m : shown(page)) {
            if (m && m->msgUuid == uuid)
                states << QStringLiteral("%1/%2").arg(m->sndState).arg(m->msgId.load());
        }
        return states.join(u' ');
    }

    std::unique_ptr<MainSplitViewController> tab;
    QString m_savedJid;
};

TEST_F(OpenPageCopiesTest, AFailedMessageTurnsSentOnItsOpenPage)
{
    const QList<Page> pages{
        {"王芳", QStringLiteral("bob@q"), QStringLiteral("chat"), 0},
        {"讨论组", QStringLiteral("g1@conference.q"), QStringLiteral("groupchat"), 1},
        {"小助手", LittleHelperAddress::jid(), QStringLiteral("headline"), 4},
        {"服务号", QStringLiteral("s1@service.q"), QStringLiteral("headline"), 5},
    };
    int n = 0;
    for (const Page& page : pages) {
        for (const bool history : {false, true}) {
            SCOPED_TRACE(std::string(page.name) + (history ? ", history page" : ", late copy"));
            // A fresh store: no message, and no number the server gave the conversation.
            sql(QStringLiteral("DELETE FROM msg_center"));
            store().forgetServerNewest(page.peer);
            const QString uuid = QStringLiteral("page-%1").arg(++n);
            // As the page stored it when its send timed out.
            auto failed = std::static_pointer_cast<NBMessageMixMsg>(
                AppMessage::appMsgWithType(AppMessage::Mix));
            failed->appendText(QStringLiteral("本地的字"));
            failed->fromUser = QStringLiteral("me@q");
            failed->toUser = page.peer;
            failed->subUser = QStringLiteral("P-me");
            failed->msgType = page.type;
            // Negative and different in each round, -101 to -108, so it cannot be mistaken for the
            // server's number 31.
            failed->msgId = -100 - n;
            failed->msgUuid = uuid;
            failed->msgDate = QDateTime::fromMSecsSinceEpoch(qint64(Clock::now() * 1000) - 60000);
            failed->sndState = AppMessage::Failed;
            // Helper messages have an insert call of their own; the other three kinds share one.
            ASSERT_TRUE(page.infoType == 4 ? store().insertHelperChatMsg(failed)
                                           : store().insertChatMsg(failed));
            open(page);
            // The failed state has to be on the page before the copy is delivered. Otherwise the
            // page could load a row already corrected in the store, and the redraw would go
            // untested.
            ASSERT_TRUE(waitUntil([&] { return shownState(page, uuid).startsWith(u"3/"); }))
                << shownState(page, uuid).toStdString();

            const XMLElementPtr copy = XMLElement::parse(serverCopy(page, uuid));
            // In a history page the whole message travels as the text of an item, so it is escaped
            // once more: the body's &lt; becomes &amp;lt; and one parse of the item gives the
            // message back. The late copy goes straight to the handler for incoming messages.
            if (history)
                AppCenter::sharedInstance().parseMsgHistory(
                    XMLElement::parse(
                        QStringLiteral("<iq type='result' id='h1'><query "
                                       "xmlns='history.vane'><item jid='%1'>%2"
                                       "</item></query></iq>")
                            .arg(page.peer, copy->compactXMLString().toHtmlEscaped())),
                    page.infoType == 4 ? 1 : 0);
            else
                XMPPManager::sharedInstance().xmppStreamDidReceiveMessage(nullptr, copy);
            // Both parts must change, the state from 3 to 1 and the id from the negative one to
            // 31. A failure here is recorded without ending the loop, so the remaining pages still
            // run.
            EXPECT_TRUE(waitUntil([&] {
                return shownState(page, uuid) == QStringLiteral("1/%1").arg(kSequence);
            })) << shownState(page, uuid).toStdString();
        }
    }
}

} // namespace
