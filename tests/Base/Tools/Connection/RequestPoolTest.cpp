// ctest-label: unit
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/ManualTickSource.h"
#include "Base/Tools/Connection/StanzaCache.h"
#include "Platform/XMLElement.h"

#include <QtCore/QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

struct Outcome
{
    int calls = 0;
    bool ok = false;
    XmppRequestPtr request;
};

XmppRequestPtr makeRequest(const QString& tag, const QString& type, Outcome& outcome)
{
    return XmppRequest::create(tag, type, [&outcome](const XmppRequestPtr& request, bool ok) {
        ++outcome.calls;
        outcome.ok = ok;
        outcome.request = request;
    });
}

class RequestPoolTest : public ::testing::Test
{
protected:
    ManualTicks ticks;
    RequestPool pool;
};

} // namespace

TEST_F(RequestPoolTest, TwentiethTickFailsWithoutAnswerAndNineteenthDoesNot)
{
    Outcome outcome;
    pool.add(makeRequest(QStringLiteral("a"), QStringLiteral("get"), outcome));
    ticks.fire(19);
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(pool.size(), 1);
    ticks.fire();
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.request->myIQ);
    EXPECT_EQ(pool.size(), 0);
    // Nothing left that can time out: the shared tick stops.
    EXPECT_EQ(pool.timersAlive(), 0);
    ticks.fire(5);
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(RequestPoolTest, EachRequestTimesOutTwentySecondsAfterItsOwnStartUnderOneTimer)
{
    // A request made while another keeps the timer running, at several points of that one's second.
    for (const qint64 offset : {qint64(1), qint64(370), qint64(999), qint64(1000), qint64(4321)}) {
        SCOPED_TRACE(offset);
        Outcome carrier, late;
        pool.add(makeRequest(QStringLiteral("carrier"), QStringLiteral("get"), carrier));
        ticks.advance(offset);
        const qint64 start = ticks.nowMs();
        pool.add(makeRequest(QStringLiteral("late"), QStringLiteral("get"), late));
        EXPECT_EQ(pool.timersAlive(), 1);
        ticks.advance(19999);
        EXPECT_EQ(carrier.calls, 1);
        EXPECT_EQ(late.calls, 0);
        EXPECT_EQ(late.request, nullptr);
        ASSERT_TRUE(pool.request(QStringLiteral("late")));
        EXPECT_EQ(pool.request(QStringLiteral("late"))->tickCount, 19);
        ticks.advance(1);
        ASSERT_EQ(late.calls, 1);
        EXPECT_FALSE(late.ok);
        EXPECT_EQ(ticks.nowMs() - start, 20000);
        EXPECT_EQ(pool.timersAlive(), 0);
    }
}

TEST_F(RequestPoolTest, ARequestMadeInsideATickCountsFromThen)
{
    Outcome retried;
    qint64 retriedAt = 0;
    Outcome first;
    pool.add(XmppRequest::create(
        QStringLiteral("a"), QStringLiteral("get"), [&](const XmppRequestPtr&, bool) {
            ++first.calls;
            retriedAt = ticks.nowMs();
            pool.add(makeRequest(QStringLiteral("b"), QStringLiteral("get"), retried));
        }));
    ticks.advance(20000);
    ASSERT_EQ(first.calls, 1);
    ticks.advance(19999);
    EXPECT_EQ(retried.calls, 0);
    ticks.advance(1);
    EXPECT_EQ(retried.calls, 1);
    EXPECT_EQ(ticks.nowMs() - retriedAt, 20000);
}

TEST_F(RequestPoolTest, AWakeThatComesLateStillCountsEverySecond)
{
    Outcome outcome;
    pool.add(makeRequest(QStringLiteral("a"), QStringLiteral("get"), outcome));
    // The main queue was busy for 5.5 s: the wake that follows gives the five ticks due.
    ticks.stall(5500);
    ticks.advance(0);
    EXPECT_EQ(pool.request(QStringLiteral("a"))->tickCount, 5);
    ticks.advance(14499);
    EXPECT_EQ(outcome.calls, 0);
    ticks.advance(1);
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(RequestPoolTest, ResultsAndCompositeRequestsNeverTimeOut)
{
    Outcome result, composite;
    pool.add(makeRequest(QStringLiteral("r"), QStringLiteral("result"), result));
    pool.add(makeRequest(QStringLiteral("c"), QString(), composite));
    EXPECT_EQ(pool.timersAlive(), 0);
    Outcome timed;
    pool.add(makeRequest(QStringLiteral("t"), QStringLiteral("set"), timed));
    ticks.fire(40);
    EXPECT_EQ(timed.calls, 1);
    EXPECT_EQ(result.calls, 0);
    EXPECT_EQ(composite.calls, 0);
    pool.request(QStringLiteral("c"))->requestFinished();
    EXPECT_EQ(composite.calls, 1);
    EXPECT_TRUE(composite.ok);
    EXPECT_FALSE(pool.request(QStringLiteral("c")));
}

TEST_F(RequestPoolTest, AnswersInRandomOrderCompleteEachOnceUnderOneTick)
{
    constexpr int Count = 200;
    std::vector<Outcome> outcomes(Count);
    QStringList tags;
    for (int i = 0; i < Count; ++i) {
        tags.append(QStringLiteral("id%1").arg(i));
        pool.add(makeRequest(tags.last(), QStringLiteral("get"), outcomes[i]));
    }
    EXPECT_EQ(pool.timersAlive(), 1);
    ticks.fire(10);
    std::mt19937 random(7);
    std::shuffle(tags.begin(), tags.end(), random);
    for (const QString& tag : std::as_const(tags)) {
        const XmppRequestPtr request = pool.request(tag);
        ASSERT_TRUE(request);
        request->requestFinished();
        // A second answer to the same id finds nothing.
        EXPECT_FALSE(pool.request(tag));
    }
    ticks.fire(20);
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.ok);
    }
    EXPECT_EQ(pool.timersAlive(), 0);
}

