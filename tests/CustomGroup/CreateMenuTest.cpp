// ctest-label: ui
#include "Frame/Controller/SetGroupFixture.h"

#include "Base/Tools/VerifyUtitle.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/WindowOpeners.h"
#include "CustomGroup/AddSeletedCell.h"
#include "CustomGroup/AddSeletedMenuViewController.h"
#include "CustomGroup/AddSeletedMenuWindowController.h"
#include "CustomGroup/AddTableView.h"
#include "CustomGroup/SetUpCustomGroupViewController.h"
#include "CustomGroup/SetUpCustomGroupWindowController.h"
#include "Frame/Controller/SetGroupViewController.h"
#include "Frame/Controller/SetGroupWindowController.h"
#include "Search/SearchBarViewController.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using TestSupport::waitUntil;

namespace {

// Sends one left-button or move event and then runs what it queued. Qt separates the button that
// caused the event from those held afterwards: a press has left for both, a release has left and
// none, and a move has none for both.
void mouse(QWidget* widget, QEvent::Type type, QPoint at)
{
    const QPointF p(at);
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, p, widget->mapToGlobal(p), button, buttons, {});
    QApplication::sendEvent(widget, &event);
    QCoreApplication::processEvents();
}

// The position is in the widget's own coordinates, so callers pass a viewport together with a
// point inside it.
void clickAt(QWidget* widget, QPoint at)
{
    mouse(widget, QEvent::MouseButtonPress, at);
    mouse(widget, QEvent::MouseButtonRelease, at);
}

// The create menu and the custom-group form through the program's own openers: the menu as the
// search bar's "+" shows it, the create-group window as start-up registers it.
class CreateMenuTest : public SetGroupFixture
{
protected:
    // The base fixture comes first, then the two window openers are installed so that the clicks
    // have something to open. The observers only count the requests to lay or lift the grey cover.
    void SetUp() override
    {
        SetGroupFixture::SetUp();
        SetGroupWindowController::install();
        AddSeletedMenuWindowController::install();
        m_notes.push_back(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("Notification_addBuildGroupGroupGrayView"),
            [this](const Notification&) { ++coversLaid; }));
        m_notes.push_back(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"),
            [this](const Notification&) { ++coversRemoved; }));
    }
    // Observers go first: they capture this fixture, and closing the windows below should not
    // reach its counters. The windows are shared instances that outlast the test, so they are
    // closed here, before the base fixture takes its own state down.
    void TearDown() override
    {
        for (quint64 token : m_notes)
            NotificationCenter::defaultCenter().removeObserver(token);
        // The three windows have different types, so each is cast to QWidget* to give the list a
        // single element type.
        for (QWidget* window : {static_cast<QWidget*>(&menu()),
                                static_cast<QWidget*>(&SetUpCustomGroupWindowController::shared()),
                                static_cast<QWidget*>(&SetGroupWindowController::shareInsdtance())})
            window->close();
        QCoreApplication::processEvents();
        SetGroupFixture::TearDown();
    }

    static AddSeletedMenuWindowController& menu()
    {
        return AddSeletedMenuWindowController::SharedInstance();
    }
    static AddTableView* table() { return menu().contentViewController()->tableView; }
    static SetUpCustomGroupViewController* form()
    {
        return SetUpCustomGroupWindowController::shared().contentViewController();
    }
    static SetGroupViewController* createWindow()
    {
        return SetGroupWindowController::shareInsdtance().contentViewController();
    }
    // Gives a point in the viewport of an unscrolled table. With a row height of 30, row 1 would
    // give y = 30 + 15 = 45.
    static QPoint rowCentre(int row)
    {
        return QPoint(40, row * AddSeletedMenuViewController::kRowHeight +
                              AddSeletedMenuViewController::kRowHeight / 2);
    }

    // The menu as the search bar's "+" opens it.
    void openMenuFromSearchBar()
    {
        // The bar is local and ends with this function, while the menu it opened is a shared
        // window and stays. The bar itself is not shown, which is why the button is tested with
        // isVisibleTo.
        SearchBarViewController bar;
        ASSERT_TRUE(bar.setGroupButton->isVisibleTo(&bar)) << "the + is offered with a menu";
        bar.setGroupButton->click();
        ASSERT_TRUE(waitUntil([] { return menu().isVisible(); })) << "the + opened no menu";
        TestSupport::pumpFor(20);
    }

    // GoogleTest builds a new fixture object for each test, so both counts start from zero.
    int coversLaid = 0;
    int coversRemoved = 0;
    // Tokens returned by addObserver, needed to remove the observers in TearDown.
    std::vector<quint64> m_notes;
};

