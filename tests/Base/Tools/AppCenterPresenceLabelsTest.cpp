// ctest-label: store
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "support/TestSupport.h"

#include <QtCore/QAtomicInt>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Gives each call a Jid not handed out before in this process, label0@q, then label1@q and so on.
// The presence cache and AppCenter are shared singletons, so a reused Jid would let one row or
// test see what another stored.
QString uniqueJid()
{
    // Relaxed ordering is enough because only the uniqueness of the number matters.
    static QAtomicInt n;
    return QStringLiteral("label%1@q").arg(n.fetchAndAddRelaxed(1));
}

// Reads a four-field string: phone flag, phone device, desktop flag, desktop status. A desktop
// flag of 1 decides the label before the phone does, so "1,Android,1,忙碌" shows [忙碌] and not the
// Android text.
TEST(AppCenterPresenceLabelsTest, LabelsAndOnlineFlags)
{
    // Label and online flag are separate answers. "1,webchat,(null),(null)" is online through its
    // phone flag, yet its label is [离线]. Text that is no number counts as offline, missing
    // trailing fields are tolerated, and blanks before a number are ignored.
    const struct
    {
        const char* presence;
        const char* label;
        bool online;
        bool desktop;
    } cases[] = {
        {"", "[离线]", false, false},
        {"1,iPhone,(null),(null)", "[iPhone在线]", true, false},
        {"(null),(null),1,在线", "[在线]", true, true},
        {"1,Android,1,忙碌", "[忙碌]", true, true},
        {"(null),(null),0,离线", "[离线]", false, false},
        {"0,离线,1,离开", "[离开]", true, true},
        {"1,(null),0,离线", "[离线]", true, false},
        {"0,离线,1,(null)", "异常1", true, true},
        {"2,x,-1,y", "异常2", true, false},
        {"1,webchat,(null),(null)", "[离线]", true, false},
        {"abc,x,zz,y", "[离线]", false, false},
        {"1,Android", "[Android在线]", true, false},
        {"1", "[离线]", true, false},
        {"0,a,1", "异常1", true, true},
        {",,,", "[离线]", false, false},
        {" 1,x, 0,y", "[离线]", true, false},
    };
    AppCenter& center = AppCenter::sharedInstance();
    for (const auto& c : cases) {
        const QString jid = uniqueJid();
        // The empty row is left unstored, so the instance methods are asked about a contact
        // without a cached presence, while isOnlinePresence below gets the empty string itself.
        if (*c.presence)
            NBCacheManager::sharedInstance().setPresenceForJid(jid, QString::fromUtf8(c.presence));
        EXPECT_EQ(center.getStatusTextWithJid(jid), QString::fromUtf8(c.label)) << c.presence;
        EXPECT_EQ(center.isOnlineWithJid(jid), c.online) << c.presence;
        EXPECT_EQ(center.isPcOrMacOnlineWithJid(jid), c.desktop) << c.presence;
        // The member lists read the string of a snapshot the same way.
        EXPECT_EQ(AppCenter::isOnlinePresence(QString::fromUtf8(c.presence)), c.online)
            << c.presence;
    }
}

// A comma inside a value would shift the fields after it. The stored value therefore carries the
// full-width comma: "开会,勿扰" becomes "开会，勿扰", in the online flag as well as in the text.
TEST(AppCenterPresenceLabelsTest, CommasInsideAFieldKeepFourFields)
{
    const struct
    {
        int type;
        const char* online;
        const char* text;
        const char* expected;
    } cases[] = {
        {1, "1", "pad,2", "1,pad，2,(null),(null)"},
        {2, "1", "开会,勿扰", "(null),(null),1,开会，勿扰"},
        {2, "1,1", "在线", "(null),(null),1，1,在线"},
    };
    for (const auto& c : cases) {
        const QString jid = uniqueJid();
        AppCenter::sharedInstance().setStatusWithJid(jid, c.type, QString::fromUtf8(c.online),
                                                     QString::fromUtf8(c.text));
        const QString stored = NBCacheManager::sharedInstance().presenceForJid(jid);
        EXPECT_EQ(stored, QString::fromUtf8(c.expected));
        // Three ASCII commas mean exactly four fields; the full-width ones are not counted.
        EXPECT_EQ(stored.count(QLatin1Char(',')), 3);
    }
}

