/*
 * Pins the exact texts that TokenLoginPackets writes and the values it reads during a token login,
 * using literals only and no connection. The steps build on one another: the challenge names the
 * parameters that the response must contain, the result is either a refusal or a grant, and the
 * token from the grant signs the t-auth body. The parsers return optionals, and much of the
 * checking is about when these must be empty and when they must hold an empty string.
 */
#include "Base/Tools/Connection/TokenLoginPackets.h"
#include "Platform/XMLElement.h"

#include <gtest/gtest.h>

namespace {

XMLElementPtr xml(const char* text)
{
    return XMLElement::parse(QString::fromUtf8(text));
}

} // namespace

TEST(TokenLoginPacketsTest, TokenGetAndResponseTexts)
{
    // Compared byte for byte, so the order of the elements and the absence of whitespace between
    // them are fixed as well.
    EXPECT_EQ(TokenLoginPackets::tokenGet(QStringLiteral("MIGfMA0=")),
              QByteArray("<token-get><c-pkey>MIGfMA0=</c-pkey><t-type>1</t-type></token-get>"));
    EXPECT_EQ(TokenLoginPackets::tokenResponse(QStringLiteral("QUJD")),
              QByteArray("<token-response>QUJD</token-response>"));

    struct Case
    {
        QStringList needParams;
        const char* plain;
    };
    // The requested names drive the output one by one: their order is kept, tel asked twice is
    // written twice, the unknown nick is skipped, and an empty list still yields an empty params
    // element. The password p<&'"> holds the five characters XML reserves, so each of them has to
    // come out escaped.
    const QList<Case> cases{
        {{"pwd", "tel"},
         "<t-type>1</t-type><params><pwd>p&lt;&amp;&apos;&quot;&gt;</pwd>"
         "<tel>138</tel></params>"},
        {{"tel", "nick", "res"}, "<t-type>1</t-type><params><tel>138</tel><res>mac</res></params>"},
        {{"tel", "tel"}, "<t-type>1</t-type><params><tel>138</tel><tel>138</tel></params>"},
        {{}, "<t-type>1</t-type><params></params>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needParams.join(',').toStdString());
        EXPECT_EQ(TokenLoginPackets::tokenResponsePlain(c.needParams, 1, QStringLiteral("138"),
                                                        QStringLiteral("p<&'\">"),
                                                        QStringLiteral("mac")),
                  QString::fromUtf8(c.plain));
    }
}

TEST(TokenLoginPacketsTest, ChallengeIsReadByChildName)
{
    // The values are padded on purpose: " tel " must come back as "tel", and the line breaks
    // around the key must be trimmed. The children are found by name, not by position.
    const auto challenge = TokenLoginPackets::parseChallenge(
        xml("<token-challenge><need-params>pwd, tel ,res</need-params><t-type>2</t-type>"
            "<s-pkey>\n MIGfMA0GCSqG \n</s-pkey></token-challenge>"));
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->serverKey, QStringLiteral("MIGfMA0GCSqG"));
    EXPECT_EQ(challenge->tokenType, 2);
    EXPECT_EQ(challenge->needParams, (QStringList{"pwd", "tel", "res"}));
    // A different root element gives no challenge, and neither does a null element.
    EXPECT_FALSE(TokenLoginPackets::parseChallenge(xml("<token-result/>")));
    EXPECT_FALSE(TokenLoginPackets::parseChallenge(nullptr));
}

