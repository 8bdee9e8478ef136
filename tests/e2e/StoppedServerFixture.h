#pragma once

// A's texts to C typed on C's open page while the server process is stopped (SIGSTOP), so that
// no copy of them comes back until it is resumed.
#include "Base/Tools/Connection/RawTerminal.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QRect>
#include <QtCore/QString>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

class StoppedServerFixture : public RealAppFixture
{
protected:
    static inline const QString kPhoneA = QStringLiteral("13900000001");
    static inline const QString kPhoneC = QStringLiteral("13900000003");
    static inline const QString kPassword = QStringLiteral("demo1234");
    static inline const QString kJidA = QStringLiteral("100001@q");
    static inline const QString kJidC = QStringLiteral("100003@q");
    static constexpr int kTexts = 3;
    // Points of the main window (960 x 640, its menu bar 23 high): the first conversation row
    // right of the 70-wide side bar, the input pane at the page's bottom and the message list
    // above it.
    static constexpr int kRowX = 70 + 125;
    static constexpr int kFirstRowY = 23 + 65 + 30;
    static constexpr int kInputX = 640;
    static constexpr int kInputY = 640 - 50;
    static inline const QRect kListArea{330, 90, 620, 395};
    static inline const QRect kFirstRow{70, 88, 250, 60};

    void TearDown() override
    {
        // A stopped server would never end.
        resumeServer();
        RealAppFixture::TearDown();
    }
    bool stopServer() { return ::kill(pid_t(m_server->processId()), SIGSTOP) == 0; }
    void resumeServer()
    {
        if (m_server && m_server->processId() > 0)
            ::kill(pid_t(m_server->processId()), SIGCONT);
    }

    // A's messages to C in the account's store that match `where`.
    static QString ownToC(const QString& what, const QString& where)
    {
        return QStringLiteral("SELECT %1 FROM msg_center WHERE _fromUser = '%2' AND _toUser = "
                              "'%3' AND %4 HAVING COUNT(*) > 0")
            .arg(what, kJidA, kJidC, where);
    }
    int stored(const QString& where) { return readStore(ownToC("COUNT(*)", where)).toInt(); }

    // C writes to A, whose main window `main` opens the conversation.
    void openConversationWithC(const QString& main)
    {
        RawTerminal c(*m_server);
        ASSERT_FALSE(c.signIn(kPhoneC, kPassword, QStringLiteral("pc_linux")).isEmpty());
        const QImage emptyRow = region(main, kFirstRow);
        c.send(chatText(kJidA, QStringLiteral("e2e-c-1"), QStringLiteral("在吗？")));
        ASSERT_TRUE(waitForChange(main, kFirstRow, emptyRow)) << "C's conversation did not show";
        m_server->command(QStringLiteral("clear-report"));
        const QImage closedPage = region(main, kListArea);
        click(main, kRowX, kFirstRowY);
        ASSERT_TRUE(m_server->waitForReportEnding(QStringLiteral("publish "),
                                                  QStringLiteral(" %1 1").arg(kJidC), 15000) &&
                    waitForChange(main, kListArea, closedPage))
            << "C's conversation did not open";
    }

    // Stops the server and sends kTexts texts from the open page, `pattern` with each one's
    // number for %1.
    void sendWhileStopped(const QString& main, const QString& pattern)
    {
        ASSERT_TRUE(stopServer());
        click(main, kInputX, kInputY);
        for (int i = 1; i <= kTexts; ++i) {
            // Typed over whatever the input holds: the input pane takes one send in 650 ms.
            ASSERT_TRUE(TestSupport::waitUntil(
                [&] {
                    key(QStringLiteral("ctrl+a"));
                    type(pattern.arg(i));
                    key(QStringLiteral("Return"));
                    return TestSupport::waitUntil([&] { return stored(QStringLiteral("1")) >= i; },
                                                  3000);
                },
                30000))
                << "text " << i << " was not sent";
        }
        ASSERT_EQ(stored(QStringLiteral("1")), kTexts);
    }
};
