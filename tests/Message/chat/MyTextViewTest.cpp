// ctest-label: ui
#include "Message/chat/MyTextView.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/MessageTextView.h"
#include "Base/Views/ViewEvents.h"
#include "Base/Views/WindowHelpers.h"
#include "Message/Main/View/HMEmotionAttachment.h"
#include "Message/Main/View/ReAttribute.h"
#include "Message/chat/AtCellView.h"
#include "Message/chat/AtTextAttachment.h"
#include "Message/chat/AtViewController.h"
#include "Message/chat/GroupAtTabelView.h"
#include "Message/chat/myTextViewDelegate.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "Platform/Widgets/Popover.h"
#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>
#include <ostream>

using TestSupport::waitUntil;

// GoogleTest finds this printer through the namespace of QString, which is the global one, so it
// has to stand outside the unnamed namespace below. Failed comparisons then show readable UTF-8
// text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Key presses delivered straight to a widget, as the window system would send them.
namespace Input {

// sendEvent delivers at once, so the effect of a key can be checked on the next line without
// running the event loop. Return and Enter get the text "\r" when none is given, as a real key
// press carries it.
void keyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& text = {})
{
    QString typed = text;
    if (typed.isEmpty() && (key == Qt::Key_Return || key == Qt::Key_Enter))
        typed = QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key, modifiers, typed);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, typed);
    QApplication::sendEvent(widget, &release);
}

// Types one character per key press. Small letters are mapped by distance, so 'z' becomes Key_A +
// 25, which is Key_Z. Other ASCII characters use their own code, so '@' gives Key_At. Anything
// beyond ASCII has no key, and only the text of the event carries it.
void keyClicks(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        Qt::Key key = Qt::Key_unknown;
        if (u >= 'a' && u <= 'z')
            key = Qt::Key(Qt::Key_A + (u - 'a'));
        else if (u < 128)
            key = Qt::Key(c.toUpper().unicode());
        keyClick(widget, key, Qt::NoModifier, QString(c));
    }
}

// The position is in the widget's own coordinates. The modifiers are accepted but not passed on.
// The release reports no button held, since the pressed one has just gone up.
void mouseClick(QWidget* widget, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint at)
{
    ViewEvents::mouse(widget, QEvent::MouseButtonPress, button, at, button);
    ViewEvents::mouse(widget, QEvent::MouseButtonRelease, button, at, Qt::NoButton);
}

} // namespace Input

const QString kGroup = QStringLiteral("g1@conference.q");
const QString kOtherGroup = QStringLiteral("g2@conference.q");
// In plain text, one such character stands for each embedded object, be it an emoticon, a mention
// or a picture.
const QChar kObject = QChar::ObjectReplacementCharacter;

// Takes the place of the chat page. It notes the text at the moment of sending and leaves the
// input alone, so tests still see the sent text afterwards and clear it themselves. The view must
// be set before the first send.
struct Recorder : myTextViewDelegate
{
    MyTextView* view = nullptr;
    QStringList sent;
    QList<QStringList> fileLists;
    void myTextViewSendMessage() override { sent.append(view->toPlainText()); }
    void myTextViewFileList(const QStringList& paths) override { fileLists.append(paths); }
};

AppUserPtr person(const QString& id, const QString& nick)
{
    auto user = std::make_shared<AppUser>();
    user->profileId = id;
    user->account = id;
    // The Jid is in small letters whatever the id looks like: "P-1" becomes "p-1@q", which is what
    // the mention tests compare with.
    user->Jid = id.toLower() + QStringLiteral("@q");
    user->nickName = nick;
    return user;
}

QStringList rowNames(const AtViewController& picker)
{
    QStringList names;
    for (const AppUserPtr& user : picker.atArray())
        names << user->nickName;
    return names;
}

// Looks only for message boxes that carry the app's alert property and are visible, so a closed
// box that still exists does not count. Null means no alert is up.
QMessageBox* shownAlert()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box && box->property(WindowHelpers::kAlertProperty).toBool() && box->isVisible())
            return box;
    }
    return nullptr;
}

// A document resource that carries something read: picture or bytes.
bool holdsData(const QVariant& resource)
{
    switch (resource.typeId()) {
    case QMetaType::QPixmap:
        return !resource.value<QPixmap>().isNull();
    case QMetaType::QImage:
        return !resource.value<QImage>().isNull();
    case QMetaType::QByteArray:
        return !resource.toByteArray().isEmpty();
    default:
        // Picture and byte types are checked for content because a valid variant can hold a null
        // picture. For other types any value counts as data, so an unexpected answer makes the
        // "nothing was read" checks fail.
        return resource.isValid();
    }
}

