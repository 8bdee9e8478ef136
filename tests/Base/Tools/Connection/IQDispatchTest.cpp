// ctest-label: unit
#include "Base/Model/AppError.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/IQPushHandler.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/StanzaCache.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Paths.h"
#include "Platform/Signal.h"
#include "Platform/XMLElement.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QStringList>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Records which handler each push reached, with the values it was given.
struct RecordingHandler : IQPushHandler
{
    // One line per handler call, in order. The table tests clear it before each push and compare
    // the whole list, so a second, unexpected call fails them just as a missing one does.
    QStringList calls;
    // Fixed so that the expected upload lines can spell the anchor out; both contact rows of the
    // first table end with this value.
    QString localAnchor = QStringLiteral("2017-03-01 09:30:15");

    // Not recorded, because it is a question rather than an action: a line for it would break the
    // comparison with exactly one expected call.
    QString phoneNextAnchor() override { return localAnchor; }
    void uploadPhoneBook(const QString& synType, const QString& anchor) override
    {
        calls << QStringLiteral("upload %1 %2").arg(synType, anchor);
    }
    void getFriendList() override { calls << QStringLiteral("friends"); }
    void deleteSessionWithId(const QString& jid) override
    {
        calls << QStringLiteral("delete-session ") + jid;
    }
    // The completion callback is dropped without being called, so whatever the caller planned to
    // do after a group refresh does not happen in these tests.
    void updateMyGroupsInfo(std::function<void(bool)>) override
    {
        calls << QStringLiteral("groups");
    }
    // Flattens the members to id:affiliation pairs, so a setadmin item with jid 300002@q and
    // affiliation admin is expected as "300002:admin": the profile id without the domain.
    void storeGroupMembers(const QString& room, const QList<AppUserPtr>& members) override
    {
        QStringList list;
        for (const AppUserPtr& m : members)
            list << m->profileId + QLatin1Char(':') + m->affiliation;
        calls << QStringLiteral("members %1 %2").arg(room, list.join(QLatin1Char(',')));
    }
    // Keeps the pairs in the order received. The config row therefore also pins the order
    // operator, roomjid, subject, and shows that every child element is passed on, not just the
    // changed one.
    void changeGroupConfig(const QString& room,
                           const QList<QPair<QString, QString>>& settings) override
    {
        QStringList list;
        for (const auto& [name, text] : settings)
            list << name + QLatin1Char('=') + text;
        // Both values go into one arg() call, which fills the markers in a single pass; a percent
        // sign inside a setting's text is then not taken for a marker.
        calls << QStringLiteral("config %1 %2").arg(room, list.join(QLatin1Char(',')));
    }
    // Only the first flag is recorded. value(0) gives false for an empty list instead of failing,
    // so an empty list would read as 0.
    void changeGroupNotice(const QString& room, const QList<bool>& notices) override
    {
        calls << QStringLiteral("notice %1 %2").arg(room).arg(notices.value(0));
    }
    void deleteGroup(const QString& room) override { calls << QStringLiteral("destroy ") + room; }
    void passwordChanged() override { calls << QStringLiteral("password"); }
    void boundMobileChanged() override { calls << QStringLiteral("bind-mobile"); }
    void ownMemberDataChanged() override { calls << QStringLiteral("member-all"); }
    void serviceContentUpdated(const QString& id, bool update) override
    {
        calls << QStringLiteral("service-content %1 %2").arg(id).arg(update);
    }
    // The element is ignored, so the test proves that the call was made but not what it carried.
    void serviceListChanged(const XMLElementPtr&) override { calls << QStringLiteral("services"); }
    // The code arrives as a number already. A notify whose item has no action-code is recorded as
    // "action 0", which the second table relies on.
    void accountAction(qint64 code) override { calls << QStringLiteral("action %1").arg(code); }
    void checkUpdateInfo() override { calls << QStringLiteral("upgrade"); }
    void syncCommand() override { calls << QStringLiteral("command"); }
};

