// ctest-label: ui
// A busy window: key events wait in the queue and reach the pane in a burst, a Return of one
// text with the keys of the next right behind it.
#include "Message/chat/InputPaneFixture.h"

namespace {

// Queues the keys of `text` as a window that is busy gets them: delivered only when the event
// loop runs again.
void postTyped(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        const Qt::Key key =
            c == QLatin1Char('\r') ? Qt::Key_Return : Qt::Key(Qt::Key_A + (c.unicode() - 'a'));
        QApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, c));
        QApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, c));
    }
}

TEST_F(InputPaneTest, KeysTypedBehindALateReturnStayForTheNextSend)
{
    struct Case
    {
        const char* name;
        bool sms;
        const char* prefix;
    };
    const Case cases[] = {{"mixed", false, ""}, {"sms", true, "SMS:"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane->setIsSMSMessage(c.sms);
        sent.clear();
        clock.ms += 1000;
        setText(QStringLiteral("first"));
        // The Return of "first", then "second" with its own Return, all inside the send guard.
        postTyped(text(), QStringLiteral("\rsecond\r"));
        ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
        TestSupport::pumpFor(50);
        EXPECT_EQ(sentTexts(), QStringList{QString::fromUtf8(c.prefix) + QStringLiteral("first")});
        EXPECT_EQ(text()->toPlainText(), QStringLiteral("second"))
            << "only what was sent leaves the pane; a Return inside the guard keeps the text";
        saveScreenshot(window, QStringLiteral("busy-%1").arg(QString::fromUtf8(c.name)));

        clock.ms += ChatBaseInputViewContrller::kSendGuardMs;
        postTyped(text(), QStringLiteral("\r"));
        ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
        EXPECT_EQ(sentTexts().value(1), QString::fromUtf8(c.prefix) + QStringLiteral("second"));
        EXPECT_TRUE(text()->document()->isEmpty());
    }
}

} // namespace