TEST(TokenLoginPacketsTest, EveryErrorResultIsARefusal)
{
    struct Case
    {
        const char* xml;
        // Has three outcomes: nullopt means no refusal, an empty string means a refusal that
        // carries no code, and otherwise it is the code. Merging the first two would let an error
        // result without an error child pass as a success.
        std::optional<QString> code;
    };
    const QList<Case> cases{
        {"<token-result type='error'><error code='0210103'/></token-result>", "0210103"},
        {"<token-result type='error'><error code='0210101'/></token-result>", "0210101"},
        // Codes the client does not know end the login all the same.
        {"<token-result type='error'><error code='0299999'/></token-result>", "0299999"},
        {"<token-result type='error'/>", QString()},
        {"<token-result type='result'>QUJD</token-result>", std::nullopt},
        {"<token-result>QUJD</token-result>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(TokenLoginPackets::refusalCode(xml(c.xml)), c.code);
    }
    // Being known is a separate question from being a refusal: 0299999 ends the login in the table
    // above, yet is not a known code.
    EXPECT_TRUE(TokenLoginPackets::isKnownRefusalCode(QStringLiteral("0210104")));
    EXPECT_FALSE(TokenLoginPackets::isKnownRefusalCode(QStringLiteral("0299999")));
}

TEST(TokenLoginPacketsTest, GrantNeedsAllThreeValues)
{
    // The decrypted grant is a run of sibling elements without a common root, so it is not a
    // complete XML document by itself.
    const auto grant = TokenLoginPackets::parseGrant(
        QStringLiteral("<token>T1</token><sequence-id>S1</sequence-id><jid>200001@q/mac</jid>"));
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->token, QStringLiteral("T1"));
    EXPECT_EQ(grant->sequenceId, QStringLiteral("S1"));
    EXPECT_EQ(grant->jid, QStringLiteral("200001@q/mac"));

    // The rows cover an empty value, one of blanks only, an absent jid, a tag that is cut off,
    // text without markup and no text at all. Each must give no grant, never a partly filled one.
    for (const char* plain : {
             "<token></token><sequence-id>S1</sequence-id><jid>200001@q/mac</jid>",
             "<token>T1</token><sequence-id> </sequence-id><jid>200001@q/mac</jid>",
             "<token>T1</token><sequence-id>S1</sequence-id>",
             "<token>T1</token><sequence-id>S1",
             "garbage",
             "",
         }) {
        SCOPED_TRACE(plain);
        EXPECT_FALSE(TokenLoginPackets::parseGrant(QString::fromUtf8(plain)));
    }
}

TEST(TokenLoginPacketsTest, TAuthIsSignedOverBodyAndToken)
{
    const QString body =
        TokenLoginPackets::authBody(QStringLiteral("DEV"), QStringLiteral("200001@q/mac"),
                                    QStringLiteral("S1"), QStringLiteral("1.2.1"));
    EXPECT_EQ(body, QStringLiteral("<device-token>DEV</device-token><jid>200001@q/mac</jid>"
                                   "<sequence-id>S1</sequence-id><version-info><version>1.2.1"
                                   "</version><channel-id>appStore</channel-id></version-info>"));
    const QString sign = TokenLoginPackets::authSign(body, QStringLiteral("T1"));
    // Belongs to exactly this body and this token. A change to the body's text, such as another
    // version or element order, needs a new expected value.
    EXPECT_EQ(sign, QStringLiteral("3aabbf0d2d18fec7d69986f0ca71745f"));
    const QByteArray packet = TokenLoginPackets::tAuth(body, sign);
    // The body must be embedded unchanged, since the sign was computed over that very text, and
    // the sign follows it as the last child.
    EXPECT_EQ(packet, "<t-auth>" + body.toUtf8() + "<sign>" + sign.toUtf8() + "</sign></t-auth>");
    // The token itself never travels.
    EXPECT_FALSE(packet.contains("T1"));
}

TEST(TokenLoginPacketsTest, TAuthAnswer)
{
    EXPECT_EQ(TokenLoginPackets::authAnswerSequence(
                  xml("<t-auth-result><sequence-id> S2 </sequence-id></t-auth-result>")),
              QStringLiteral("S2"));
    // An answer without a sequence id is still a success, so the optional is set and holds an
    // empty string.
    EXPECT_EQ(TokenLoginPackets::authAnswerSequence(xml("<t-auth-result/>")), QString());
    // An error child outweighs a sequence id that stands beside it: the result is nullopt, not S2.
    EXPECT_FALSE(TokenLoginPackets::authAnswerSequence(
        xml("<t-auth-result><error reason='bad-sign'/><sequence-id>S2</sequence-id>"
            "</t-auth-result>")));
    EXPECT_FALSE(TokenLoginPackets::authAnswerSequence(nullptr));
}