// Feeds IQs straight into the shared XMPPManager without a network and watches the recording
// handler. The manager and AppCenter are singletons that outlive each test, so whatever SetUp
// changes in them has to be undone in TearDown.
class IQDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Read before the replacement below, since this is the only hold the fixture has on the
        // former user.
        previousUser = AppCenter::sharedInstance().appUser();
        auto user = std::make_shared<AppUser>();
        // The identity that decides which pushes count as the client's own: an operator
        // 200001@q/mac is this user, 300001@q/pc_win is somebody else, and a profile-id of 200001
        // is a change to this account.
        user->account = QStringLiteral("200001");
        user->profileId = QStringLiteral("200001");
        // The phone book rows are measured against this anchor: a push carrying B differs and asks
        // for a fullScale upload, one carrying A1 matches and asks for partScale.
        user->PhoneBookLastAnchor = QStringLiteral("A1");
        AppCenter::sharedInstance().setAppUser(user);
        manager.setPushHandler(&handler);
    }
    void TearDown() override
    {
        // The manager holds a plain pointer to a member of this fixture, so it must be detached
        // before the fixture is destroyed.
        manager.setPushHandler(nullptr);
        // Some tests end with a request still pooled, such as "keep" in the flood test. It would
        // show up in the next test's pool, and its callback refers to a local variable of a test
        // body that has already ended.
        manager.pool().clear();
        AppCenter::sharedInstance().setAppUser(previousUser);
    }
    // Returns the manager's verdict on whether the IQ was handled. Text that does not parse also
    // gives false, but it is reported separately, so a typo in a row that expects false cannot
    // pass unnoticed.
    bool deliver(const QString& text)
    {
        const XMLElementPtr iq = XMLElement::parse(text);
        EXPECT_TRUE(iq) << text.toStdString();
        return iq && manager.xmppStreamDidReceiveIQ(manager.XmppStream(), iq);
    }
    // Puts a request into the pool without sending anything, so that a delivered IQ can answer it.
    // The outcome has three states: empty while pending, then true or false. The callback writes
    // through a reference, so the variable must live as long as the request can still complete.
    XmppRequestPtr pooled(const QString& id, const QString& to, std::optional<bool>& outcome)
    {
        auto request =
            XmppRequest::create(id, QStringLiteral("get"),
                                [&outcome](const XmppRequestPtr&, bool ok) { outcome = ok; });
        // The address an answer has to come from. With an empty address, as for r2 below, an
        // answer without a sender is accepted.
        request->requestTo = to;
        manager.pool().add(request);
        return request;
    }

    XMPPManager& manager = XMPPManager::sharedInstance();
    RecordingHandler handler;
    AppUserPtr previousUser;
};

} // namespace