// Gives bare names in order. A folder that does not exist yet gives an empty list, so it can be
// asked before any picture has been stored.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A signed-in account with its own store and picture folder, a group of three other members,
// and the message input inside a window.
class TextViewTest : public ::testing::Test
{
protected:
    // Builds the account from an empty folder, since pictures or a database left by an earlier
    // test would spoil the counts. Account and save path are set before the database is selected.
    // The window must be exposed before a test starts, because focus and the position of the
    // member list depend on it.
    void SetUp() override
    {
        QDir(Paths::appSupport()).removeRecursively();
        const QString account = QStringLiteral("alice");
        QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + account +
                      QStringLiteral("/Tessel_DB"));
        me = person(QStringLiteral("P-me"), QStringLiteral("我"));
        AppCenter& centre = AppCenter::sharedInstance();
        centre.setAppUser(me);
        centre.setCurrentAccount(account);
        centre.setAccountSavePath(Paths::appSupport() + QLatin1Char('/') + account);
        // With five mentions of everybody allowed and two used, the count source leaves 5 - 2 = 3,
        // the number the member list shows.
        centre.setAtMaxCount(5);
        DBserver::sharedInstance().selectDB(account);
        ASSERT_FALSE(DBserver::sharedInstance().currentDBPath().isEmpty());
        // The signed-in user is a member too, but the picker leaves him out: four rows are seeded
        // and three people are offered.
        seedGroup(kGroup, {person(QStringLiteral("P-1"), QStringLiteral("张三")),
                           person(QStringLiteral("P-2"), QStringLiteral("李四")),
                           person(QStringLiteral("P-3"), QStringLiteral("Zoe")), me});
        seedGroup(kOtherGroup, {person(QStringLiteral("P-4"), QStringLiteral("王五")), me});

        // The picker is a singleton, so this source replaces the real request for the count. Every
        // request is noted; with answerAtOnce off, a test answers it later itself. The lambda
        // holds the fixture, so TearDown has to remove it before the fixture goes.
        AtViewController::shareInsdtance().setCountSource(
            [this](const QString& jid, AtViewController::CountHandler handler) {
                countRequests.append({jid, handler});
                if (answerAtOnce)
                    handler(true, usedCount);
            });

        window.resize(420, 260);
        auto* layout = new QVBoxLayout(&window);
        view = new MyTextView(&window);
        view->setFont(QFont(QStringLiteral("Helvetica"), 12));
        layout->addWidget(view);
        recorder.view = view;
        view->dargDelegate = &recorder;
        window.show();
        view->setFocus();
        ASSERT_TRUE(waitUntil(
            [this] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    }

    // Unhooks everything that points into the fixture from objects that outlive it or the view.
    // Alerts still open are closed, or the next test would find them. The view is deleted before
    // the database closes rather than later with its parent window.
    void TearDown() override
    {
        view->dargDelegate = nullptr;
        AtViewController::shareInsdtance().setCountSource({});
        me->sendMsgShortcuts = QStringLiteral("Return");
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(top))
                top->close();
        }
        delete view;
        DBserver::sharedInstance().closeDB();
    }

    // Has to return void, because ASSERT_TRUE leaves a function with a bare return.
    static void seedGroup(const QString& jid, const QList<AppUserPtr>& members)
    {
        for (const AppUserPtr& member : members) {
            ASSERT_TRUE(DBserver::sharedInstance().insertUserInfo(member));
            auto row = std::make_shared<AppUser>(*member);
            // The group fields are set on a copy. The signed-in user is seeded into both groups
            // from one shared object, and writing the group into that object would change it for
            // the whole app.
            row->groupJid = jid;
            row->affiliation = QStringLiteral("member");
            ASSERT_TRUE(DBserver::sharedInstance().insertGroupMember(row));
        }
    }

    QString chatImages() const
    {
        return AppCenter::sharedInstance().accountSavePath() + QStringLiteral("/ChatImages");
    }

    // Inserts through a cursor, so no key handling runs: an "@" set this way is not typed and no
    // send key is involved.
    void setText(const QString& text)
    {
        view->clear();
        QTextCursor cursor = view->textCursor();
        cursor.insertText(text);
        view->setTextCursor(cursor);
    }

    // Lists the formats of emoticons, pictures and mentions in document order, one entry per
    // object.
    QList<QTextCharFormat> objectFormats() const
    {
        QList<QTextCharFormat> formats;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat() || AtTextAttachment::isAtFormat(format)) {
                    // Neighbouring objects with the same format share one fragment. Two equal
                    // emoticons side by side make a fragment of length 2 and must count as two.
                    for (int i = 0; i < it.fragment().length(); ++i)
                        formats.append(format);
                }
            }
        }
        return formats;
    }

    static QImage testPicture()
    {
        // The size of 40 by 30 is what the copy test looks for on the clipboard.
        QImage picture(40, 30, QImage::Format_ARGB32);
        picture.fill(QColor(200, 40, 40));
        return picture;
    }

    AppUserPtr me;
    QWidget window;
    MyTextView* view = nullptr;
    Recorder recorder;
    // Requests in the order they were made, each with the group and the handler that answers it.
    QList<std::pair<QString, AtViewController::CountHandler>> countRequests;
    bool answerAtOnce = true;
    qint64 usedCount = 2;
};

struct SendKeyCase
{
    const char* name;
    const char* preference;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool sends;
    // The expected raw text, in which a line break inside a paragraph and a new paragraph are
    // different characters.
    QString textAfter;
};

