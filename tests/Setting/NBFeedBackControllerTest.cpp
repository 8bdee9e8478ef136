// ctest-label: ui
#include "Setting/NBFeedBackController.h"
#include "Platform/XMLElement.h"

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>
#include <ostream>

// Works the feedback window through key events, direct edits and its own actions, and checks the
// hint, the character count, the cut at 500 and what sending or cancelling leaves behind. The
// window tests share the one object behind shareInsdtance(), which also empties the text when it
// is asked for, so each starts from a blank field. The last test needs no window: it builds a
// request with feedbackIQ() and parses it back.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Sends only the press, and synchronously, so the window has already reacted when this returns.
void pressReturn(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(widget, &press);
}

// Types one QChar for each event, with the text alone deciding what is inserted. A character
// outside the basic plane would arrive as two halves, so this suits plain text only.
void typeText(QPlainTextEdit* field, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

TEST(NBFeedBackController, EmptyTextWarnsUntilTenCharacters)
{
    NBFeedBackController& window = NBFeedBackController::shareInsdtance();
    window.show();
    // Sending an empty text must not close the window but bring up the hint about the length.
    window.sendAction();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.alertLabel()->text(), QStringLiteral("输入文字长度为1-500的字符"));
    typeText(window.feedBackTextView(), QStringLiteral("123456789"));
    // Nine characters already lie within 1-500, yet the hint stays: it goes only with the tenth,
    // typed further down.
    EXPECT_FALSE(window.alertLabel()->text().isEmpty());
    EXPECT_EQ(window.wordNumberLabel()->text(), QStringLiteral("9/500"));
    const QString folder = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/feedback-window.png")));
    typeText(window.feedBackTextView(), QStringLiteral("0"));
    EXPECT_TRUE(window.alertLabel()->text().isEmpty());
    window.cancelAction();
    EXPECT_FALSE(window.isVisible());
}

TEST(NBFeedBackController, LongTextIsCutAndReturnSendsWithoutALineBreak)
{
    NBFeedBackController& window = NBFeedBackController::shareInsdtance();
    window.show();
    // Inserts all 600 characters in one edit without any key event, as a paste would, so the limit
    // has to hold for direct edits too.
    window.feedBackTextView()->insertPlainText(QString(600, QLatin1Char('x')));
    EXPECT_EQ(window.feedBackTextView()->toPlainText().size(), 500);
    EXPECT_EQ(window.wordNumberLabel()->text(), QStringLiteral("500/500"));

    // Six characters, fewer than the ten that clear the hint, and Return still sends. The ten
    // matter for the hint, not for sending.
    window.feedBackTextView()->setPlainText(QStringLiteral("好用,但是慢"));
    pressReturn(window.feedBackTextView());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.feedBackTextView()->toPlainText().isEmpty());
    EXPECT_EQ(window.wordNumberLabel()->text(), QStringLiteral("0/500"));

    // Text put into the hidden window stays only until the instance is asked for again: the same
    // object comes back with an empty field and a count of 0.
    window.feedBackTextView()->setPlainText(QStringLiteral("kept until reopened"));
    NBFeedBackController& again = NBFeedBackController::shareInsdtance();
    EXPECT_EQ(&again, &window);
    EXPECT_TRUE(again.feedBackTextView()->toPlainText().isEmpty());
    EXPECT_EQ(again.wordNumberLabel()->text(), QStringLiteral("0/500"));
}

TEST(NBFeedBackController, TheCutAtTheLimitNeverSplitsACharacter)
{
    NBFeedBackController& window = NBFeedBackController::shareInsdtance();
    window.show();
    // Leaves room for exactly one more UTF-16 unit below the limit of 500.
    const QString x499(499, QLatin1Char('x'));
    struct Case
    {
        const char* what;
        QString typed;
        QString kept;
    };
    // The emoji takes two UTF-16 units. After 499 letters it would fill places 500 and 501, so it
    // is dropped whole and 499 remain; after 498 it fills 499 and 500, and only the z goes. The e
    // and its accent are also two units but one visible character, so they are dropped together.
    const Case cases[] = {
        {"a pair across the limit", x499 + QStringLiteral("\U0001F600yz"), x499},
        {"a pair ending at the limit",
         QString(498, QLatin1Char('x')) + QStringLiteral("\U0001F600z"),
         QString(498, QLatin1Char('x')) + QStringLiteral("\U0001F600")},
        {"a letter and its mark across the limit", x499 + QStringLiteral("e\u0301z"), x499},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.feedBackTextView()->clear();
        window.feedBackTextView()->insertPlainText(c.typed);
        EXPECT_EQ(window.feedBackTextView()->toPlainText(), c.kept);
        // The count is in UTF-16 units, so the kept emoji counts as two: the second case shows
        // 500/500, the other two 499/500.
        EXPECT_EQ(window.wordNumberLabel()->text(), QStringLiteral("%1/500").arg(c.kept.size()));
    }
    window.cancelAction();
}

TEST(NBFeedBackController, RequestCarriesAnyTextAsItIs)
{
    // The samples hold what could break the request: commas, which also separate the columns,
    // markup, and the "]]>" that ends a CDATA section.
    for (const QString& text : {QStringLiteral("a,b,c"), QStringLiteral("x]]><evil/>&y"),
                                QStringLiteral("<![CDATA[ ]]]]> 中文")}) {
        const QString iq =
            NBFeedBackController::feedbackIQ(QStringLiteral("req1"), QStringLiteral("me@q/pc"),
                                             QStringLiteral("q"), QStringLiteral("P-me"), text);
        // Parsing the request back checks what a receiver would read, whichever way the text was
        // escaped.
        const XMLElementPtr parsed = XMLElement::parse(iq);
        ASSERT_TRUE(parsed) << iq.toStdString();
        EXPECT_EQ(parsed->attribute(QStringLiteral("id")), QStringLiteral("req1"));
        EXPECT_EQ(parsed->attribute(QStringLiteral("type")), QStringLiteral("set"));
        EXPECT_EQ(parsed->attribute(QStringLiteral("from")), QStringLiteral("me@q/pc"));
        EXPECT_EQ(parsed->attribute(QStringLiteral("to")), QStringLiteral("group.q"));
        const XMLElementPtr operate = parsed->elementForName(QStringLiteral("operate"));
        ASSERT_TRUE(operate);
        EXPECT_EQ(operate->xmlns(), QStringLiteral("jabber:iq:group"));
        EXPECT_EQ(operate->attribute(QStringLiteral("app")), QStringLiteral("feedback"));
        EXPECT_EQ(operate->attribute(QStringLiteral("oper")), QStringLiteral("add-feedback"));
        EXPECT_EQ(operate->attribute(QStringLiteral("user")), QStringLiteral("P-me"));
        const XMLElementPtr table = operate->elementForName(QStringLiteral("item"))
                                        ->elementForName(QStringLiteral("table"));
        ASSERT_TRUE(table);
        EXPECT_EQ(table->elementForName(QStringLiteral("h"))->stringValue(),
                  QStringLiteral("profile-id,text"));
        // Commas in the text are not escaped. "a,b,c" gives the row "P-me,a,b,c", where only the
        // first comma separates the two columns.
        EXPECT_EQ(table->elementForName(QStringLiteral("r"))->stringValue(),
                  QStringLiteral("P-me,") + text);
        // The tag inside the second sample must stay plain text and not turn into a child element.
        EXPECT_FALSE(
            table->elementForName(QStringLiteral("r"))->elementForName(QStringLiteral("evil")));
    }
}

} // namespace