// Delivers one push per row and expects it to be reported as handled and to reach exactly one
// handler method. The rows share one user and one store, so their order matters where a push
// changes state.
TEST_F(IQDispatchTest, EachPushReachesItsHandler)
{
    // The anchor moves once the account's own store holds it.
    QDir().mkpath(Paths::appSupport() + QStringLiteral("/200001/Tessel_DB"));
    // The session row writes its anchor to this account's store, so the account and its database
    // have to be selected before the first push.
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("200001"));
    DBserver::sharedInstance().selectDB(QStringLiteral("200001"));
    // The call column is compared as a list with one element, so a push that should call nothing
    // cannot be written here; those rows are in the next test. In the session row only the
    // conversation flagged -1 is expected to be deleted: 300001@q is, 300002@q with flag 1 is not.
    const struct
    {
        const char* push;
        bool handled;
        const char* call;
    } cases[] = {
        {"<iq type='get' id='1' from='contact.q'><x xmlns='contact.vane' "
         "dataid='0001'><lastAnchor>B"
         "</lastAnchor></x></iq>",
         true, "upload fullScale 2017-03-01 09:30:15"},
        {"<iq type='get' id='2' from='contact.q'><x xmlns='contact.vane' "
         "dataid='0001'><lastAnchor>A1"
         "</lastAnchor></x></iq>",
         true, "upload partScale 2017-03-01 09:30:15"},
        {"<iq type='set' id='3' from='contact.q'><x xmlns='contact.vane' dataid='0003' "
         "action='negotiate'/></iq>",
         true, "friends"},
        {"<iq type='set' id='4' from='session.q'><x xmlns='session.vane' "
         "dataid='0004'><item><table>"
         "<h>jid,flag</h><r>300001@q,-1</r><r>300002@q,1</r></table></item><lastAnchor>S2"
         "</lastAnchor></x></iq>",
         true, "delete-session 300001@q"},
        {"<iq type='set' id='5' from='conference.q'><x xmlns='conference.vane' action='create'>"
         "<operator>300001@q/pc_win</operator><roomjid>G1@conference.q</roomjid></x></iq>",
         true, "groups"},
        {"<iq type='set' id='6' from='conference.q'><x xmlns='conference.vane' action='memmanage'>"
         "<operator>300001@q/pc_win</operator><roomjid>G1@conference.q</roomjid></x></iq>",
         true, "groups"},
        {"<iq type='set' id='7' from='conference.q'><x xmlns='conference.vane' action='setadmin'>"
         "<operator>300001@q/mac</operator><roomjid>G1@conference.q</roomjid><item "
         "jid='300002@q' affiliation='admin'/></x></iq>",
         true, "members G1@conference.q 300002:admin"},
        {"<iq type='set' id='8' from='conference.q'><x xmlns='conference.vane' action='config'>"
         "<operator>300001@q/mac</operator><roomjid>G1@conference.q</roomjid><subject>新名字"
         "</subject></x></iq>",
         true,
         "config G1@conference.q operator=300001@q/mac,roomjid=G1@conference.q,subject=新名字"},
        {"<iq type='set' id='9' from='conference.q'><x xmlns='conference.vane' action='memconfig'>"
         "<operator>300001@q/mac</operator><roomjid>G1@conference.q</roomjid><notice>1</notice>"
         "</x></iq>",
         true, "notice G1@conference.q 1"},
        {"<iq type='set' id='10' from='conference.q'><x xmlns='conference.vane' action='destroy'>"
         "<operator>200001@q/mac</operator><roomjid>G1@conference.q</roomjid></x></iq>",
         true, "destroy G1@conference.q"},
        {"<iq type='set' id='11' from='q'><query xmlns='jabber:iq:register'><x><field "
         "var='FORM_TYPE'>jabber:iq:register:changepassword</field><field "
         "var='x'/></x></query></iq>",
         true, "password"},
        {"<iq type='set' id='12' from='group.q'><notify xmlns='jabber:iq:group' ser='bind-mobile'>"
         "<item><table><h>profile-id</h><r>200001</r></table></item></notify></iq>",
         true, "bind-mobile"},
        {"<iq type='set' id='13' from='group.q'><notify xmlns='jabber:iq:group' "
         "oper='modify-member-all'><item><table><h>profile-id</h><r>200001</r></table></item>"
         "</notify></iq>",
         true, "member-all"},
        {"<iq type='set' id='14' from='group.q'><notify xmlns='jabber:iq:group' "
         "oper='notifyContentUpdate'><serviceID>S1</serviceID><updateStatus>1</updateStatus>"
         "</notify></iq>",
         true, "service-content S1 1"},
        {"<iq type='set' id='15' from='group.q'><notify xmlns='jabber:iq:group' "
         "oper='notifyServiceChange'/></iq>",
         true, "services"},
        {"<iq type='set' id='16' from='group.q'><notify xmlns='jabber:iq:group'><item "
         "action-code='1000013'/></notify></iq>",
         true, "action 1000013"},
        {"<iq type='set' id='17' from='group.q'><notify xmlns='jabber:iq:group'><item "
         "action-code='1000099'/></notify></iq>",
         true, "action 1000099"},
        {"<iq type='set' id='18' from='upgrade.q'><upgrade xmlns='upgrade.vane'/></iq>", true,
         "upgrade"},
        {"<iq type='set' id='19' from='command.q'><command xmlns='command.vane' "
         "action='notify'/></iq>",
         true, "command"},
    };
    // The first push names anchor B, yet the second still expects A1 to match. Asking for an
    // upload must therefore leave the user's phone book anchor alone.
    for (const auto& c : cases) {
        handler.calls.clear();
        // The rows are decoded as UTF-8 because the config push and its expected call contain
        // Chinese text.
        EXPECT_EQ(deliver(QString::fromUtf8(c.push)), c.handled) << c.push;
        EXPECT_EQ(handler.calls, QStringList{QString::fromUtf8(c.call)}) << c.push;
    }
    // S2 comes from the lastAnchor of the session push. It is checked on the user in memory and
    // then in the database, since the two must not drift apart.
    EXPECT_EQ(AppCenter::sharedInstance().appUser()->SessionLastAnchor, QStringLiteral("S2"));
    EXPECT_EQ(DBserver::sharedInstance().syncTags().value(QStringLiteral("SessionLastAnchor")),
              QStringLiteral("S2"));
    // DBserver is shared by the whole process, so the store is closed here rather than left open
    // for the tests that follow.
    DBserver::sharedInstance().closeDB();
}