// Each row is one key press after typing "a", under one of the two preferences. A press either
// sends and leaves the text as it was, or adds a break and sends nothing. The keypad rows differ
// from the Return rows: under "⌘＋Return", Ctrl with Enter is only a newline.
TEST_F(TextViewTest, SendKeysFollowThePreference)
{
    // Shift-Return must give this separator, which stays within the paragraph, while a plain
    // newline starts a new one.
    const QString lineBreak(QChar::LineSeparator);
    const QList<SendKeyCase> cases = {
        {"Return sends", "Return", Qt::Key_Return, Qt::NoModifier, true, "a"},
        {"Shift-Return breaks the line", "Return", Qt::Key_Return, Qt::ShiftModifier, false,
         "a" + lineBreak},
        {"Ctrl-Return breaks the line", "Return", Qt::Key_Return, Qt::ControlModifier, false,
         "a" + lineBreak},
        {"keypad Enter sends", "Return", Qt::Key_Enter, Qt::KeypadModifier, true, "a"},
        {"keypad Enter with Ctrl is Return", "Return", Qt::Key_Enter,
         Qt::KeypadModifier | Qt::ControlModifier, true, "a"},
        {"Return is a newline", "⌘＋Return", Qt::Key_Return, Qt::NoModifier, false, "a\n"},
        {"Ctrl-Return sends", "⌘＋Return", Qt::Key_Return, Qt::ControlModifier, true, "a"},
        {"Ctrl-Shift-Return sends", "⌘＋Return", Qt::Key_Return,
         Qt::ControlModifier | Qt::ShiftModifier, true, "a"},
        {"Shift-Return breaks the line", "⌘＋Return", Qt::Key_Return, Qt::ShiftModifier, false,
         "a" + lineBreak},
        {"keypad Enter with Ctrl is a newline", "⌘＋Return", Qt::Key_Enter,
         Qt::KeypadModifier | Qt::ControlModifier, false, "a\n"},
    };
    for (const SendKeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.preference) + ": " + c.name);
        // The view reads the preference at the key press, so changing it on the account is enough
        // and no new view is needed.
        me->sendMsgShortcuts = QString::fromUtf8(c.preference);
        recorder.sent.clear();
        view->clear();
        Input::keyClicks(view, QStringLiteral("a"));
        Input::keyClick(view, c.key, c.modifiers);
        EXPECT_EQ(recorder.sent.size(), c.sends ? 1 : 0);
        // Raw text keeps the line separator apart from the newline.
        EXPECT_EQ(view->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'),
                  c.textAfter);
    }
}

TEST_F(TextViewTest, TwoLinesGoInOneSendAndBlanksAreNeverSent)
{
    Input::keyClicks(view, QStringLiteral("a"));
    Input::keyClick(view, Qt::Key_Return, Qt::ShiftModifier);
    Input::keyClicks(view, QStringLiteral("b"));
    Input::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(recorder.sent.size(), 1);
    // The break does not split the message: one send covers both lines, and the separator is still
    // between them.
    EXPECT_EQ(view->document()->toRawText(),
              QStringLiteral("a") + QChar(QChar::LineSeparator) + QStringLiteral("b"));

    recorder.sent.clear();
    // Return and Ctrl-Return are both pressed under each preference, so each one meets its own
    // sending key. The other key may add a line break, but the text stays blank and must still not
    // go out.
    for (const char* preference : {"Return", "⌘＋Return"}) {
        me->sendMsgShortcuts = QString::fromUtf8(preference);
        setText(QStringLiteral("  \n \t "));
        Input::keyClick(view, Qt::Key_Return);
        Input::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
    }
    EXPECT_TRUE(recorder.sent.isEmpty());
}

