/*
 * Feeds StanzaRedactor stanzas and plain texts that contain passwords, tokens, SMS codes, keys and
 * mobile numbers, and checks that none of them survives into the output. The stanza test is driven
 * by a table: a row lists the values that must vanish and the values that must stay readable, so
 * masking too much fails just as masking too little does. It also compares the element before and
 * after, because formatting must work on the side and leave the element alone. Further tests cover
 * stanzas with nothing to hide, a null element, and key=value pairs inside addresses and error
 * messages.
 */
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Platform/XMLElement.h"

#include <QtCore/QStringList>
#include <gtest/gtest.h>

TEST(StanzaRedactorTest, SecretsNeverReachTheFormattedText)
{
    struct Case
    {
        const char* name;
        const char* xml;
        // Looked for as substrings of the whole output, so a value chosen here must not also occur
        // in a tag, a column name or a kept value of the same row.
        QStringList secrets;
        // Compared with the formatted text and not with the input, which is why the refused token
        // row expects type="error" in double quotes although its XML uses single ones.
        QStringList kept;
    };
    // In tables the header decides by position which cell of a row is hidden: with "account,
    // password ,vc,nick" the second and third cells go, while the account and Alice stay. Padding
    // and upper case in a header must not defeat the match. The people search is decided by the
    // value: under the same name column %13912345678% is masked, but a name followed by 2024 is
    // kept.
    const QList<Case> cases{
        {"registration table: password and SMS code columns",
         "<iq type='set' to='sec.q' id='r1'><query><item><table><h>account, password ,vc,nick</h>"
         "<r>13800000001,p@ss-Word1,834921,Alice</r></table></item></query></iq>",
         {"p@ss-Word1", "834921"},
         {"13800000001", "Alice", "r1", "sec.q"}},
        {"phone-book style rows straight in the item, upper-case column",
         "<iq type='set'><item><h>NewPassword,name</h><r>n3w-Secret,Bob</r><r>other-Secret,Eve</r>"
         "</item></iq>",
         {"n3w-Secret", "other-Secret"},
         {"Bob", "Eve"}},
        {"organisation call key",
         "<iq type='result' id='o1'><query><item><table><h>org-id,name,call-orgpwd</h>"
         "<r>7,Acme,CK-secret</r><r>8,Beta,CK-two</r></table></item></query></iq>",
         {"CK-secret", "CK-two"},
         {"Acme", "Beta"}},
        {"login parameters",
         "<params><tel>13800000002</tel><pwd>hunter2</pwd><res>mac</res></params>",
         {"hunter2"},
         {"13800000002", "mac"}},
        {"token result in the clear",
         "<token-result type='result'><token>TK-123</token><sequence-id>SEQ-9</sequence-id>"
         "<jid>200001@q/mac</jid></token-result>",
         {"TK-123", "SEQ-9"},
         {"token-result"}},
        {"t-auth: sequence id and sign",
         "<t-auth><device-token>DEV-1</device-token><jid>200001@q/mac</jid>"
         "<sequence-id>SEQ-7</sequence-id><sign>0f1e2d3c4b5a69788796a5b4c3d2e1f0</sign></t-auth>",
         {"SEQ-7", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"},
         {"DEV-1", "200001@q/mac"}},
        {"refused token request: the code stays",
         "<token-result type='error'><error code='0210103'/></token-result>",
         {},
         {"0210103", "type=\"error\""}},
        {"encrypted token result",
         "<token-result>VE9LRU4tQ0lQSEVSLVRFWFQ=</token-result>",
         {"VE9LRU4tQ0lQSEVSLVRFWFQ="},
         {"token-result"}},
        {"encrypted login packets",
         "<token-response>QUJDREVGR0g=</token-response>",
         {"QUJDREVGR0g="},
         {}},
        {"a member searched by mobile number, and the numbers of profile rows",
         "<iq type='get' id='m1' to='group.q'><operate oper='get-member-mobile'><item><table>"
         "<h>mobile</h><r>13912345678</r></table></item><item><table><h>profile-id,name, mobile"
         "</h><r>300003,Dan,13987654321</r></table></item></operate></iq>",
         {"13912345678", "13987654321"},
         {"get-member-mobile", "300003", "Dan", "m1"}},
        {"a people search by number, and one by name",
         "<iq type='get' id='p1' to='group.q'><operate oper='search-profile'><item>"
         "<table desc='org.info'><h>name, start-index ,page-size</h><r>%13912345678%,0,10</r>"
         "</table></item><item><table><h>name,start-index</h><r>%王小明 2024%,10</r></table>"
         "</item></operate></iq>",
         {"13912345678"},
         {"search-profile", "王小明 2024", ",0,10", "p1"}},
        {"secrets in attributes and SMS code elements",
         "<iq type='set' id='s1'><query password='attr-secret' token='attr-tok' user='carol'>"
         "<vc>112233</vc><verificationcode>445566</verificationcode>"
         "<upload-token>UP-1</upload-token><callkey>CALL-1</callkey></query></iq>",
         {"attr-secret", "attr-tok", "112233", "445566", "UP-1", "CALL-1"},
         {"carol", "s1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XMLElementPtr element = XMLElement::parse(QString::fromUtf8(c.xml));
        // A failed ASSERT leaves the whole test, so the rows after a broken literal are not run.
        ASSERT_TRUE(element);
        // Taken before formatting, so that masking done in place would show up in the comparison
        // at the end of the loop.
        const QString before = element->compactXMLString();
        const QString text = StanzaRedactor::format(element);
        for (const QString& secret : c.secrets)
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
        for (const QString& value : c.kept)
            EXPECT_TRUE(text.contains(value)) << text.toStdString();
        // The mask proves that a value was replaced and not that its element was simply dropped.
        // The refused token row has nothing to hide, so it is left out.
        if (!c.secrets.isEmpty()) {
            EXPECT_TRUE(text.contains(QStringLiteral("***")));
        }
        // The element itself goes on to be sent or handled unchanged.
        EXPECT_EQ(element->compactXMLString(), before);
    }
}

TEST(StanzaRedactorTest, StanzasWithoutSecretsAreFormattedAsTheyAre)
{
    const XMLElementPtr presence = XMLElement::parse(
        QStringLiteral("<presence><show>chat</show><status>在线</status></presence>"));
    ASSERT_TRUE(presence);
    // Full equality: without secrets the formatter adds or reorders nothing.
    EXPECT_EQ(StanzaRedactor::format(presence), presence->compactXMLString());
    EXPECT_EQ(StanzaRedactor::format(nullptr), QStringLiteral("(none)"));
}

TEST(StanzaRedactorTest, SecretQueryValuesAreMaskedInAddressesAndErrorTexts)
{
    const struct
    {
        const char* text;
        // Compared as a whole text. A key must match completely but in any letter case: TOKEN and
        // upload-token are masked, mytoken is not. A value runs up to the next & or space, so
        // "pwd=secret - server" becomes "pwd=*** - server", and "token= empty" has no value to
        // mask.
        const char* expected;
    } cases[] = {
        {"http://h:8080/upload?token=abc123&&fileName=log.zip",
         "http://h:8080/upload?token=***&&fileName=log.zip"},
        {"Error transferring http://h/u?a=1&TOKEN=x%20y&pwd=secret - server replied: Bad",
         "Error transferring http://h/u?a=1&TOKEN=***&pwd=*** - server replied: Bad"},
        {"http://h/u?mytoken=keep&upload-token=zz", "http://h/u?mytoken=keep&upload-token=***"},
        {"no secrets here: size=3", "no secrets here: size=3"},
        {"token= empty", "token= empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StanzaRedactor::redactText(QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.expected))
            << c.text;
}
