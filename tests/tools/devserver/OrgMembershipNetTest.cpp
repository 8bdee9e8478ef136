// ctest-label: net
// ctest-timeout: 120
// Leaving an organisation, the checks of a join by code and the people search, as the devserver
// serves them on a bare stream.
#include "DemoServerTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Sends hand-written organisation requests over raw signed-in streams and checks the error codes,
// rows and statuses that come back. The static helpers build the request text and pick values out
// of the answers; the tests tie them together by looking up a member id first, acting on it, and
// looking it up again to see whether the membership changed. The order within a test matters,
// since refused requests must leave the membership in place for the accepted one that follows.
const QString kPassword = QStringLiteral("demo1234");

class OrgMembershipNetTest : public DemoServerTest
{
protected:
    // Joins the two attributes of the error element as "code/status", for example "0070704/404".
    // An empty string comes back both when there was no answer and when the answer has no error,
    // so success is checked separately by the type attribute.
    static QString errorCode(const XMLElementPtr& answer)
    {
        const XMLElementPtr e = answer ? answer->elementForName(QStringLiteral("error")) : nullptr;
        return e ? e->attribute(QStringLiteral("code")) + QLatin1Char('/') +
                       e->attribute(QStringLiteral("status"))
                 : QString();
    }
    // The member id of the profile's membership of the organisation.
    static QString memberId(RawTerminal& t, const QString& profileId, const QString& orgId)
    {
        const XMLElementPtr answer = ask(
            t, QStringLiteral("mp"),
            QStringLiteral("<iq type='get' to='group.q' id='mp'><operate xmlns='jabber:iq:group' "
                           "app='org' oper='get-member-profile'><item><table><h>profile-id</h>"
                           "<r>%1</r></table></item></operate></iq>")
                .arg(profileId));
        const XMLElementPtr op =
            answer ? answer->elementForName(QStringLiteral("operate")) : nullptr;
        const QList<XMLElementPtr> items =
            op ? op->elementsForName(QStringLiteral("item")) : QList<XMLElementPtr>();
        // The membership rows are read from the second item of the answer. With fewer than two
        // items there is nothing to look through, and the empty result means "not a member" to the
        // callers.
        if (items.size() < 2)
            return {};
        const XMLElementPtr table = items.at(1)->elementForName(QStringLiteral("table"));
        for (const XMLElementPtr& r : table->elementsForName(QStringLiteral("r"))) {
            // A row is comma-separated, with the member id in column 0 and the organisation id in
            // column 1. value() gives an empty string for a short row, so such a row does not
            // match.
            const QStringList values = r->stringValue().split(u',');
            if (values.value(1) == orgId)
                return values.value(0);
        }
        return {};
    }
    // The default service is the one the server accepts here; a test passes another one to see it
    // refused. The user attribute and the member id are separate arguments so that each can be
    // made wrong alone.
    static QString quit(const QString& id, const QString& user, const QString& memberId,
                        const QString& ser = QStringLiteral("remove-member-no-v"))
    {
        return QStringLiteral("<iq type='set' to = 'group.q' id='%1'><operate "
                              "xmlns='jabber:iq:group' app='org' oper='remove-member-join' "
                              "ser='%2' user='%3'><item><table><h>member-id</h><r>%4</r></table>"
                              "</item></operate></iq>")
            .arg(id, ser, user, memberId);
    }
    static QString search(const QString& id, const QString& term, int start)
    {
        // The first arg call fills %1 and %2 together and leaves %3 for the start index. The
        // percent signs around the term stay in the text: the term 刘 with start 10 gives the row
        // "%刘%,10,10". The term must not begin with a digit, or the second arg call would take it
        // with the percent sign before it for a place marker.
        return QStringLiteral(
                   "<iq type='get' to='group.q' id='%1'><operate "
                   "xmlns='jabber:iq:group' app='org' oper='search-profile'><item><table "
                   "desc='org.info'><h>name, start-index ,page-size</h><r>%%2%,%3,10</r>"
                   "</table></item></operate></iq>")
            .arg(id, term)
            .arg(start);
    }
    // Returns the first column of each row in the answer's first item. The status is written on
    // each call, and is empty when there is no item, so a value from an earlier call cannot
    // linger.
    static QStringList rowsOf(const XMLElementPtr& answer, QString* itemStatus)
    {
        const XMLElementPtr op =
            answer ? answer->elementForName(QStringLiteral("operate")) : nullptr;
        const XMLElementPtr item = op ? op->elementForName(QStringLiteral("item")) : nullptr;
        *itemStatus = item ? item->attribute(QStringLiteral("status")) : QString();
        QStringList rows;
        const XMLElementPtr table = item ? item->elementForName(QStringLiteral("table")) : nullptr;
        for (const XMLElementPtr& r :
             table ? table->elementsForName(QStringLiteral("r")) : QList<XMLElementPtr>())
            rows << r->stringValue().section(u',', 0, 0);
        return rows;
    }
};