TEST_F(TextViewTest, OfflineReturnShowsTheAlertAndSendsNothing)
{
    // The value 2 means the network is gone. The view learns of it through this notification alone
    // and keeps it as unReachable.
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_networkReachable"), 2);
    EXPECT_TRUE(view->unReachable());
    Input::keyClicks(view, QStringLiteral("hi"));
    Input::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(recorder.sent.isEmpty());
    // The box is waited for because it need not be up when the key press returns.
    ASSERT_TRUE(waitUntil([] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->text(), QString::fromUtf8(MyTextView::kOfflineText));
    shownAlert()->close();

    // Ctrl-Return under its own preference does not look at the network.
    me->sendMsgShortcuts = QString::fromUtf8(MyTextView::kSendCommandReturn);
    Input::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
    // The view is still marked unreachable here, yet the message goes to the delegate.
    EXPECT_EQ(recorder.sent.size(), 1);

    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_networkReachable"), 7);
    // A value the view does not know leaves the last state as it is; only 1 brings it back to
    // reachable.
    EXPECT_TRUE(view->unReachable());
    NotificationCenter::defaultCenter().post(QStringLiteral("Notification_networkReachable"), 1);
    EXPECT_FALSE(view->unReachable());
}

// Follows one composition from start to commit. The Return that ends it can reach the view as an
// ordinary key press after the commit, so one Return straight after a commit is swallowed. The
// press after that sends, and a commit with no Return close behind must not cost the user a press.
TEST_F(TextViewTest, ReturnNeverSendsACompositionInProgressOrJustCommitted)
{
    Input::keyClicks(view, QStringLiteral("ok "));
    // Text still being composed is not part of the document; the view reports it through
    // preeditString().
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(view, &preedit);
    EXPECT_EQ(view->preeditString(), QStringLiteral("ni"));
    // An input method that passes Return on while it still composes.
    Input::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(recorder.sent.isEmpty());

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(view, &commit);
    // Pressed in the same turn as the commit, so it is taken as the end of the composition. It
    // neither sends nor adds a line break.
    Input::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(recorder.sent.isEmpty());
    EXPECT_EQ(view->toPlainText(), QStringLiteral("ok 你"));

    // The event loop has not run in between: the swallowed press itself used up the guard.
    Input::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(recorder.sent.size(), 1);
    EXPECT_EQ(recorder.sent.first(), QStringLiteral("ok 你"));

    // Text committed by the input method outside any key press: the next Return sends.
    recorder.sent.clear();
    QInputMethodEvent more;
    more.setCommitString(QStringLiteral("好"));
    QApplication::sendEvent(view, &more);
    // Gives the event loop time to lift the guard set by the commit. Without this pause the Return
    // below would be swallowed like the one above.
    TestSupport::pumpFor(20);
    Input::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(recorder.sent.size(), 1);
}

TEST_F(TextViewTest, AtOpensTheMemberListFilteredByPinyinWithEverybodyLast)
{
    view->setGroupId(kGroup);
    AtViewController& picker = AtViewController::shareInsdtance();
    Input::keyClicks(view, QStringLiteral("hi @"));
    ASSERT_TRUE(view->isAtShow());
    ASSERT_TRUE(view->atPopover() && view->atPopover()->isVisible());
    // The "@" is the character at index 3 of "hi @", and the kept position is the one right behind
    // it, 4.
    EXPECT_EQ(view->lastAtLocation(), 4);
    EXPECT_EQ(picker.loadedGroupJid(), kGroup);
    const QStringList all = rowNames(picker);
    // Three other members and the everybody row. The order goes by pinyin, so 李四 (li si) comes
    // first although 张三 was added before him.
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.first(), QStringLiteral("李四"));
    EXPECT_EQ(all.last(), QStringLiteral("全体成员"));
    EXPECT_TRUE(all.contains(QStringLiteral("张三")) && all.contains(QStringLiteral("Zoe")));
    EXPECT_EQ(picker.remainCount(), 3);
    EXPECT_TRUE(picker.isCanAtAll());
    EXPECT_EQ(picker.atTable()->selectedRow(), 0);
    auto* everybody = qobject_cast<AtCellView*>(picker.atTable()->viewAtRow(3));
    ASSERT_TRUE(everybody);
    EXPECT_EQ(everybody->nameLable->text(), QStringLiteral("全体成员"));
    EXPECT_TRUE(everybody->remainCount->isVisibleTo(everybody));
    // The count shown on the everybody row is the allowance of 5 less the 2 used.
    EXPECT_EQ(everybody->remainCount->text(), QStringLiteral("(剩余3次)"));
    // The keyboard stays with the input while the list is open.
    EXPECT_TRUE(view->hasFocus() || QApplication::focusWidget() == view);

    Input::keyClicks(view, QStringLiteral("z"));
    EXPECT_EQ(view->substring(), QStringLiteral("z"));
    const QStringList narrowed = rowNames(picker);
    // "z" fits 张三 (zhang san) and Zoe; with the everybody row, which no filter removes, that makes
    // three.
    ASSERT_EQ(narrowed.size(), 3);
    EXPECT_EQ(narrowed.last(), QStringLiteral("全体成员"));
    EXPECT_FALSE(narrowed.contains(QStringLiteral("李四")));
    Input::keyClicks(view, QStringLiteral("s"));
    // "zs" are the initials of zhang san, so 张三 stays and Zoe goes. Matching therefore works on
    // initials as well as on the start of the name.
    EXPECT_EQ(rowNames(picker), QStringList({"张三", "全体成员"}));

    Input::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(picker.atTable()->selectedRow(), 1);
    Input::keyClick(view, Qt::Key_Down);
    // Down on the last row stays there and does not wrap to the top. While the list is open, the
    // arrows move its selection and not the caret.
    EXPECT_EQ(picker.atTable()->selectedRow(), 1);
    Input::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(picker.atTable()->selectedRow(), 0);

    Input::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->isAtShow());
    EXPECT_FALSE(view->atPopover()->isVisible());
    // With the list closed, Return is a send key again, and "@zs" goes out as ordinary text
    // because nobody was taken.
    Input::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(recorder.sent.size(), 1);
    EXPECT_EQ(recorder.sent.first(), QStringLiteral("hi @zs"));
}

