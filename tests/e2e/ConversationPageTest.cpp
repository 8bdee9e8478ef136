// ctest-label: e2e
// ctest-timeout: 150
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <gtest/gtest.h>
#include <iostream>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral("demo1234");
const QString kJidA = QStringLiteral("100001@q");
// Points of the main window (960 x 640, its menu bar 23 high): the first conversation row right
// of the 70-wide side bar, and the input pane at the page's bottom.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
constexpr int kInputX = 640;
constexpr int kInputY = 640 - 50;
// The message list's part of the page.
const QRect kListArea(330, 80, 620, 300);

// A chat text as a client sends it: one text section.
QString chatText(const QString& to, const QString& id, const QString& text)
{
    auto sections = std::make_shared<XMLElement>(QStringLiteral("sections"));
    auto s = std::make_shared<XMLElement>(QStringLiteral("s"));
    s->setAttribute(QStringLiteral("type"), QStringLiteral("0"));
    s->setStringValue(text);
    sections->addChild(s);
    auto message = std::make_shared<XMLElement>(QStringLiteral("message"));
    message->setAttribute(QStringLiteral("type"), QStringLiteral("chat"));
    message->setAttribute(QStringLiteral("to"), to);
    message->setAttribute(QStringLiteral("id"), id);
    auto body = std::make_shared<XMLElement>(QStringLiteral("body"));
    body->setAttribute(QStringLiteral("type"), QStringLiteral("1"));
    body->setStringValue(sections->compactXMLString());
    message->addChild(body);
    return message->compactXMLString();
}

// The next chat message the terminal receives whose text holds `needle`.
XMLElementPtr nextChatWith(RawTerminal& terminal, const QString& needle, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const XMLElementPtr element = terminal.next(int(timeoutMs - clock.elapsed()));
        if (!element)
            return nullptr;
        if (element->name() == QLatin1String("message") &&
            element->compactXMLString().contains(needle))
            return element;
    }
    return nullptr;
}

// The real program under a private X server signs in as A; B is a bare terminal of the same
// local server that writes first and answers.
class ConversationPageTest : public RealAppFixture
{
protected:
    // A part of the main window as it shows now.
    QImage region(const QString& window, const QRect& area) const
    {
        int wx = 0, wy = 0, w = 0, h = 0;
        if (!m_x.windowGeometry(window, &wx, &wy, &w, &h))
            return {};
        const QString path = m_home + QStringLiteral("/screen.png");
        if (!m_x.saveScreenshot(path))
            return {};
        return QImage(path).copy(area.translated(wx, wy));
    }

    // Waits until that part of the window looks different from `before`.
    bool waitForChange(const QString& window, const QRect& area, const QImage& before,
                       int timeoutMs = 20000) const
    {
        return waitUntil([&] { return region(window, area) != before; }, timeoutMs);
    }

    QString signInA()
    {
        return signInThroughLoginWindow(kPhoneA, kPassword, QStringLiteral("张伟"));
    }
};

TEST_F(ConversationPageTest, OpenSendAndReceiveAnAnswer)
{
    launch();
    ASSERT_TRUE(m_app->waitForStarted(5000));
    const QString main = signInA();
    ASSERT_FALSE(main.isEmpty());
    m_server->waitForReport(QStringLiteral("presence"), 5000);

    const QImage emptyRow = region(main, QRect(70, 88, 250, 60));
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    b.send(chatText(kJidA, QStringLiteral("e2e-b-1"), QStringLiteral("在吗？")));

    // B's message puts the conversation at the top of A's list; A opens it.
    const QRect rowArea(70, 88, 250, 60);
    EXPECT_TRUE(waitForChange(main, rowArea, emptyRow));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-1-list.png")));
    const QImage noPage = region(main, kListArea);
    click(main, kRowX, kFirstRowY);
    EXPECT_TRUE(waitForChange(main, kListArea, noPage));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-2-opened.png")));
    // Opening asks for the peer's presence and tells the server the conversation is open.
    EXPECT_TRUE(m_server->waitForReport(QStringLiteral("presence-probe"), 5000)
                    .contains(QStringLiteral("100002@q")));
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral(" 100002@q 1"), 5000).isEmpty());

    // Into the input pane, a text, Return.
    click(main, kInputX, kInputY);
    type(QStringLiteral("hello from A"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-3-typed.png")));
    key(QStringLiteral("Return"));
    const XMLElementPtr got = nextChatWith(b, QStringLiteral("hello from A"), 30000);
    ASSERT_TRUE(got) << "B never received A's text";
    EXPECT_TRUE(got->attribute(QStringLiteral("from")).startsWith(kJidA))
        << got->compactXMLString().toStdString();
    // Sent: the sending spinner beside the bubble stops, so the list stops changing.
    QImage last = region(main, kListArea);
    EXPECT_TRUE(waitUntil([&] {
        const QImage now = region(main, kListArea);
        const bool still = now == last;
        last = now;
        return still;
    }));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-4-sent.png")));

    // B answers; A's open page shows it.
    const QImage beforeAnswer = region(main, kListArea);
    b.send(chatText(kJidA, QStringLiteral("e2e-b-2"), QStringLiteral("收到，谢谢")));
    EXPECT_TRUE(waitForChange(main, kListArea, beforeAnswer));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("e2e-page-5-answer.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
