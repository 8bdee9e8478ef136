/*
 * Checks AppCenter's starting values, notification posting, reachability reports, XML table
 * parsing and default portraits, all through the shared instance. That instance and the stream
 * behind it last as long as the process, so a value one test sets is still there for the next.
 * Observer gathers notifications while it is in scope. Those AppCenter queues reach it only once
 * TestSupport lets the main queue run, whereas reachability reports arrive inside the call. The
 * parsing and portrait tests are plain tables of inputs and results.
 */
#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppObject.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OperationQueue.h"
#include "Platform/Reachability.h"
#include "Platform/XMLElement.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// GoogleTest finds this overload by argument-dependent lookup, so it must be in QString's own
// namespace, the global one, and not in the unnamed namespace below. It makes failure messages
// show the text itself.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Registers for the given names on construction and unregisters on destruction, so a test cannot
// leave a handler behind.
class Observer
{
public:
    explicit Observer(const QStringList& names)
    {
        for (const QString& name : names) {
            tokens.append(NotificationCenter::defaultCenter().addObserver(
                name, [this](const Notification& n) { received.append(n); }));
        }
    }
    ~Observer()
    {
        // The destructor body runs before the members are destroyed, so no handler can append to a
        // list that is already gone.
        for (quint64 token : tokens) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
    }
    QList<quint64> tokens;
    // One list for all names, in order of arrival, which lets a test compare the order across
    // names.
    QList<Notification> received;
};

// Before a sign-in the user and appObj already exist as objects, while the organisation is still
// null.
TEST(AppCenterTest, StartsWithAnEmptySession)
{
    AppCenter& center = AppCenter::sharedInstance();
    ASSERT_TRUE(center.appUser());
    EXPECT_TRUE(center.appUser()->account.isEmpty());
    EXPECT_TRUE(center.appObj());
    EXPECT_FALSE(center.appOrg());
    EXPECT_EQ(center.domain(), QStringLiteral("q"));
    EXPECT_EQ(center.groupDomain(), QStringLiteral("conference"));
    EXPECT_EQ(center.resource(), QStringLiteral("mac"));
    EXPECT_TRUE(center.deviceToken().isEmpty());
    EXPECT_EQ(center.QueueImage().maxConcurrent(), 20);
    // A limit of one makes message operations run one after another, unlike the image queue, which
    // allows 20 at a time.
    EXPECT_EQ(center.QueueOprationMsg().maxConcurrent(), 1);
    EXPECT_EQ(center.groupMaxMembersNum(), 0);
    EXPECT_FALSE(center.isOnlineOnMainWindow());
}

// The domain is changed twice, because a copy taken at the first read would pass the first check
// and fail the second.
TEST(AppCenterTest, FileDomainFollowsTheStream)
{
    AppCenter& center = AppCenter::sharedInstance();
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    ASSERT_TRUE(stream);
    stream->setFileDomain(QStringLiteral("http://127.0.0.9:8080"));
    EXPECT_EQ(center.fileDomain(), QStringLiteral("http://127.0.0.9:8080"));
    stream->setFileDomain(QStringLiteral("http://127.0.0.10:9090"));
    EXPECT_EQ(center.fileDomain(), QStringLiteral("http://127.0.0.10:9090"));
}

TEST(AppCenterTest, NotificationsArePostedLaterOnTheMainQueue)
{
    Observer observer({QStringLiteral("someNote"), QStringLiteral("tableRefresh"),
                       QStringLiteral("vaneTableRefresh"), QStringLiteral("refreshBadge")});
    AppCenter& center = AppCenter::sharedInstance();
    center.postNotifacation(QStringLiteral("someNote"), 7);
    center.refreshTableAndBage();
    center.refreshVaneTableAndBage();
    EXPECT_TRUE(observer.received.isEmpty()) << "delivered inside the call";
    // Five in all: one from postNotifacation and two from each refresh call, the table's own
    // notification and then refreshBadge.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return observer.received.size() == 5; }));
    QStringList names;
    for (const Notification& n : observer.received) {
        names.append(n.name);
    }
    // The queue keeps the order of the calls, and within each refresh the table comes before the
    // badge.
    EXPECT_EQ(names,
              QStringList({QStringLiteral("someNote"), QStringLiteral("tableRefresh"),
                           QStringLiteral("refreshBadge"), QStringLiteral("vaneTableRefresh"),
                           QStringLiteral("refreshBadge")}));
    EXPECT_EQ(observer.received.first().object.toInt(), 7);
}