TEST_F(TextViewTest, TakingAMemberInsertsAMentionAttachment)
{
    view->setGroupId(kGroup);
    AtViewController& picker = AtViewController::shareInsdtance();
    Input::keyClicks(view, QStringLiteral("hi @zh"));
    ASSERT_TRUE(view->isAtShow());
    ASSERT_EQ(rowNames(picker).first(), QStringLiteral("张三"));
    // While the list is open, Return takes the selected member and sends nothing.
    Input::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(view->isAtShow());
    EXPECT_TRUE(recorder.sent.isEmpty());
    // The typed "@zh" is gone; one object character and a space stand in its place.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("hi ") + kObject + QLatin1Char(' '));
    ASSERT_EQ(view->atObjArray().size(), 1);
    const AtObjPtr mention = view->atObjArray().first();
    EXPECT_EQ(mention->user->Jid, QStringLiteral("p-1@q"));
    EXPECT_EQ(mention->userIndex, 3);
    EXPECT_EQ(mention->range.location, 3u);
    EXPECT_EQ(mention->range.length, 3u);
    const QList<QTextCharFormat> objects = objectFormats();
    ASSERT_EQ(objects.size(), 1);
    // The text format holds the same mention object as the view's list, not a copy, so a change to
    // one is seen through the other.
    EXPECT_EQ(AtTextAttachment::atObjOfFormat(objects.first()), mention);

    // A click on the everybody row takes it while the group still allows it.
    Input::keyClicks(view, QStringLiteral("@"));
    ASSERT_TRUE(view->isAtShow());
    const int last = int(picker.atArray().size()) - 1;
    // The row's rectangle is in table coordinates. Taking off the scroll offset gives the point in
    // the visible area, which is where the click is delivered.
    Input::mouseClick(picker.atTable()->viewport(), Qt::LeftButton, {},
                      picker.atTable()->rectOfRow(last).center() -
                          QPoint(0, int(picker.atTable()->scrollOffset())));
    EXPECT_FALSE(view->isAtShow());
    ASSERT_EQ(view->atObjArray().size(), 2);
    EXPECT_EQ(view->atObjArray().last()->user->Jid, QStringLiteral("all@q"));

    // A stale or forged row number takes nobody.
    Input::keyClicks(view, QStringLiteral("@"));
    ASSERT_TRUE(view->isAtShow());
    // Covers a number below the range, one above it and a value that is no number. The last needs
    // a check of its own: a plain conversion of "x" gives 0, which is a real row.
    for (const QVariant& num : {QVariant(-1), QVariant(99), QVariant(QStringLiteral("x"))}) {
        NotificationCenter::defaultCenter().post(
            QString::fromUtf8(AtViewController::kClickNotification), {}, {{"num", num}});
    }
    EXPECT_EQ(view->atObjArray().size(), 2);
    // The bad rows add nobody, and the list is closed all the same.
    EXPECT_FALSE(view->isAtShow());

    // A new group starts a new mention list.
    view->setGroupId(kOtherGroup);
    EXPECT_TRUE(view->atObjArray().isEmpty());
}

// Starts from "hi @zh" with the list dismissed and deletes one character at a time. At "hi @z" the
// list returns filtered, at "hi @" it is complete, and at "hi " it closes.
TEST_F(TextViewTest, DeletingBackToAnAtReopensTheList)
{
    view->setGroupId(kGroup);
    AtViewController& picker = AtViewController::shareInsdtance();
    Input::keyClicks(view, QStringLiteral("hi @zh"));
    Input::keyClick(view, Qt::Key_Escape);
    ASSERT_FALSE(view->isAtShow());

    // Behind the "@" stands "z": the members it matches come back.
    Input::keyClick(view, Qt::Key_Backspace);
    ASSERT_TRUE(view->isAtShow());
    // The position is found again from the text, since Escape had ended the earlier mention.
    EXPECT_EQ(view->lastAtLocation(), 4);
    QStringList rows = rowNames(picker);
    EXPECT_TRUE(rows.contains(QStringLiteral("张三")) && rows.contains(QStringLiteral("Zoe")));
    EXPECT_FALSE(rows.contains(QStringLiteral("李四")));

    // Right behind the "@": the full list.
    Input::keyClick(view, Qt::Key_Backspace);
    ASSERT_TRUE(view->isAtShow());
    EXPECT_EQ(picker.atArray().size(), 4);
    EXPECT_EQ(picker.atTable()->selectedRow(), 0);

    // The "@" itself gone: nothing is being mentioned any more.
    Input::keyClick(view, Qt::Key_Backspace);
    EXPECT_FALSE(view->isAtShow());
    // The value -1 means that no "@" is being completed.
    EXPECT_EQ(view->lastAtLocation(), -1);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("hi "));
}

