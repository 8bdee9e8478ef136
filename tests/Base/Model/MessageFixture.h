/*
 * Signs in a known user before each test and clears him afterwards, and supplies stanzas for the
 * message tests to parse. The user and the account folder live in the shared AppCenter, where the
 * code under test finds them without being handed them. withForm() writes a stanza as text and
 * xml() turns such text into elements.
 */
#pragma once

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Platform/XMLElement.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <gtest/gtest.h>
#include <ostream>

// gtest finds this overload by argument lookup, so failed comparisons print readable text, and the
// quotes make an empty string visible.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The signed-in user "P-me" (JID "me@q") with an account folder of its own.
class MessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto me = std::make_shared<AppUser>();
        // Profile id and JID differ, so a test can tell which of the two a message took.
        me->profileId = QStringLiteral("P-me");
        me->account = me->profileId;
        me->Jid = QStringLiteral("me@q");
        me->nickName = QStringLiteral("我");
        AppCenter::sharedInstance().setAppUser(me);
        m_folder = TestSupport::freshDir(QStringLiteral("account"));
        QDir().mkpath(m_folder + QStringLiteral("/ChatImages"));
        AppCenter::sharedInstance().setAccountSavePath(m_folder);
    }

    void TearDown() override
    {
        // AppCenter outlives the test, so the next one would otherwise inherit this user and
        // folder.
        AppCenter::sharedInstance().setAppUser(nullptr);
        AppCenter::sharedInstance().setAccountSavePath(QString());
    }

    static XMLElementPtr xml(const QString& text)
    {
        QString error;
        XMLElementPtr element = XMLElement::parse(text, &error);
        // ASSERT_TRUE needs a void function, so a parse failure is reported here and null still
        // reaches the caller.
        EXPECT_TRUE(element) << error.toStdString() << " in " << text.toStdString();
        return element;
    }

    // A stanza with the server's data form.
    static QString withForm(const QString& attributes, const QString& inner,
                            const QString& sequence = QStringLiteral("57"),
                            const QString& status = QStringLiteral("1"))
    {
        // Both arguments are pasted in unescaped, so callers must pass finished XML.
        return QStringLiteral("<message ") + attributes + QLatin1Char('>') + inner +
               QStringLiteral("<x xmlns=\"jabber:x:data\"><field var=\"sequence\"><value>") +
               sequence +
               QStringLiteral("</value></field><field var=\"date\"><value>2016-12-14 "
                              "15:30:12.345</value></field><field var=\"status\"><value>") +
               status + QStringLiteral("</value></field></x></message>");
    }

    QString chatImages() const { return m_folder + QStringLiteral("/ChatImages"); }

    QString m_folder;
};