// Being handled and being acted on are separate results. A group created by this user, or a
// memmanage by sys@q, is handled without any call; an unknown action, such as "odd", or a
// namespace that is not served returns false, also without a call.
TEST_F(IQDispatchTest, PushesThatChangeNothingOrAreNotServed)
{
    const struct
    {
        const char* push;
        bool handled;
    } cases[] = {
        // Own operations come back and are ignored; only a destroy is acted on (tested above).
        {"<iq type='set' id='1' from='conference.q'><x xmlns='conference.vane' action='create'>"
         "<operator>200001@q/mac</operator></x></iq>",
         true},
        {"<iq type='set' id='2' from='conference.q'><x xmlns='conference.vane' action='memmanage'>"
         "<operator>sys@q</operator></x></iq>",
         true},
        {"<iq type='set' id='3' from='conference.q'><x xmlns='conference.vane' action='odd'/></iq>",
         false},
        {"<iq type='set' id='4' from='q'><query xmlns='jabber:iq:roster'/></iq>", true},
        {"<iq type='set' id='5' from='session.q'><x xmlns='session.vane' dataid='0003'/></iq>",
         false},
        {"<iq type='get' id='6' from='contact.q'><x xmlns='contact.vane' dataid='0002'/></iq>",
         true},
        {"<iq type='set' id='7' from='q'><query xmlns='jabber:iq:register'><x><field/></x></query>"
         "</iq>",
         false},
        // A binding change of another profile falls through to the tests after it: no item code.
        {"<iq type='set' id='8' from='group.q'><notify xmlns='jabber:iq:group' ser='bind-mobile'>"
         "<item><table><h>profile-id</h><r>999</r></table></item></notify></iq>",
         true},
        {"<iq type='set' id='9' from='group.q'><notify xmlns='jabber:iq:group' oper='x'/></iq>",
         false},
        {"<iq type='set' id='10' from='log.q'><x xmlns='log.vane'/></iq>", false},
        {"<iq type='set' id='11' from='workline.q'><x xmlns='workline.vane'/></iq>", false},
        {"<iq type='set' id='12' from='command.q'><command xmlns='command.vane' action='x'/></iq>",
         false},
        // Only the command service may make the client run commands.
        {"<iq type='set' id='13' from='upgrade.q'><command xmlns='command.vane' "
         "action='notify'/></iq>",
         false},
        {"<iq type='set' id='14'><command xmlns='command.vane' action='notify'/></iq>", false},
    };
    for (const auto& c : cases) {
        handler.calls.clear();
        EXPECT_EQ(deliver(QString::fromUtf8(c.push)), c.handled) << c.push;
        // The row with profile 999 is the one exception to the silence expected here. It is not
        // this account's binding, so it goes on to the action code test, and its item has no code,
        // which gives 0.
        const QStringList expected = QString::fromUtf8(c.push).contains(QLatin1String("999"))
                                         ? QStringList{QStringLiteral("action 0")}
                                         : QStringList();
        EXPECT_EQ(handler.calls, expected) << c.push;
    }
}