// The remaining count is the allowance less the used count, but never below zero: 5 - 2 = 3, 5 - 5
// = 0, and 5 - 9 also gives 0. At zero the everybody row is still listed but cannot be selected or
// clicked. An allowance of 0 blocks it from the start.
TEST_F(TextViewTest, EverybodyRowFollowsTheRemainingCount)
{
    AtViewController& picker = AtViewController::shareInsdtance();
    struct Case
    {
        qint64 max;
        qint64 used;
        qint64 remaining;
        bool canAtAll;
    };
    for (const Case& c :
         {Case{5, 2, 3, true}, Case{5, 5, 0, false}, Case{5, 9, 0, false}, Case{0, 0, 0, false}}) {
        SCOPED_TRACE(c.used);
        AppCenter::sharedInstance().setAtMaxCount(c.max);
        usedCount = c.used;
        // The count source answers within this call, so the results can be read on the next line.
        picker.setAtListArrayWithJid(kGroup);
        EXPECT_EQ(picker.remainCount(), c.remaining);
        EXPECT_EQ(picker.isCanAtAll(), c.canAtAll);
        const int last = int(picker.atArray().size()) - 1;
        EXPECT_EQ(picker.tableViewShouldSelectRow(picker.atTable(), last), c.canAtAll);
        int posted = 0;
        const quint64 token = NotificationCenter::defaultCenter().addObserver(
            QString::fromUtf8(AtViewController::kClickNotification),
            [&](const Notification&) { ++posted; });
        // Called directly, past the table's own check on selection, so the click handler must
        // refuse a blocked row by itself and post no notification.
        picker.clickAtTableViewCell(last);
        NotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_EQ(posted, c.canAtAll ? 1 : 0);
    }

    // A failed request leaves the whole allowance.
    AppCenter::sharedInstance().setAtMaxCount(5);
    // An empty source gives no used count at all, so nothing is taken off the 5.
    picker.setCountSource({});
    picker.setAtListArrayWithJid(kGroup);
    EXPECT_EQ(picker.remainCount(), 5);

    // Filtered lists keep exactly one everybody row, at the end.
    picker.refreshAtTableViewArray({});
    EXPECT_EQ(rowNames(picker), QStringList({"全体成员"}));
    auto all = person(QStringLiteral("all"), QStringLiteral("全体成员"));
    picker.refreshAtTableViewArray({all, picker.dataArray().first()});
    // The everybody entry is handed in first and comes out last, and only once: the picker
    // recognises the one it was given and does not add another beside it.
    EXPECT_EQ(rowNames(picker), QStringList({"李四", "全体成员"}));
}

// Two groups are asked for before either answer comes. The answer for the first arrives while the
// second is loaded and would set the wrong allowance there, so each answer has to be matched with
// the group now shown.
TEST_F(TextViewTest, LateCountAnswersForAnotherGroupAreIgnored)
{
    answerAtOnce = false;
    AtViewController& picker = AtViewController::shareInsdtance();
    picker.setAtListArrayWithJid(kGroup);
    picker.setAtListArrayWithJid(kOtherGroup);
    ASSERT_EQ(countRequests.size(), 2);
    const qint64 before = picker.remainCount();
    // If this answer were taken, the count would become 5 - 0 = 5.
    countRequests[0].second(true, 0);
    EXPECT_EQ(picker.remainCount(), before);
    countRequests[1].second(true, 1);
    // The answer for the loaded group counts: 5 - 1 = 4.
    EXPECT_EQ(picker.remainCount(), 4);
    EXPECT_EQ(rowNames(picker), QStringList({"王五", "全体成员"}));
}

// The copied text has six characters: "h", "i", an emoticon, a mention, a space and a picture. The
// clipboard gets it in several forms: plain text with object characters, an archive the app reads
// back, and the picture as an image.
TEST_F(TextViewTest, CopyAndPasteKeepEmoticonsMentionsAndPictures)
{
    view->setGroupId(kGroup);
    QTextCursor cursor = view->textCursor();
    ReAttribute().appendAttributedText(cursor, QStringLiteral("hi[微笑]"));
    view->setTextCursor(cursor);
    Input::keyClicks(view, QStringLiteral("@zh"));
    Input::keyClick(view, Qt::Key_Return);
    cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    // Inserting a picture writes a file into the account's picture folder and moves the cursor
    // behind it, so the cursor is handed back to the view afterwards.
    ASSERT_TRUE(view->insertPicture(testPicture(), cursor));
    view->setTextCursor(cursor);
    const QStringList storedBefore = filesIn(chatImages());
    ASSERT_EQ(storedBefore.size(), 1);

    view->selectAll();
    view->copy();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(),
              QStringLiteral("hi") + kObject + kObject + QLatin1Char(' ') + kObject);
    // HTML is left off, so other programs get the plain text or the image.
    EXPECT_FALSE(copied->hasHtml());
    const QJsonArray runs =
        QJsonDocument::fromJson(copied->data(QString::fromLatin1(MyTextView::kArchiveMimeType)))
            .object()
            .value(QStringLiteral("runs"))
            .toArray();
    // The archive splits only at pictures. Emoticon and mention are written as text, "[微笑]" and
    // "@张三", so everything before the picture is one run.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].toObject().value(QStringLiteral("text")).toString(),
              QStringLiteral("hi[微笑]@张三 "));
    EXPECT_TRUE(runs[1].toObject().contains(QStringLiteral("image")));
    ASSERT_TRUE(copied->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(copied->imageData()).size(), QSize(40, 30));
    EXPECT_EQ(view->currentRange().location, 0);
    EXPECT_EQ(view->currentRange().length, 6);

    view->clear();
    view->paste();
    // The emoticon turns back into an object, but the mention returns as the plain text "@张三 ". So
    // the pasted text holds two objects where the copied one held three.
    EXPECT_EQ(view->toPlainText(),
              QStringLiteral("hi") + kObject + QStringLiteral("@张三 ") + kObject);
    const QList<QTextCharFormat> objects = objectFormats();
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(HMEmotionAttachment::chsOfFormat(objects[0]), QStringLiteral("[微笑]"));
    const QString pastedPath = MyTextView::picturePathOfFormat(objects[1]);
    const QStringList storedAfter = filesIn(chatImages());
    // Pasting stores the picture again under a new name, so the pasted message does not depend on
    // the file of the first one.
    ASSERT_EQ(storedAfter.size(), 2);
    EXPECT_TRUE(pastedPath.startsWith(chatImages() + QLatin1Char('/')));
    EXPECT_TRUE(QFile::exists(pastedPath));
    EXPECT_FALSE(storedBefore.contains(QFileInfo(pastedPath).fileName()));
}