TEST(AppCenterTest, ReachabilityReports)
{
    AppCenter::sharedInstance();
    // Creating AppCenter may queue a report of its own; running the queue first keeps it out of
    // the counts below.
    TestSupport::pumpFor(50);
    // Wi-Fi is reported as 0 and mobile data as 1; no network and an unknown state share 2.
    const struct
    {
        ReachabilityStatus status;
        int object;
    } cases[] = {
        {ReachabilityStatus::ViaWiFi, 0},
        {ReachabilityStatus::ViaWWAN, 1},
        {ReachabilityStatus::NotReachable, 2},
        {ReachabilityStatus::Unknown, 2},
    };
    for (const auto& c : cases) {
        // A new observer for each row, so a count of one refers to this report alone.
        Observer observer({QStringLiteral("Notification_networkReachable")});
        AppCenter::reportReachability(c.status);
        // Nothing is pumped before this check, so the report has to be delivered inside the call.
        ASSERT_EQ(observer.received.size(), 1);
        EXPECT_EQ(observer.received.first().object.toInt(), c.object);
    }
}

XMLElementPtr parse(const char* xml)
{
    return XMLElement::parse(QByteArray(xml));
}

// The h element names the columns and each r element is split at its commas. With the header "a,b"
// the row "1" gives a=1 and an empty b; with the header "a" the row "1,2" loses its 2. Without a
// header no rows come back.
TEST(AppCenterTest, ParseXMLTable)
{
    const AppCenter& center = AppCenter::sharedInstance();
    const struct
    {
        const char* name;
        const char* xml;
        QList<QVariantMap> rows;
    } cases[] = {
        {"nested table",
         "<iq><table><h>profile-id,name</h><r>1,张三</r><r>2,李四</r></table></iq>",
         {{{QStringLiteral("profile-id"), QStringLiteral("1")},
           {QStringLiteral("name"), QStringLiteral("张三")}},
          {{QStringLiteral("profile-id"), QStringLiteral("2")},
           {QStringLiteral("name"), QStringLiteral("李四")}}}},
        {"rows right in the answer",
         "<query><h>a</h><r>x</r></query>",
         {{{QStringLiteral("a"), QStringLiteral("x")}}}},
        {"empty values",
         "<table><h>a,b,c</h><r>,,</r></table>",
         {{{QStringLiteral("a"), QString()},
           {QStringLiteral("b"), QString()},
           {QStringLiteral("c"), QString()}}}},
        {"short row",
         "<table><h>a,b</h><r>1</r></table>",
         {{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QString()}}}},
        {"long row",
         "<table><h>a</h><r>1,2</r></table>",
         {{{QStringLiteral("a"), QStringLiteral("1")}}}},
        {"no rows", "<table><h>a,b</h></table>", {}},
        {"no header", "<table><r>1,2</r></table>", {}},
    };
    for (const auto& c : cases) {
        const XMLElementPtr element = parse(c.xml);
        // A failed parse has to stop here, because null also yields an empty list and would pass
        // as "no rows".
        ASSERT_TRUE(element) << c.name;
        EXPECT_EQ(center.parseXMLTable(element), c.rows) << c.name;
    }
    EXPECT_TRUE(center.parseXMLTable(nullptr).isEmpty());
}

// A portrait that is already set is kept. Otherwise sex 1 and 0 choose the male and female picture
// and other values the neutral one. userType 1 has its own pair, 男孩 and 女孩, while 0 and 3 share
// the general one.
TEST(AppCenterTest, DefaultPortraits)
{
    const AppCenter& center = AppCenter::sharedInstance();
    const struct
    {
        int userType;
        int sex;
        QString portrait;
        QString expected;
    } cases[] = {
        {0, 1, QString(), QStringLiteral("默认男头像")},
        {0, 0, QString(), QStringLiteral("默认女头像")},
        {0, 2, QString(), QStringLiteral("默认头像")},
        {1, 1, QString(), QStringLiteral("男孩")},
        {1, 0, QString(), QStringLiteral("女孩")},
        {1, -1, QString(), QStringLiteral("默认头像")},
        {3, 1, QString(), QStringLiteral("默认男头像")},
        {1, 1, QStringLiteral("http://a/b.jpg"), QStringLiteral("http://a/b.jpg")},
    };
    for (const auto& c : cases) {
        auto user = std::make_shared<AppUser>();
        user->userType = c.userType;
        user->sex = c.sex;
        user->portrait = c.portrait;
        const AppUserPtr result = center.adjustUserPortrat(user);
        // The same object comes back, so the portrait is filled in on the caller's user and not on
        // a copy.
        EXPECT_EQ(result, user);
        EXPECT_EQ(user->portrait, c.expected) << c.userType << "/" << c.sex;
    }
    // Null is handed back as null.
    EXPECT_FALSE(center.adjustUserPortrat(nullptr));
}

} // namespace
