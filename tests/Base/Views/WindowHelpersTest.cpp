// ctest-label: ui
#include "Base/Views/WindowHelpers.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/TextMeasure.h"
#include "support/TestSupport.h"

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using TestSupport::waitUntil;

namespace {

// Runs alerts, window frames, transitions, QR codes, sounds and text measuring, and compares the
// outcome with fixed or freshly measured values. An alert shows only once the event loop runs, so
// the alert tests make the call, wait until this function finds a box, act on it and wait until it
// is gone. A box counts only if it has the alert property and is visible, as a closed one can
// remain a child for a while; null means none is showing. The card tests measure text themselves
// because line heights depend on the font.
QMessageBox* alertOver(QWidget* window)
{
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (box->property(WindowHelpers::kAlertProperty).toBool() && box->isVisible())
            return box;
    }
    return nullptr;
}

QStringList buttonTexts(QMessageBox* box)
{
    QStringList texts;
    for (QAbstractButton* button : box->buttons())
        texts << button->text();
    return texts;
}

// Each test has a window of its own, so an alert left over from one can't be found by the next.
class AlertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        window.show();
    }
    QWidget window;
};

TEST_F(AlertTest, WarningSheetFromAnotherThreadShowsLaterOverTheWindow)
{
    // The main thread is blocked in join() meanwhile, so the call must only queue its work. If it
    // waited for the main thread, neither would ever go on.
    std::thread worker([this] {
        WindowHelpers::showAlertViewAndMessageText(QStringLiteral("网络连接失败"), &window);
    });
    worker.join();
    // No events have been handled since the call, so a box found here would have been shown from
    // the worker thread.
    EXPECT_FALSE(alertOver(&window)) << "shown inside the call";
    ASSERT_TRUE(waitUntil([&] { return alertOver(&window) != nullptr; }));
    QMessageBox* box = alertOver(&window);
    EXPECT_EQ(box->text(), QStringLiteral("网络连接失败"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->buttons().size(), 1);
    box->buttons().first()->click();
    EXPECT_TRUE(waitUntil([&] { return alertOver(&window) == nullptr; }));
}

// Whether or not Qt's own translations are installed, a one-button alert offers the interface's
// "确定", which Return presses.
TEST_F(AlertTest, OneButtonAlertsOfferTheInterfacesOkThatReturnPresses)
{
    const struct
    {
        const char* name;
        // std::function lets calls with different parameters share one table.
        std::function<void(QWidget*)> show;
    } cases[] = {
        {"warning",
         [](QWidget* w) {
             WindowHelpers::showAlertViewAndMessageText(QStringLiteral("删除失败"), w);
         }},
        {"with ignored titles",
         [](QWidget* w) {
             // The title "OK" is passed, yet the button must still read "确定".
             WindowHelpers::showAlertViewAndMessageTextButtonArrayForAboveWindow(
                 QStringLiteral("设置成功"), {QStringLiteral("OK")}, w);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.show(&window);
        ASSERT_TRUE(waitUntil([&] { return alertOver(&window) != nullptr; }));
        QMessageBox* box = alertOver(&window);
        EXPECT_EQ(buttonTexts(box), QStringList{QStringLiteral("确定")});
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The key goes to the box and not to the button, so it works only through the box's
        // default button.
        QApplication::sendEvent(box, &press);
        // The next round must not start while this alert is still there, or it would find the old
        // one.
        EXPECT_TRUE(waitUntil([&] { return alertOver(&window) == nullptr; }));
    }
}

TEST_F(AlertTest, ConfirmationSheetAnswersWithTheButtonPressed)
{
    const struct
    {
        const char* press;
        int expected;
    } cases[] = {
        {"确定", WindowHelpers::kAlertFirstButtonReturn},
        {"取消", WindowHelpers::kAlertSecondButtonReturn},
    };
    for (const auto& c : cases) {
        // Zero means no answer yet, so the wait below relies on both return codes being other than
        // zero.
        int answer = 0;
        WindowHelpers::showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(
            QStringLiteral("确定删除该好友吗？"), &window,
            [&](int response) { answer = response; });
        ASSERT_TRUE(waitUntil([&] { return alertOver(&window) != nullptr; }));
        QMessageBox* box = alertOver(&window);
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        // The extra parentheses keep the macro from splitting the braced list at its comma.
        EXPECT_EQ(buttonTexts(box), (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
        // The button is picked by its text, so the answer is tied to what the user reads and not
        // to a position in the list.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QString::fromUtf8(c.press))
                button->click();
        }
        ASSERT_TRUE(waitUntil([&] { return answer != 0; }));
        EXPECT_EQ(answer, c.expected) << c.press;
        ASSERT_TRUE(waitUntil([&] { return alertOver(&window) == nullptr; }));
    }
}

TEST_F(AlertTest, AWindowClosedBeforeTheSheetShowsGetsNone)
{
    auto* doomed = new QWidget;
    doomed->show();
    bool called = false;
    WindowHelpers::showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(
        QStringLiteral("x"), doomed, [&](int) { called = true; });
    WindowHelpers::showAlertViewAndMessageTextButtonArrayForAboveWindow(
        QStringLiteral("y"), {QStringLiteral("ignored")}, doomed);
    // Both alerts are still queued at this point, and their window disappears before the event
    // loop can show them.
    delete doomed;
    // Gives the queued calls time to run; without it the checks below would pass too early.
    TestSupport::pumpFor(50);
    EXPECT_FALSE(called);
    // The deleted window can't be searched any more, so an alert that appeared without it is
    // looked for among the top-level widgets.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->property(WindowHelpers::kAlertProperty).toBool() && top->isVisible());
}

TEST(FrameHelpers, FramesUseTheLowerLeftOrigin)
{
    QWidget parent;
    parent.resize(300, 200);
    QWidget child(&parent);
    WindowHelpers::addViewAnimationOnView(&child, QRectF(10, 20, 50, 30));
    // The y value is turned over: 200 - 20 - 30 = 150 from the top.
    EXPECT_EQ(child.geometry(), QRect(10, 150, 50, 30));

    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    QWidget inside(&window);
    // Taller by 40 and 10 to the right; its bottom edge stays where it was.
    WindowHelpers::changeWindowFrame(QRectF(10, 0, 0, 40), &inside);
    // The bottom edge was at 100 + 200 = 300 and is now at 60 + 240 = 300. The rectangle holds
    // changes to add, not a new frame, and they apply to the window that contains the given view.
    EXPECT_EQ(window.geometry(), QRect(110, 60, 300, 240));
    // Moving up by 15 lowers the top from 60 to 45, and the width grows from 300 to 320.
    WindowHelpers::changeWindowFrame(QRectF(0, 15, 20, 0), &inside);
    EXPECT_EQ(window.geometry(), QRect(110, 45, 320, 240));
}

TEST(FrameHelpers, TransitionsLeaveNothingBehind)
{
    QWidget view;
    view.resize(120, 80);
    view.show();
    for (const char* type : {"fade", "push", "moveIn", "reveal"}) {
        WindowHelpers::animationView(&view, QString::fromUtf8(type), QStringLiteral("fromRight"),
                                     0.05f);
        // The label that plays the transition must exist as soon as the call returns. Waiting for
        // it to go lets the next type start from none.
        EXPECT_EQ(view.findChildren<QLabel*>().size(), 1) << type;
        EXPECT_TRUE(waitUntil([&] { return view.findChildren<QLabel*>().isEmpty(); })) << type;
    }
}

TEST(QRCode, GreyModulesScaledWithoutSmoothing)
{
    const QImage code = WindowHelpers::getQRCodeWithInfo(QStringLiteral("TSGroup12345"), 200);
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(code.width(), code.height());
    // Modules are whole pixels, so the code may be smaller than asked for. With 23 modules across,
    // 200 / 23 gives 8 pixels each and a width of 184.
    EXPECT_LE(code.width(), 200);
    EXPECT_GT(code.width(), 150);
    for (int y = 0; y < code.height(); ++y) {
        // This format has one byte per pixel, so line[x] is pixel x. Smoothing would leave values
        // between 0 and 255 at the module edges.
        const uchar* line = code.constScanLine(y);
        for (int x = 0; x < code.width(); ++x)
            ASSERT_TRUE(line[x] == 0 || line[x] == 255) << x << "," << y;
    }
    // The quiet zone is white, the finder pattern's corner black.
    const int module = code.width() / 23;
    EXPECT_EQ(code.pixelColor(0, 0), QColor(255, 255, 255));
    // With modules of 8 pixels this is (9, 9), just inside the first module after a margin of one.
    EXPECT_EQ(code.pixelColor(module + 1, module + 1), QColor(0, 0, 0));

    // Empty text or a size of zero gives a null image.
    EXPECT_TRUE(WindowHelpers::getQRCodeWithInfo(QString(), 200).isNull());
    EXPECT_TRUE(WindowHelpers::getQRCodeWithInfo(QStringLiteral("x"), 0).isNull());
    EXPECT_FALSE(WindowHelpers::getQRCodeWithInfo(QStringLiteral("群二维码"), 100).isNull());
}

TEST(Sounds, OnlyBundleSoundsPlay)
{
    EXPECT_TRUE(WindowHelpers::playSoundWithSoundName(QStringLiteral("msg.wav")));
    // The name also works without its extension.
    EXPECT_TRUE(WindowHelpers::playSoundWithSoundName(QStringLiteral("msg")));
    EXPECT_FALSE(WindowHelpers::playSoundWithSoundName(QStringLiteral("nothing")));
    EXPECT_FALSE(WindowHelpers::playSoundWithSoundName(QStringLiteral("../images/男孩.png")));
}

// Builds a card from an organisation, a member and one place for each department name. Repeated
// names stay separate places, and an empty list gives a card without any.
MemberInfoUnionObject card(int type, const QString& identity, const QStringList& departments)
{
    auto org = std::make_shared<AppOrganization>();
    org->type = type;
    auto member = std::make_shared<OrgMember>();
    member->identityName = identity;
    QList<OrgMemberDepartmentPtr> places;
    for (const QString& name : departments) {
        auto place = std::make_shared<OrgMemberDepartment>();
        place->departmentDisplayName = name;
        places << place;
    }
    MemberInfoUnionObject result;
    result.appOrg = org;
    result.member = member;
    result.departmentArray = places;
    return result;
}

TEST(CardHeights, ByOrganisationKind)
{
    const double line = TextMeasure::getRowHeight(QStringLiteral("研发部"), 14,
                                                  TextMeasure::mainScreenWidth() - 105);
    // A line lower than 17 counts as a fixed 80; otherwise 62 is added and the fraction dropped. A
    // line of 16 gives 80, one of 20.5 gives 82.
    const qint64 shortLine = line < 17 ? 80 : qint64(line + 62);
    // For type 0 each department adds its line to 176, repeated names included: with lines of 80,
    // two make 336. For type 6 the identity decides, from 182 + 88 = 270 for the first down to 0
    // for the last. Types 1 and 2 give 132 with or without a department.
    const struct
    {
        MemberInfoUnionObject card;
        qint64 expected;
    } cases[] = {
        {card(0, QString(), {}), 176},
        {card(0, QString(), {QStringLiteral("研发部"), QStringLiteral("研发部")}),
         176 + 2 * shortLine},
        {card(6, QStringLiteral("老师"), {QStringLiteral("一班"), QStringLiteral("二班")}),
         182 + 88},
        {card(6, QStringLiteral("家长"), {QStringLiteral("一班")}), 216},
        {card(6, QStringLiteral("学生"), {}), 0},
        {card(1, QString(), {QStringLiteral("一班")}), 132},
        {card(2, QString(), {}), 132},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextMeasure::getContentHeightWithUnionObect(c.card), c.expected);
}

TEST(CardHeights, LongDepartmentNamesGrowTheirLines)
{
    // Four hundred characters, enough to wrap over several lines.
    const QString longName = QString(400, QChar(0x90E8));
    const MemberInfoUnionObject two = card(0, QString(), {QStringLiteral("部"), longName});
    const QList<double> lines = TextMeasure::getDeparmentHeightWithUnionObect(two);
    // The list is indexed below, so a wrong size has to stop the test here.
    ASSERT_EQ(lines.size(), 2);
    const double oneLine =
        TextMeasure::getRowHeight(QStringLiteral("部"), 14, TextMeasure::mainScreenWidth() - 100);
    EXPECT_EQ(lines[0], oneLine < 17 ? 80 : oneLine + 62);
    // The long name must take more than two lines of text besides the fixed 62.
    EXPECT_GT(lines[1], 2 * oneLine + 62);
    EXPECT_GT(TextMeasure::getContentHeightWithUnionObect(two), 176 + 2 * 80 + oneLine);
}

TEST(TextMeasure, WidthIsBoundedAndHeightGrowsWithWrapping)
{
    const QString text = QStringLiteral("一段用来测量的文字，一段用来测量的文字");
    // The text is wider than 60, so the result has to be held to that bound.
    EXPECT_LE(TextMeasure::getRowWidth(text, 14, 60, 1000), 60);
    EXPECT_GT(TextMeasure::getRowWidth(QStringLiteral("宽"), 14, 500, 100), 0);
    // The same text wraps at 60 and needs fewer lines at 2000, so the narrow column must be
    // taller.
    EXPECT_GT(TextMeasure::getRowHeight(text, 14, 60), TextMeasure::getRowHeight(text, 14, 2000));
    EXPECT_EQ(TextMeasure::getRowHeight(QString(), 14, 100),
              TextMeasure::getRowHeight(QString(), 14, 100));
}

TEST(EmoticonCodes, EveryBracketedCode)
{
    // Matches keep their brackets and come in text order. In "[[a]]" only the inner pair matches,
    // so a match holds no further bracket. An empty pair counts, an unclosed one doesn't.
    const struct
    {
        const char* text;
        QStringList matches;
    } cases[] = {
        {"你好[微笑]再见[Smile]", {QStringLiteral("[微笑]"), QStringLiteral("[Smile]")}},
        {"[[a]]", {QStringLiteral("[a]")}},
        {"[]", {QStringLiteral("[]")}},
        {"no codes [here", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppCenter::regex(QString::fromUtf8(c.text)), c.matches) << c.text;
    EXPECT_FALSE(AppCenter::getHtmlHttp().isEmpty());
}

} // namespace