// Line breaks at the start or the end of a selection are the easiest to lose, since each one is a
// paragraph boundary and not text inside a paragraph. Every case is checked in the plain text, in
// the archive and after pasting it back.
TEST_F(TextViewTest, CopyKeepsEveryLineBreakOfTheSelection)
{
    struct Case
    {
        QString text;
        int from, to; // -1: the end
    };
    const QList<Case> cases = {
        {QStringLiteral("x\n\n"), 0, -1},   {QStringLiteral("x\n"), 0, -1},
        {QStringLiteral("\n\nx"), 0, -1},   {QStringLiteral("a\n\nb"), 0, -1},
        {QStringLiteral("a\n\n\nb"), 1, 4}, {QStringLiteral("ab\ncd"), 1, 3},
        {QStringLiteral("\n"), 0, 1},
    };
    for (const Case& c : cases) {
        view->setPlainText(c.text);
        QTextCursor cursor(view->document());
        cursor.setPosition(c.from);
        cursor.setPosition(c.to < 0 ? int(c.text.size()) : c.to, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
        // mid() with a length of -1 runs to the end, matching the -1 in the table. For "a\n\n\nb"
        // from 1 to 4 it gives the three newlines alone.
        const QString selected = c.text.mid(c.from, c.to < 0 ? -1 : c.to - c.from);
        view->copy();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->text(), selected) << c.text.toStdString();
        const QJsonArray runs =
            QJsonDocument::fromJson(copied->data(QString::fromLatin1(MyTextView::kArchiveMimeType)))
                .object()
                .value(QStringLiteral("runs"))
                .toArray();
        // Breaks do not split the archive: without a picture there is one run, however many lines
        // it spans.
        ASSERT_EQ(runs.size(), 1) << c.text.toStdString();
        EXPECT_EQ(runs[0].toObject().value(QStringLiteral("text")).toString(), selected)
            << c.text.toStdString();

        view->clear();
        view->paste();
        EXPECT_EQ(view->toPlainText(), selected) << c.text.toStdString();
    }
}

TEST_F(TextViewTest, PastedPictureIsStoredAsANewJpeg)
{
    Input::keyClicks(view, QStringLiteral("look "));
    auto* data = new QMimeData;
    data->setImageData(testPicture());
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    view->paste();
    const QStringList stored = filesIn(chatImages());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().endsWith(QStringLiteral(".jpg")));
    QFile file(chatImages() + QLatin1Char('/') + stored.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // These two bytes open every JPEG, which shows that the content was really encoded that way
    // and not only named so.
    EXPECT_TRUE(file.read(2) == QByteArray("\xFF\xD8", 2));
    const QList<QTextCharFormat> objects = objectFormats();
    ASSERT_EQ(objects.size(), 1);
    // The object in the text points to the stored file by its full path, so the picture can be
    // found again when the message is sent.
    EXPECT_EQ(MyTextView::picturePathOfFormat(objects.first()), file.fileName());
    EXPECT_EQ(view->toPlainText(), QStringLiteral("look ") + kObject);
}

TEST_F(TextViewTest, PastedRichTextKeepsItsLookButNoOutsidePictures)
{
    const QString folder = TestSupport::freshDir(QStringLiteral("outside"));
    const QString secret = folder + QStringLiteral("/secret.png");
    ASSERT_TRUE(testPicture().save(secret));
    auto* data = new QMimeData;
    // The pasted HTML names three pictures: a system file, a real picture outside the app's
    // folders and one on a web address. The colour must survive; none of the pictures may leave an
    // object, a gap in the text or a file in the picture folder.
    data->setHtml(QStringLiteral("<p><span style=\"color:#ff0000\">red</span> text"
                                 "<img src=\"file:///etc/passwd\"><img src=\"%1\">"
                                 "<img src=\"http://127.0.0.1:9/x.png\"></p>")
                      .arg(QUrl::fromLocalFile(secret).toString()));
    data->setText(QStringLiteral("red text"));
    QGuiApplication::clipboard()->setMimeData(data);
    view->paste();
    EXPECT_EQ(view->toPlainText(), QStringLiteral("red text"));
    EXPECT_TRUE(objectFormats().isEmpty());
    EXPECT_TRUE(filesIn(chatImages()).isEmpty());
    QTextCursor red(view->document());
    // A cursor reports the format of the character before it, so position 1 gives the look of the
    // first letter.
    red.setPosition(1);
    EXPECT_EQ(red.charFormat().foreground().color(), QColor(255, 0, 0));
    // Painting makes the document ask for the pictures it still refers to, so leftovers would be
    // loaded here.
    view->grab();
    // Nothing the document is asked for by name is read from disk.
    for (const QUrl& name :
         {QUrl(QStringLiteral("file:///etc/passwd")), QUrl::fromLocalFile(secret), QUrl(secret)}) {
        const QVariant resource = view->document()->resource(QTextDocument::ImageResource, name);
        EXPECT_FALSE(holdsData(resource)) << name.toString().toStdString();
    }
    // The same look-up in a plain document or text edit does read the file.
    QTextDocument plain;
    QTextEdit plainEdit;
    // This is the counter-check: the file exists and can be read, so the empty answers above come
    // from the view and not from a wrong path.
    EXPECT_TRUE(holdsData(
        plainEdit.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(secret))));
    EXPECT_TRUE(
        holdsData(plain.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(secret))));
}