// A status text set on the user wins; once it is empty, statusText() answers with the label of the
// presence cached for the user's Jid. The device "iOS" is stored as iPhone, hence [iPhone在线].
TEST(AppCenterPresenceLabelsTest, UserStatusTextFallsBackToThePresenceLabel)
{
    AppUser user;
    user.Jid = uniqueJid();
    AppCenter::sharedInstance().setStatusWithJid(user.Jid, 1, QStringLiteral("1"),
                                                 QStringLiteral("iOS"));
    user.setStatusText(QStringLiteral("[手表]"));
    EXPECT_EQ(user.statusText(), QStringLiteral("[手表]"));
    user.setStatusText(QString());
    EXPECT_EQ(user.statusText(), QStringLiteral("[iPhone在线]"));
    // The fallback must not be written back into the user, otherwise a later presence change would
    // stay hidden behind it.
    EXPECT_TRUE(user.storedStatusText().isEmpty());
    EXPECT_TRUE(user.isOnline());
}

// Draft and group panel changes are queued and applied later, whichever thread makes the call.
TEST(AppCenterPresenceLabelsTest, DraftsAndPanelsLandOnTheMainQueue)
{
    AppCenter& center = AppCenter::sharedInstance();
    const QString typed = uniqueJid();
    const QString cleared = uniqueJid();
    const QString group = uniqueJid();

    center.insertDrafStringForJid(QStringLiteral("main"), typed);
    EXPECT_FALSE(center.draftDic().contains(typed)) << "applied inside the call";

    // The lambda captures locals by reference, so the thread has to be joined before they go out
    // of scope.
    std::thread other([&] {
        center.insertDrafStringForJid(QStringLiteral("你好"), typed);
        center.insertDrafStringForJid(QString(), cleared);
        // A draft without a Jid has no conversation to belong to and must leave no entry under the
        // empty key.
        center.insertDrafStringForJid(QStringLiteral("lost"), QString());
        center.saveGroupIsSpreed(true, group);
    });
    other.join();
    // The group flag was submitted last, so once it shows up the drafts queued before it are
    // expected to be there too.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return center.groupIsSpreedDict().contains(group); }));
    EXPECT_EQ(center.draftDic().value(typed), QStringLiteral("你好"));
    // An empty draft keeps its key with an empty value; it does not remove the entry.
    ASSERT_TRUE(center.draftDic().contains(cleared));
    EXPECT_TRUE(center.draftDic().value(cleared).isEmpty());
    EXPECT_FALSE(center.draftDic().contains(QString()));
    EXPECT_TRUE(center.groupIsSpreedDict().value(group).toBool());

    // An invalid QVariant removes the group's entry, unlike false, which would be a stored value.
    center.saveGroupIsSpreed(QVariant(), group);
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return !center.groupIsSpreedDict().contains(group); }));
}

// Both threads rewrite one half of the same string. If reading the old string and storing the new
// one were not a single step, a thread could put back an outdated other half.
TEST(AppCenterPresenceLabelsTest, ConcurrentReportsForOneContactKeepBothHalves)
{
    const QString jid = uniqueJid();
    AppCenter& center = AppCenter::sharedInstance();
    std::thread phone([&] {
        for (int i = 0; i < 200; ++i)
            center.setStatusWithJid(jid, 1, QStringLiteral("1"), QStringLiteral("Android"));
    });
    std::thread desktop([&] {
        for (int i = 0; i < 200; ++i)
            center.setStatusWithJid(jid, 2, QStringLiteral("1"), QStringLiteral("在线"));
    });
    // Both joins come before the read, so the string compared is the final one.
    phone.join();
    desktop.join();
    EXPECT_EQ(NBCacheManager::sharedInstance().presenceForJid(jid),
              QStringLiteral("1,Android,1,在线"));
}

} // namespace