TEST_F(OrgMembershipNetTest, OnlyTheSendersOwnMembershipIsLeftAndOnlyOnce)
{
    RawTerminal a(*server), b(*server);
    ASSERT_FALSE(a.signIn(QStringLiteral("13900000001"), kPassword).isEmpty());
    ASSERT_FALSE(b.signIn(QStringLiteral("13900000002"), kPassword).isEmpty());
    // Each member id is looked up on its owner's terminal before anything is changed, because a
    // membership that has been left can no longer be looked up.
    const QString mineIn9004 = memberId(a, QStringLiteral("100001"), QStringLiteral("9004"));
    const QString mineIn9001 = memberId(a, QStringLiteral("100001"), QStringLiteral("9001"));
    const QString hersIn9004 = memberId(b, QStringLiteral("100002"), QStringLiteral("9004"));
    ASSERT_FALSE(mineIn9004.isEmpty());
    ASSERT_FALSE(hersIn9004.isEmpty());

    // Each entry departs in one respect from the request that succeeds below, so the error shows
    // which check refused it. None of them may remove mineIn9004, which is still needed
    // afterwards.
    const struct
    {
        const char* what;
        QString iq;
        const char* error;
    } refusals[] = {
        {"another's membership", quit(QStringLiteral("q1"), QStringLiteral("100001"), hersIn9004),
         "0070704/404"},
        {"a user attribute not the sender's",
         quit(QStringLiteral("q2"), QStringLiteral("100002"), mineIn9004), "0070700/400"},
        {"another service",
         quit(QStringLiteral("q3"), QStringLiteral("100001"), mineIn9004,
              QStringLiteral("remove-member")),
         "0070700/400"},
        {"an organisation under review",
         quit(QStringLiteral("q4"), QStringLiteral("100001"), mineIn9001), "0070705/403"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        // Takes the id back out of the request text, from after "id='" up to the next quote, so
        // that the answer awaited is the one to this request: the first entry gives q1.
        const QString id = r.iq.section(QStringLiteral("id='"), 1).section(u'\'', 0, 0);
        EXPECT_EQ(errorCode(ask(a, id, r.iq)), QLatin1String(r.error));
    }
    // Sender, service and membership all fit this time. The same request repeated as q6 gets the
    // error used for another's membership, since the member id no longer belongs to the sender.
    const XMLElementPtr left = ask(
        a, QStringLiteral("q5"), quit(QStringLiteral("q5"), QStringLiteral("100001"), mineIn9004));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->attribute(QStringLiteral("type")), QStringLiteral("result"));
    EXPECT_TRUE(memberId(a, QStringLiteral("100001"), QStringLiteral("9004")).isEmpty())
        << "the next pull no longer lists the membership";
    EXPECT_EQ(errorCode(ask(a, QStringLiteral("q6"),
                            quit(QStringLiteral("q6"), QStringLiteral("100001"), mineIn9004))),
              QStringLiteral("0070704/404"));

    // An administrator cannot leave.
    ASSERT_EQ(server->command(QStringLiteral("org-admin 9004 100002")), QStringLiteral("OK"));
    // The member id found at the start still holds: making its owner an administrator is what
    // changes the outcome, not the request.
    EXPECT_EQ(errorCode(ask(b, QStringLiteral("q7"),
                            quit(QStringLiteral("q7"), QStringLiteral("100002"), hersIn9004))),
              QStringLiteral("0070703/500"));
}