TEST_F(RequestPoolTest, SameTagDisplacesAndFailsTheEarlierRequest)
{
    Outcome first, second;
    pool.add(makeRequest(QStringLiteral("same"), QStringLiteral("get"), first));
    pool.add(makeRequest(QStringLiteral("same"), QStringLiteral("get"), second));
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(second.calls, 0);
    ASSERT_EQ(pool.size(), 1);
    pool.request(QStringLiteral("same"))->requestFinished();
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(first.calls, 1);
}

TEST_F(RequestPoolTest, ClearDropsWithoutHandlersAndNoTimeOutFollows)
{
    Outcome dropped;
    pool.add(makeRequest(QStringLiteral("x"), QStringLiteral("get"), dropped));
    pool.clear();
    ticks.fire(25);
    EXPECT_EQ(dropped.calls, 0);
    EXPECT_EQ(pool.timersAlive(), 0);
    // The same happens when the pool's table is emptied directly, as the logout does.
    pool.add(makeRequest(QStringLiteral("y"), QStringLiteral("get"), dropped));
    pool.requests().clear();
    ticks.fire(25);
    EXPECT_EQ(dropped.calls, 0);
    EXPECT_EQ(pool.timersAlive(), 0);
}

TEST_F(RequestPoolTest, FailAllReachesEveryHandlerOnce)
{
    Outcome a, b;
    pool.add(makeRequest(QStringLiteral("a"), QStringLiteral("get"), a));
    pool.add(makeRequest(QStringLiteral("b"), QString(), b));
    pool.failAll();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_FALSE(a.ok || b.ok);
    EXPECT_EQ(pool.size(), 0);
}

TEST_F(RequestPoolTest, HandlerThatSendsAgainUnderTheSameTagKeepsTheNewRequest)
{
    Outcome retried;
    Outcome first;
    auto request = XmppRequest::create(
        QStringLiteral("t"), QStringLiteral("get"), [&](const XmppRequestPtr&, bool) {
            ++first.calls;
            pool.add(makeRequest(QStringLiteral("t"), QStringLiteral("get"), retried));
        });
    pool.add(request);
    ticks.fire(20);
    EXPECT_EQ(first.calls, 1);
    ASSERT_TRUE(pool.request(QStringLiteral("t")));
    EXPECT_EQ(pool.timersAlive(), 1);
    ticks.fire(20);
    EXPECT_EQ(retried.calls, 1);
}

TEST(RequestPoolAddressTest, OnlyTheAddressAskedAnswers)
{
    const QString own = QStringLiteral("200001@q");
    struct Case
    {
        const char* from;
        const char* to;
        bool accepted;
    } cases[] = {
        {"group.q", "group.q", true},
        {"GROUP.q", "group.q", true},
        {"conference.q", "group.q", false},
        {"200002@q", "group.q", false},
        {"", "group.q", false},
        {"", "", true},
        {"q", "", true},
        {"200001@q", "", true},
        {"200002@q", "", false},
        {"group.q", "", false},
        {"", "200001@q", true},
        {"200002@q/mac", "200002@q/mac", true},
        {"200002@q/pc_win", "200002@q/mac", false},
        {"200002@q", "200002@q/mac", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RequestPool::isAnswerFrom(QString::fromUtf8(c.from), QString::fromUtf8(c.to), own,
                                            QStringLiteral("q")),
                  c.accepted)
            << c.from << " answering a request to " << c.to;
    }
}

TEST(StanzaCacheTest, KeepsWriteOrderAcrossRemovals)
{
    StanzaCache cache;
    QList<XMLElementPtr> elements;
    for (int i = 0; i < 5; ++i) {
        elements.append(XMLElement::create(QStringLiteral("iq")));
        cache.append(elements.last());
    }
    cache.append(elements.first());
    cache.remove(elements.at(1));
    cache.remove(elements.at(3));
    cache.remove(XMLElement::create(QStringLiteral("iq")));
    EXPECT_EQ(cache.elements(), (QList<XMLElementPtr>{elements[0], elements[2], elements[4]}));
    cache.clear();
    EXPECT_TRUE(cache.isEmpty());
}

TEST(StanzaCacheTest, ANewConnectionTakesOnlyWhatTheStandingOneDidNotCarry)
{
    StanzaCache cache;
    const XMLElementPtr offline = XMLElement::create(QStringLiteral("iq"));
    const XMLElementPtr carried = XMLElement::create(QStringLiteral("iq"));
    cache.append(offline, false);
    cache.append(carried, true);
    EXPECT_EQ(cache.takeUnwritten(), QList<XMLElementPtr>{offline});
    EXPECT_EQ(cache.elements(), QList<XMLElementPtr>{carried});
    EXPECT_TRUE(cache.takeUnwritten().isEmpty());
    // Once that connection ends, the stanza it carried is written again on the next.
    cache.connectionLost();
    EXPECT_EQ(cache.takeUnwritten(), QList<XMLElementPtr>{carried});
    EXPECT_TRUE(cache.isEmpty());
    cache.remove(carried);
    EXPECT_TRUE(cache.isEmpty());
}