TEST_F(CreateMenuTest, TheMenuShowsItsTwoRowsHighlightsTheHoveredOneAndStaysOpenOutsideThem)
{
    openMenuFromSearchBar();
    ASSERT_EQ(table()->numberOfRows(), 2);
    QStringList texts;
    for (int row = 0; row < 2; ++row) {
        auto* cell = qobject_cast<AddSeletedCell*>(table()->viewAtRow(row));
        ASSERT_TRUE(cell);
        // The tag matches the row index: 0 for the discussion group, 1 for the custom group.
        EXPECT_EQ(cell->cellTag, row);
        EXPECT_FALSE(cell->image->image().isNull()) << "row " << row << " has its picture";
        texts << cell->name->text();
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("创建讨论组"), QStringLiteral("创建自建群")}));

    QWidget* viewport = table()->viewport();
    mouse(viewport, QEvent::MouseMove, rowCentre(0));
    // Hovering selects the row and stores its index in preRow. Moving on must deselect the row
    // left behind, and leaving the viewport sets preRow to -1 with neither row selected.
    EXPECT_EQ(table()->preRow, 0);
    EXPECT_TRUE(table()->isRowSelected(0));
    mouse(viewport, QEvent::MouseMove, rowCentre(1));
    EXPECT_EQ(table()->preRow, 1);
    EXPECT_TRUE(table()->isRowSelected(1));
    EXPECT_FALSE(table()->isRowSelected(0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(table()->preRow, -1);
    EXPECT_FALSE(table()->isRowSelected(0) || table()->isRowSelected(1));

    // Below the last row nothing starts and the menu stays.
    if (viewport->height() > 2 * AddSeletedMenuViewController::kRowHeight + 1) {
        // The point lies just past the two rows, at twice the row height plus one. The check runs
        // only if the viewport is tall enough to contain it.
        clickAt(viewport, QPoint(40, 2 * AddSeletedMenuViewController::kRowHeight + 1));
        EXPECT_TRUE(menu().isVisible());
    }
    // Hovering and clicking outside the rows must not request the grey cover, which comes with
    // choosing a row.
    EXPECT_EQ(coversLaid, 0);
}

TEST_F(CreateMenuTest, DiscussionGroupRowOpensTheCreateWindowWithTheUserAlone)
{
    openMenuFromSearchBar();
    clickAt(table()->viewport(), rowCentre(0));
    EXPECT_FALSE(menu().isVisible()) << "a row's click closes the menu";
    EXPECT_EQ(coversLaid, 1);
    // The menu closes within the click, but the create window may appear later, so it is waited
    // for.
    ASSERT_TRUE(waitUntil([] { return SetGroupWindowController::shareInsdtance().isVisible(); }));
    // Type 0 is what this row passes on, where the custom-group form passes 6. The user is
    // preselected in both cases.
    EXPECT_EQ(createWindow()->type(), 0);
    ASSERT_EQ(createWindow()->ForeSelectedUsers.size(), 1);
    EXPECT_EQ(createWindow()->ForeSelectedUsers.first()->account, me->account);
}

TEST_F(CreateMenuTest, CustomGroupFormChecksTheNameAndHandsItOnWithTheApprovalSetting)
{
    openMenuFromSearchBar();
    clickAt(table()->viewport(), rowCentre(1));
    EXPECT_FALSE(menu().isVisible());
    ASSERT_TRUE(waitUntil([] { return SetUpCustomGroupWindowController::shared().isVisible(); }));
    EXPECT_EQ(coversLaid, 1);
    // The form belongs to a shared window, so this pointer stays usable after the window is closed
    // further down.
    SetUpCustomGroupViewController* f = form();
    EXPECT_TRUE(f->customGroupNameTF->text().isEmpty());
    EXPECT_FALSE(f->submitBtn->isEnabled()) << "an empty name cannot be submitted";
    EXPECT_TRUE(f->needVerifyBtn->isChecked());
    EXPECT_FALSE(f->noVerifyBtn->isChecked());
    // 1 goes with approval needed, which is the preset choice, and 0 with no approval.
    EXPECT_EQ(f->auditType, 1);

    // One name typed into the form: the text the field keeps, whether submitting is then possible,
    // and the message a submit leaves.
    struct Case
    {
        QString typed;
        QString kept;
        bool enabled;
        QString tipAfterSubmit; // empty: accepted
    };
    // Twenty-five characters, of which the field keeps the first twenty, ending at the 八 of the
    // eighth team.
    const QString twentyFive = QStringLiteral("星海研发部一组二组三组四组五组六组七组八组九组十百");
    // The space and the exclamation mark are kept in the field and leave the button enabled. Only
    // submitting rejects them, so the format check is separate from the empty-name check.
    const std::vector<Case> cases = {
        {QString(), QString(), false, {}},
        {QStringLiteral("星海 团队"), QStringLiteral("星海 团队"), true,
         QStringLiteral("群名称格式错误，请重新输入群名称")},
        {QStringLiteral("team!"), QStringLiteral("team!"), true,
         QStringLiteral("群名称格式错误，请重新输入群名称")},
        {twentyFive, twentyFive.left(20), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // setText emits textChanged but not textEdited, yet the form still updates its button and
        // clears the message left by the previous case.
        f->customGroupNameTF->setText(c.typed);
        EXPECT_EQ(f->customGroupNameTF->text(), c.kept);
        EXPECT_EQ(f->submitBtn->isEnabled(), c.enabled);
        EXPECT_TRUE(f->tipsLabel->text().isEmpty()) << "typing empties the message";
        // Acceptable names are not submitted here, because a successful submit closes the form
        // that the remaining steps still use.
        if (!c.enabled || c.tipAfterSubmit.isEmpty())
            continue;
        f->submitBtn->click();
        EXPECT_EQ(f->tipsLabel->text(), c.tipAfterSubmit);
        EXPECT_TRUE(SetUpCustomGroupWindowController::shared().isVisible());
    }
    f->submitBtn->setEnabled(true);
    f->customGroupNameTF->clear();
    // Called directly, since a click on a disabled button does nothing. This reaches the action's
    // own check for an empty name.
    f->submitBtnAction();
    EXPECT_EQ(f->tipsLabel->text(), QStringLiteral("请输入群名称"));

    // The radio pair: off and on again leaves approval needed; "no approval" alone gives 0.
    f->noVerifyBtn->click();
    EXPECT_EQ(f->auditType, 0);
    EXPECT_FALSE(f->needVerifyBtn->isChecked());
    f->needVerifyBtn->click();
    EXPECT_EQ(f->auditType, 1);
    EXPECT_FALSE(f->noVerifyBtn->isChecked());
    f->noVerifyBtn->click();
    f->customGroupNameTF->setText(QStringLiteral("星海Team2"));
    // Taken just before the submit, so the later comparison covers only what the submit itself
    // does to the cover.
    const int removedBefore = coversRemoved;
    f->submitBtn->click();
    EXPECT_FALSE(SetUpCustomGroupWindowController::shared().isVisible()) << "the form goes at once";
    ASSERT_TRUE(waitUntil([] { return SetGroupWindowController::shareInsdtance().isVisible(); }));
    EXPECT_EQ(coversRemoved, removedBefore) << "the cover stays for the create-group window";
    // The create window receives the custom-group type, the approval choice made last and the name
    // as typed.
    EXPECT_EQ(createWindow()->type(), 6);
    EXPECT_EQ(createWindow()->auditType, 0);
    EXPECT_EQ(createWindow()->customGroupName, QStringLiteral("星海Team2"));
    ASSERT_EQ(createWindow()->ForeSelectedUsers.size(), 1);
    EXPECT_EQ(createWindow()->ForeSelectedUsers.first()->account, me->account);
}

TEST_F(CreateMenuTest, ClosingTheFormLiftsTheCoverAndReopeningStartsAfresh)
{
    openMenuFromSearchBar();
    clickAt(table()->viewport(), rowCentre(1));
    ASSERT_TRUE(waitUntil([] { return SetUpCustomGroupWindowController::shared().isVisible(); }));
    // The name and the radio choice are changed from their presets so that the second opening has
    // something to reset.
    form()->customGroupNameTF->setText(QStringLiteral("abc"));
    form()->noVerifyBtn->click();
    // Looked up by object name, so this test depends on the window's close button keeping the name
    // "closeButton".
    auto* close = SetUpCustomGroupWindowController::shared().findChild<QPushButton*>(
        QStringLiteral("closeButton"));
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(SetUpCustomGroupWindowController::shared().isVisible());
    // Closing without submitting lifts the cover, unlike a submit, which leaves it for the next
    // window.
    EXPECT_EQ(coversRemoved, 1);

    openMenuFromSearchBar();
    clickAt(table()->viewport(), rowCentre(1));
    ASSERT_TRUE(waitUntil([] { return SetUpCustomGroupWindowController::shared().isVisible(); }));
    // The same shared form is shown again, so the empty name, the preset approval and the disabled
    // button mean it was reset and not rebuilt.
    EXPECT_TRUE(form()->customGroupNameTF->text().isEmpty());
    EXPECT_EQ(form()->auditType, 1);
    EXPECT_TRUE(form()->needVerifyBtn->isChecked());
    EXPECT_FALSE(form()->submitBtn->isEnabled());
}

} // namespace