TEST_F(TextViewTest, DroppedFilesGoToTheDelegateAndInsertNoText)
{
    Input::keyClicks(view, QStringLiteral("keep"));
    QMimeData data;
    // The names contain a space and a colon, so the paths have to travel as a list; joined into
    // one string and split again, they would come apart.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/b c.pdf")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/d:e.zip"))});
    // File drags often carry the path as text too. That text must not end up in the input.
    data.setText(QStringLiteral("/tmp/a.txt"));
    const QPoint at(20, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Drag events of a text edit go to its viewport, and the enter event comes before the drop, as
    // in a real drag.
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    ASSERT_EQ(recorder.fileLists.size(), 1);
    EXPECT_EQ(recorder.fileLists.first(),
              QStringList({"/tmp/a.txt", "/tmp/b c.pdf", "/tmp/d:e.zip"}));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("keep"));

    // A picture-only drag is refused... and an archive dropped from a bubble goes in at the caret.
    QMimeData picture;
    picture.setImageData(testPicture());
    QDragEnterEvent refused(at, Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &refused);
    // Pictures are taken by pasting; a drag that offers nothing else is turned down at the enter
    // event already.
    EXPECT_FALSE(refused.isAccepted());

    MessageTextView bubble;
    {
        QTextCursor cursor(bubble.document());
        ReAttribute().appendAttributedText(cursor, QStringLiteral(" ok[微笑]"));
    }
    bubble.selectAll();
    QMimeData archive;
    archive.setData(QString::fromLatin1(MyTextView::kArchiveMimeType),
                    bubble.archiveOfRange(0, bubble.document()->characterCount() - 1));
    QDragEnterEvent enterArchive(at, Qt::CopyAction, &archive, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enterArchive);
    EXPECT_TRUE(enterArchive.isAccepted());
    QDropEvent dropArchive(at, Qt::CopyAction, &archive, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &dropArchive);
    // The caret stands behind "keep", so " ok" and the emoticon follow it. The emoticon arrives as
    // an object again, not as its "[微笑]" text.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("keep ok") + kObject);
    ASSERT_EQ(objectFormats().size(), 1);
    EXPECT_EQ(HMEmotionAttachment::chsOfFormat(objectFormats().first()), QStringLiteral("[微笑]"));
}

TEST_F(TextViewTest, ScreenshotOfTheInputWithTheMemberListOpen)
{
    view->setGroupId(kGroup);
    QTextCursor cursor = view->textCursor();
    // The cursor is a copy of the view's, so after each insertion it is set back; otherwise the
    // next typed keys would go in at the old place.
    ReAttribute().appendAttributedText(cursor, QStringLiteral("周五下午开会[微笑][大笑] "));
    view->setTextCursor(cursor);
    Input::keyClicks(view, QStringLiteral("@zh"));
    Input::keyClick(view, Qt::Key_Return);
    cursor = view->textCursor();
    ReAttribute().appendAttributedText(cursor, QStringLiteral("记得带电脑[偷笑] "));
    view->setTextCursor(cursor);
    Input::keyClicks(view, QStringLiteral("@"));
    ASSERT_TRUE(view->isAtShow());
    Popover* popover = view->atPopover();
    ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));
    QApplication::processEvents();

    // The member list is a window of its own and does not appear in a grab of the input window.
    // Both are taken separately and painted into one picture.
    const QImage page = window.grab().toImage();
    const QImage list = popover->grab().toImage();
    // Turns the list's place on the screen into a position within the window, so it sits in the
    // picture where the user sees it.
    const QPoint listAt = window.mapFromGlobal(popover->geometry().topLeft());
    // The list may reach past the window's right or lower edge, so the picture takes the larger
    // extent in each direction.
    QImage shot(QSize(std::max(page.width(), listAt.x() + list.width()),
                      std::max(page.height(), listAt.y() + list.height())),
                QImage::Format_ARGB32);
    shot.fill(QColor(236, 236, 236));
    {
        // The painter ends with this block, since an image must not still be painted on when it is
        // saved.
        QPainter painter(&shot);
        painter.drawImage(0, 0, page);
        painter.setPen(QColor(190, 190, 190));
        painter.fillRect(QRect(listAt, list.size()), Qt::white);
        painter.drawImage(listAt, list);
        // A rectangle drawn with a pen covers one pixel more than its size to the right and below,
        // so it is made one smaller to stay on the list's edge.
        painter.drawRect(QRect(listAt, list.size()).adjusted(0, 0, -1, -1));
    }
    const QString folder = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/textview-mention-list.png")));
    // Three emoticons and one mention make four. The last "@" is still plain text, because nobody
    // has been taken from the open list.
    EXPECT_EQ(objectFormats().size(), 4);
}

} // namespace
