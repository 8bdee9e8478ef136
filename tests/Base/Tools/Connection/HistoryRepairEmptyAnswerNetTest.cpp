// ctest-label: net
// ctest-timeout: 240
#include "Base/Tools/Connection/HistoryRepairFixture.h"

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

constexpr int kFromB = 300;
constexpr int kInGroup = 200;

// What a history service that is not serving its archive yet answers to every request.
struct Answer
{
    const char* name;
    QString payload;
};

void PrintTo(const Answer& a, std::ostream* os)
{
    *os << a.name;
}

// A message of another conversation, numbered inside the holes, without a body the store keeps.
QString anotherConversationsMessage()
{
    const QString stanza = QStringLiteral(
        "<message type=\"chat\" id=\"other-150\" from=\"200009@q/pc_win\" to=\"200001@q\"><x "
        "xmlns=\"jabber:x:data\" type=\"result\"><field var=\"sequence\"><value>150</value>"
        "</field><field var=\"date\"><value>20260101120000</value></field><field "
        "var=\"status\"><value>0</value></field></x></message>");
    return QStringLiteral("<query xmlns='history.vane'><item jid='200009@q'>") +
           stanza.toHtmlEscaped() + QStringLiteral("</item></query>");
}

class HistoryRepairEmptyAnswerNetTest : public HistoryRepairFixture,
                                        public ::testing::WithParamInterface<Answer>
{
protected:
    QString seedPath() const override { return seedWithGroup(GroupOfAB); }

    WallClockAhead m_clock;
};

// A's client lost what B sent it and their group while it was away: 300 and 200 messages, of
// which the store keeps the first of each. The history service answers every request with
// nothing of the conversation asked for, however long apart the passes come, then truly: the
// holes are filled, and nothing was settled or counted meanwhile.
TEST_P(HistoryRepairEmptyAnswerNetTest, AnswersThatShowNothingSettleNothing)
{
    signInFirstTime();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(server->command(
                  QStringLiteral("route-messages %1 %2 %3").arg(PhoneA).arg(kFromB).arg(PhoneB)),
              QStringLiteral("OK %1").arg(kFromB));
    ASSERT_TRUE(server
                    ->command(QStringLiteral("route-group-messages %1 %2 %3")
                                  .arg(GroupOfAB)
                                  .arg(kInGroup)
                                  .arg(PhoneB))
                    .startsWith(QStringLiteral("OK %1").arg(kInGroup)));
    ASSERT_TRUE(waitUntil(
        [&] {
            return storedOf(JidB) == kFromB && storedOf(GroupOfAB) == kInGroup &&
                   listedUpToNewest(JidB) && listedUpToNewest(GroupOfAB);
        },
        60000));
    HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
    repairer.reset();
    DevServerClientGuard::endTestSession();
    for (const QString& peer : {JidB, GroupOfAB})
        ASSERT_TRUE(exec(QStringLiteral("DELETE FROM msg_center WHERE (_fromUser = '%1' OR "
                                        "_toUser = '%1') AND _msgID > 1")
                             .arg(peer)));
    ASSERT_EQ(
        server->command(QStringLiteral("iq-answer history.q history.vane ") + GetParam().payload),
        QStringLiteral("OK"));

    quint64 passes = repairer.passesFinished();
    signIn();
    if (HasFatalFailure())
        return;
    for (int pass = 0; pass <= HistoryRepairer::kPassesToSettle; ++pass) {
        ASSERT_TRUE(waitUntil([&] { return repairer.passesFinished() > passes; }, 30000))
            << "no pass " << pass << " came; settled " << settled(JidB).size() << " characters of "
            << JidB.toStdString() << "'s numbers";
        passes = repairer.passesFinished();
        m_clock.advance(HistoryRepairer::kSettleIntervalSeconds + 1);
    }
    for (const QString& peer : {JidB, GroupOfAB}) {
        EXPECT_EQ(settled(peer), QString()) << peer.toStdString();
        EXPECT_EQ(counted(peer), QString()) << peer.toStdString();
    }
    EXPECT_FALSE(repairer.isIdle());

    ASSERT_EQ(server->command(QStringLiteral("iq-clear")), QStringLiteral("OK"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return storedOf(JidB) == kFromB && storedOf(GroupOfAB) == kInGroup && repairer.isIdle();
        },
        90000))
        << "stored " << storedOf(JidB) << " of " << kFromB << " and " << storedOf(GroupOfAB)
        << " of " << kInGroup;
    for (const QString& peer : {JidB, GroupOfAB}) {
        EXPECT_EQ(settled(peer), QString()) << peer.toStdString();
        EXPECT_EQ(counted(peer), QString()) << peer.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HistoryRepairEmptyAnswerNetTest,
    ::testing::Values(Answer{"empty", QStringLiteral("<query xmlns='history.vane'/>")},
                      Answer{"anotherConversation", anotherConversationsMessage()}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

} // namespace