// Uses destroy because it is a push with a visible effect whoever the operator is, so a sender
// wrongly let through would leave a recorded call.
TEST_F(IQDispatchTest, PushFromAUserOrAForeignDomainIsRefused)
{
    // Each address would slip past some looser check: a user with and without a resource, a
    // service name with a further domain behind it, an extra label in front, a user part before a
    // real service, and a known service under another domain.
    for (const char* from : {"300001@q", "300001@q/pc_win", "conference.q.evil", "a.b.q",
                             "x@conference.q", "session.other"}) {
        handler.calls.clear();
        EXPECT_FALSE(
            deliver(QStringLiteral("<iq type='set' id='p' from='%1'><x xmlns='conference.vane' "
                                   "action='destroy'><roomjid>G1@conference.q</roomjid></x></iq>")
                        .arg(QString::fromUtf8(from))))
            << from;
        // The false result alone is not enough: the sender has to be checked before the handler is
        // called, not after.
        EXPECT_TRUE(handler.calls.isEmpty()) << from;
    }
    // Without a sender the server itself speaks.
    EXPECT_TRUE(
        deliver(QStringLiteral("<iq type='set' id='p'><x xmlns='conference.vane' "
                               "action='destroy'><roomjid>G1@conference.q</roomjid></x></iq>")));
}

// Of four items two register. The one from the mac terminal and the one with action 0 are skipped.
// The other two have action 1 and come from pc_win and iPhone; relnotice.q/x is registered as
// relnotice.q, without its resource.
TEST_F(IQDispatchTest, PublishItemsOfOtherTerminalsRegisterConversations)
{
    QStringList registered;
    // Subscribed before the delivery and checked right after it without waiting, so the signal has
    // to fire inside deliver.
    Disposable subscription =
        manager.sessionRegisterSingal().subscribe([&](const QString& jid) { registered << jid; });
    EXPECT_TRUE(deliver(QStringLiteral(
        "<iq type='set' id='1' from='publish.q'><publish xmlns='publish.vane'>"
        "<item from='200001@q/mac'><jid>300001@q</jid><action>1</action></item>"
        "<item from='200001@q/pc_win'><jid>300002@q</jid><action>0</action></item>"
        "<item from='200001@q/pc_win'><jid>relnotice.q/x</jid><action>1</action></item>"
        "<item from='200001@q/iPhone'><jid>300003@q</jid><action>1</action></item>"
        "</publish></iq>")));
    // The subscriber writes to a local list, so it is removed before that list goes out of scope.
    subscription.dispose();
    EXPECT_EQ(registered, (QStringList{QStringLiteral("relnotice.q"), QStringLiteral("300003@q")}));
}

// A matching id is not enough to complete a request; the sender has to match the address asked as
// well.
TEST_F(IQDispatchTest, AnswersCompleteOnlyFromTheAddressAsked)
{
    std::optional<bool> outcome;
    pooled(QStringLiteral("r1"), QStringLiteral("group.q"), outcome);
    // Another user can not answer for the service, and the request stays pending.
    EXPECT_FALSE(deliver(QStringLiteral("<iq type='result' id='r1' from='300001@q/mac'/>")));
    EXPECT_FALSE(outcome.has_value());
    // The refused answer must not use the request up, or the real answer that follows would find
    // nothing to complete.
    EXPECT_TRUE(manager.pendingRequest(QStringLiteral("r1")));
    deliver(QStringLiteral("<iq type='result' id='r1' from='group.q'><operate/></iq>"));
    // Stops the test here, because the next line reads the optional.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(*outcome);

    // An IQ without id matches no request, whatever is pooled under an empty tag.
    std::optional<bool> other;
    // The tag is r2 and the address is empty. The two IQs without an id must leave it alone,
    // although the second is still served as an ordinary push and returns true.
    pooled(QStringLiteral("r2"), QString(), other);
    EXPECT_FALSE(deliver(QStringLiteral("<iq type='result' from='q'/>")));
    EXPECT_TRUE(deliver(QStringLiteral("<iq type='set' from='q'><x xmlns='contact.vane'/></iq>")));
    EXPECT_FALSE(other.has_value());
    deliver(QStringLiteral("<iq type='result' id='r2'/>"));
    // A missing outcome counts as false here, so this fails both when the callback was not called
    // and when it reported failure.
    EXPECT_TRUE(other.value_or(false));
}

