// ctest-label: ui
#include "OrgManager/Controller/OrgMembershipPackets.h"
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Platform/XMLElement.h"

#include <gtest/gtest.h>

using Join = OrgMembershipRequests::JoinOutcome;
using Quit = OrgMembershipRequests::QuitOutcome;

namespace {

// Uses a non-fatal check because a function that returns a value cannot use the fatal ones. On bad
// XML the test is marked as failed and the null element is still returned.
XMLElementPtr parsed(const QString& text)
{
    XMLElementPtr element = XMLElement::parse(text);
    EXPECT_TRUE(element) << text.toStdString();
    return element;
}

// Follows the path iq, operate, item, table, which the join and quit requests share. It checks no
// step, so it is meant for stanzas that hold the whole path.
XMLElementPtr tableOf(const XMLElementPtr& iq)
{
    return iq->elementForName(QStringLiteral("operate"))
        ->elementForName(QStringLiteral("item"))
        ->elementForName(QStringLiteral("table"));
}

// The table is a header "h" and a row "r", both comma-separated and matched by position. The
// header is compared literally, including the single space after its first comma. The profile id
// fills two columns, profile-id and user-name, hence 100002 twice in the row.
TEST(OrgMembershipPacketsTest, TheJoinRequestCarriesTheProfileTwiceAndTheCode)
{
    const QString text = OrgMembershipPackets::joinByCode(
        QStringLiteral("100002@q/pc"), QStringLiteral("group.q"), QStringLiteral("r1"),
        QStringLiteral("100002"), QStringLiteral("9002"), QStringLiteral("135790"));
    // Compared as raw text before parsing, since a parser would hide the quoting, the attribute
    // order and the spaces around the equals sign after "to".
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "<iq type='set' from='100002@q/pc' to = 'group.q' id='r1'><operate xmlns='jabber:iq:group' "
        "app='org' oper='add-member-join' ser='add-member-key' user='100002'>")));
    const XMLElementPtr iq = parsed(text);
    const XMLElementPtr table = tableOf(iq);
    EXPECT_EQ(table->elementForName(QStringLiteral("h"))->stringValue(),
              QStringLiteral("org-id, profile-id,user-name,key-code"));
    EXPECT_EQ(table->elementForName(QStringLiteral("r"))->stringValue(),
              QStringLiteral("9002,100002,100002,135790"));
    // The code is a credential: the logged form of the stanza masks it.
    EXPECT_FALSE(StanzaRedactor::format(iq).contains(QStringLiteral("135790")));
}

// Feeds in characters that mean something to XML or to the comma-separated row. After parsing, the
// attributes must read back unchanged.
TEST(OrgMembershipPacketsTest, ValuesAreEscapedAndCannotShiftAColumn)
{
    const XMLElementPtr join = parsed(OrgMembershipPackets::joinByCode(
        QStringLiteral("a'b@q"), QStringLiteral("group.q"), QStringLiteral("r<1>"),
        QStringLiteral("p&1"), QStringLiteral("90,02"), QStringLiteral("1'2")));
    EXPECT_EQ(join->attribute(QStringLiteral("from")), QStringLiteral("a'b@q"));
    EXPECT_EQ(join->attribute(QStringLiteral("id")), QStringLiteral("r<1>"));
    // The organisation id "90,02" holds a comma. Written as it is, it would split the row into
    // five parts and move the code one column along; the row must still have its four.
    EXPECT_EQ(tableOf(join)->elementForName(QStringLiteral("r"))->stringValue().split(u',').size(),
              4);
    const XMLElementPtr quit = parsed(OrgMembershipPackets::quit(
        QStringLiteral("me@q/pc"), QStringLiteral("group.q"), QStringLiteral("r2"),
        QStringLiteral("p'1"), QStringLiteral("m<&>1")));
    const XMLElementPtr op = quit->elementForName(QStringLiteral("operate"));
    EXPECT_EQ(op->attribute(QStringLiteral("oper")), QStringLiteral("remove-member-join"));
    EXPECT_EQ(op->attribute(QStringLiteral("ser")), QStringLiteral("remove-member-no-v"));
    EXPECT_EQ(op->attribute(QStringLiteral("user")), QStringLiteral("p'1"));
    EXPECT_EQ(tableOf(quit)->elementForName(QStringLiteral("h"))->stringValue(),
              QStringLiteral("member-id"));
    // A quit has a single column, the member id, and its markup characters must come back intact
    // after parsing.
    EXPECT_EQ(tableOf(quit)->elementForName(QStringLiteral("r"))->stringValue(),
              QStringLiteral("m<&>1"));
}

// The outcome depends on more than the status. A result with status 200 is a join only with item
// code 0; with 0070726 it reports the limit. A wrong code can arrive in two forms, as a result
// with status 404 or as an error with code 0070716. An error code without a meaning of its own,
// and no answer at all, both read as Failed.
TEST(OrgMembershipPacketsTest, JoinAnswers)
{
    const struct
    {
        const char* answer;
        // The success flag handed to the reader beside the stanza. It is true for a result even
        // when that result reports a refusal, so the reader cannot rely on it alone.
        bool ok;
        Join outcome;
    } cases[] = {
        {"<iq type='result'><operate xmlns='jabber:iq:group' status='200'><item code='0'/>"
         "</operate></iq>",
         true, Join::Joined},
        {"<iq type='result'><operate xmlns='jabber:iq:group' status='200'><item "
         "code='0070726'/></operate></iq>",
         true, Join::Limit},
        {"<iq type='result'><operate xmlns='jabber:iq:group' status='404'/></iq>", true,
         Join::WrongCode},
        {"<iq type='error'><error code='0070716' status='403'/></iq>", false, Join::WrongCode},
        {"<iq type='error'><error code='0070001' status='500'/></iq>", false, Join::Failed},
        {nullptr, false, Join::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "no answer");
        // A null text stands for a request that was never answered and is passed on as a null
        // element, which the reader has to accept.
        const XMLElementPtr answer =
            c.answer ? parsed(QString::fromUtf8(c.answer)) : XMLElementPtr();
        EXPECT_EQ(OrgMembershipPackets::readJoinAnswer(answer, c.ok), c.outcome);
    }
}

// Unlike a join, a quit tells silence from refusal: no answer gives NoAnswer, while an error with
// an unlisted code such as 0070704 gives Refused. The two special refusals are recognised by code,
// and arrive here with different statuses, 500 and 403.
TEST(OrgMembershipPacketsTest, QuitAnswers)
{
    const struct
    {
        const char* answer;
        bool ok;
        Quit outcome;
    } cases[] = {
        {"<iq type='result'><operate xmlns='jabber:iq:group' status='200'/></iq>", true,
         Quit::Quit},
        {"<iq type='error'><error code='0070703' status='500'/></iq>", false, Quit::SuperAdmin},
        {"<iq type='error'><error code='0070705' status='403'/></iq>", false, Quit::AdminInReview},
        {"<iq type='error'><error code='0070704' status='404'/></iq>", false, Quit::Refused},
        {nullptr, false, Quit::NoAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "no answer");
        const XMLElementPtr answer =
            c.answer ? parsed(QString::fromUtf8(c.answer)) : XMLElementPtr();
        EXPECT_EQ(OrgMembershipPackets::readQuitAnswer(answer, c.ok), c.outcome);
    }
}

} // namespace