TEST_F(OrgMembershipNetTest, AJoinByCodeIsTakenOnlyInItsOwnForm)
{
    RawTerminal c(*server);
    ASSERT_FALSE(c.signIn(QStringLiteral("13900000003"), kPassword).isEmpty());
    // The row follows the header's order: "9004,100003,100003,246810" is organisation 9004,
    // profile id and user name both 100003, and key code 246810.
    const auto join = [](const QString& id, const QString& ser, const QString& user,
                         const QString& row) {
        return QStringLiteral("<iq type='set' to = 'group.q' id='%1'><operate "
                              "xmlns='jabber:iq:group' app='org' oper='add-member-join' ser='%2' "
                              "user='%3'><item><table><h>org-id, profile-id,user-name,key-code</h>"
                              "<r>%4</r></table></item></operate></iq>")
            .arg(id, ser, user, row);
    };
    // The row is the one accepted later as j3; only the service name differs, so the refusal comes
    // from that alone.
    EXPECT_EQ(
        errorCode(ask(c, QStringLiteral("j1"),
                      join(QStringLiteral("j1"), QStringLiteral("add-member"),
                           QStringLiteral("100003"), QStringLiteral("9004,100003,100003,246810")))),
        QStringLiteral("0070700/400"));
    EXPECT_EQ(
        errorCode(ask(c, QStringLiteral("j2"),
                      join(QStringLiteral("j2"), QStringLiteral("add-member-key"),
                           QStringLiteral("100003"), QStringLiteral("9004,100001,100001,246810")))),
        QStringLiteral("0070700/400"))
        << "nobody joins in another's name";
    // Neither refusal changed anything: 100001, named in the second, is still a member, and the
    // sender has not become one.
    EXPECT_TRUE(memberId(c, QStringLiteral("100001"), QStringLiteral("9004")).size() > 0);
    EXPECT_TRUE(memberId(c, QStringLiteral("100003"), QStringLiteral("9004")).isEmpty());
    const XMLElementPtr joined =
        ask(c, QStringLiteral("j3"),
            join(QStringLiteral("j3"), QStringLiteral("add-member-key"), QStringLiteral("100003"),
                 QStringLiteral("9004,100003,100003,246810")));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->attribute(QStringLiteral("type")), QStringLiteral("result"));
    EXPECT_FALSE(memberId(c, QStringLiteral("100003"), QStringLiteral("9004")).isEmpty());
    for (const QString& line : server->reportLines(QStringLiteral("org add-member-join")))
        EXPECT_FALSE(line.contains(QStringLiteral("246810")))
            << "the service's own record leaves the code out";
}

TEST_F(OrgMembershipNetTest, ThePeopleSearchPagesByTen)
{
    RawTerminal b(*server);
    ASSERT_FALSE(b.signIn(QStringLiteral("13900000002"), kPassword).isEmpty());
    QString status;
    EXPECT_EQ(rowsOf(ask(b, QStringLiteral("s1"),
                         search(QStringLiteral("s1"), QStringLiteral("陈老师"), 0)),
                     &status),
              QStringList{QStringLiteral("590002")});
    EXPECT_EQ(status, QStringLiteral("200"));
    const QStringList first =
        rowsOf(ask(b, QStringLiteral("s2"), search(QStringLiteral("s2"), QStringLiteral("刘"), 0)),
               &status);
    // The start index counts rows, not pages: 10 skips the ten rows of the first page.
    const QStringList second =
        rowsOf(ask(b, QStringLiteral("s3"), search(QStringLiteral("s3"), QStringLiteral("刘"), 10)),
               &status);
    EXPECT_EQ(first.size(), 10);
    EXPECT_FALSE(second.isEmpty());
    for (const QString& id : second)
        EXPECT_FALSE(first.contains(id)) << "the second page goes on from the first";
    // A search without a match is still answered with an item, whose own status is 404 instead of
    // 200 and which has no rows.
    EXPECT_TRUE(
        rowsOf(ask(b, QStringLiteral("s4"), search(QStringLiteral("s4"), QStringLiteral("zzz"), 0)),
               &status)
            .isEmpty());
    EXPECT_EQ(status, QStringLiteral("404"));
}

} // namespace