// An error answer completes the request with false during delivery, without waiting for a
// time-out, and stays attached to the request so the caller can show the reason.
TEST_F(IQDispatchTest, ErrorAnswersFailAtOnceWithTheErrorKept)
{
    // Two shapes of error: the XMPP one with a condition element inside, and one that carries its
    // code, status and description as attributes. parseErrorCode must find a code in both.
    for (const char* error : {"<error type='cancel' code='503'><service-unavailable "
                              "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
                              "<error code='0070703' status='403' desp='refused'/>"}) {
        std::optional<bool> outcome;
        XmppRequestPtr request =
            pooled(QStringLiteral("e1"), QStringLiteral("conference.q"), outcome);
        deliver(QStringLiteral("<iq type='error' id='e1' from='conference.q'>%1</iq>")
                    .arg(QString::fromUtf8(error)));
        ASSERT_TRUE(outcome.has_value()) << error;
        EXPECT_FALSE(*outcome);
        ASSERT_TRUE(request->myIQ);
        EXPECT_FALSE(AppCenter::parseErrorCode(request->myIQ).code.isEmpty()) << error;
    }
}

// Sends 10000 IQs that match neither a pooled id nor a served namespace, and checks that none of
// them completes, adds or removes a request.
TEST_F(IQDispatchTest, UnknownAnswersAndFloodsOfStrangeIqsChangeNothing)
{
    std::optional<bool> outcome;
    pooled(QStringLiteral("keep"), QStringLiteral("group.q"), outcome);
    for (int i = 0; i < 10000; ++i) {
        // The type cycles through result, set and the invalid zz. The number fills both %2
        // markers, so i = 4 gives type set, id u4 and namespace x4, and no id repeats.
        deliver(QStringLiteral("<iq type='%1' id='u%2' from='group.q'><odd xmlns='x%2'/></iq>")
                    .arg(i % 3 == 0 ? QStringLiteral("result")
                                    : (i % 3 == 1 ? QStringLiteral("set") : QStringLiteral("zz")))
                    .arg(i));
    }
    EXPECT_FALSE(outcome.has_value());
    EXPECT_TRUE(handler.calls.isEmpty());
    // Only "keep" is left, so the unknown ids have not made the pool grow either.
    EXPECT_EQ(manager.pool().size(), 1);
}

// Covers two sends that do not end up waiting in the pool: text that cannot be parsed, and an IQ
// of type result, which is itself an answer and expects none.
TEST_F(IQDispatchTest, MalformedTextFailsAtOnceAndResultsAreWrittenUnpooled)
{
    std::optional<bool> malformed;
    // Starts as a real request so that the callback has something to overwrite. If it passed a
    // null request, the check below would notice.
    XmppRequestPtr none = XmppRequest::create(QString(), QString(), nullptr);
    manager.sendIQRequest(QStringLiteral("<iq type='get' id='m1'><unclosed></iq>"),
                          QStringLiteral("m1"), [&](const XmppRequestPtr& request, bool ok) {
                              malformed = ok;
                              none = request;
                          });
    // On the caller's thread, before anything was queued, with an error to show: not the null
    // request of a network failure.
    ASSERT_TRUE(malformed.has_value());
    EXPECT_FALSE(*malformed);
    ASSERT_TRUE(none);
    // The request handed back carries the caller's own tag, so a callback can tell which send
    // failed.
    EXPECT_EQ(none->iqTag, QStringLiteral("m1"));
    // No server was involved, yet the failure reads like a server error through the same
    // parseErrorCode, so callers need no separate path for it.
    const AppError error = AppCenter::parseErrorCode(none->myIQ);
    EXPECT_EQ(error.code, QStringLiteral("400"));
    EXPECT_EQ(error.errorString, QStringLiteral("bad-request"));
    EXPECT_FALSE(manager.pendingRequest(QStringLiteral("m1")));

    std::optional<bool> written;
    manager.sendIQRequestWithData(
        QStringLiteral("<iq type='result' id='up1' to='contact.q'><x xmlns='contact.vane'/></iq>"),
        std::any(), [&](const XmppRequestPtr&, bool ok) { written = ok; });
    // Unlike the malformed case, this callback may come later, so the test waits for it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return written.has_value(); }));
    EXPECT_TRUE(*written);
    EXPECT_FALSE(manager.pendingRequest(QStringLiteral("up1")));
    // The written result must leave nothing behind, neither a pending request nor a cached IQ.
    EXPECT_TRUE(manager.iqCacheArray().isEmpty());
}
