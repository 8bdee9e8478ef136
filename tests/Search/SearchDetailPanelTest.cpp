// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppPhoneUser.h"
#include "Frame/MainWindiwController.h"
#include "Frame/ViewController.h"
#include "Search/KVXTableView.h"
#include "Search/SearchBarViewController.h"
#include "Search/SearchInfoView.h"
#include "Search/SearchView.h"
#include "UserInfo/Controller/PersonInfoViewController.h"
#include "UserInfo/PersonCardFixture.h"

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using namespace PersonCard;
using TestSupport::waitUntil;

namespace {

// The search of the main window as start-up builds it: its field, its results and the detail
// panel beside them with the program's own person card.
class SearchDetailPanelTest : public Fixture
{
protected:
    // The content is null when a test ended before openMainWindow(). The window belongs to a
    // shared controller that outlives the test, so it is hidden here, before the base fixture
    // clears up.
    void TearDown() override
    {
        if (m_content)
            m_content->discontinue();
        MainWindiwController::shareInsdtance().window()->hide();
        Fixture::TearDown();
    }

    // Has to run before type() and clickRowOf(), which use m_content without a check. The window
    // is shown first and its content controller fetched after that.
    ViewController& openMainWindow()
    {
        MainWindiwController::shareInsdtance().showWindow();
        m_content = MainWindiwController::shareInsdtance().contentViewController();
        return *m_content;
    }

    // Sends one key press for each character, with the text in the event and no key code, and adds
    // to what the field already holds. It returns once the store's lists are loaded. A failed
    // ASSERT ends this helper only; the calling test goes on.
    void type(const QString& text)
    {
        SearchBarViewController* bar = m_content->searchBarVC();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(bar->searchBar, &press);
        }
        ASSERT_TRUE(waitUntil([&] { return !bar->isLoadingStore(); }));
        QCoreApplication::processEvents();
    }

    // Clicks the result row that holds `record`, as a person does.
    bool clickRowOf(const std::shared_ptr<NBUserBase>& record)
    {
        SearchView* results = m_content->searchShowView();
        KVXTableView* table = results->tableView;
        // Walks the flat rows as the table counts them, headers included, and maps each back to a
        // place in the results.
        for (int flat = 0; flat < table->numberOfRowsInTableView(table); ++flat) {
            const std::optional<IndexPath> path = table->tableViewIndexPathForRow(flat);
            // A header has no index path. The bounds are checked as well, so a path that does not
            // fit the present data is skipped and not read out of range.
            if (!path || path->section >= results->data.size() ||
                path->row >= results->data.at(path->section).size())
                continue;
            const SearchItem& item = results->data.at(path->section).at(path->row);
            const auto* shown = std::get_if<std::shared_ptr<NBUserBase>>(&item);
            // Compares pointers and not contents: the record must be the very object in the
            // current results, so callers take it from results->data after the search.
            if (!shown || *shown != record)
                continue;
            table->scrollRowToVisible(flat);
            QCoreApplication::processEvents();
            const QRect r = table->rectOfRow(flat);
            // The row's rectangle is in content coordinates; taking off the offset, read after
            // scrolling, gives the point in the viewport.
            const QPoint at(20, int(r.center().y() - table->scrollOffset()));
            QMouseEvent press(QEvent::MouseButtonPress, at, table->viewport()->mapToGlobal(at),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(table->viewport(), &press);
            return true;
        }
        // Reached when no row holds the record; callers assert on the result, so a missing row
        // shows up as a failed click.
        return false;
    }

    // Gives one digit per button in the order message, SMS, add friend, invite: "0,1,1,0" means
    // SMS and add friend. isVisibleTo(card) asks whether a button would show if the card did, so
    // the answer does not depend on the card being on screen.
    static QString shownButtons(PersonInfoViewController* card)
    {
        QStringList s;
        for (QPushButton* b : {card->sendMsgButton(), card->sendSMSButton(),
                               card->addFriendButton(), card->inviteButton()})
            s << (b->isVisibleTo(card) ? QStringLiteral("1") : QStringLiteral("0"));
        return s.join(QLatin1Char(','));
    }

    // Null until openMainWindow() has run.
    ViewController* m_content = nullptr;
};

// The caller gives the profile id, and an empty one stands for a contact without an account.
AppPhoneUserPtr contact(const QString& record, const QString& name, const QString& mobile,
                        const QString& profileId, quint64 relation)
{
    auto c = std::make_shared<AppPhoneUser>();
    c->recordID = record;
    c->name = name;
    c->mobilePhone = mobile;
    c->profileId = profileId;
    c->relation = relation;
    return c;
}

} // namespace

TEST_F(SearchDetailPanelTest, APhoneBookContactPickedAfterAPersonTakesTheCardAndItsActions)
{
    ASSERT_TRUE(signIn());
    // The friend known in the directory; in the phone book an old classmate without an account
    // and the colleague, who has one.
    ASSERT_EQ(fetch(kFriend), PersonInfoViewModel::Outcome::Stored);
    // Stored before the main window opens. The two relations lead to different buttons: CanInvite
    // to invite alone, CanAdd to SMS and add friend.
    ASSERT_TRUE(store().insertPhoneContactUseTransaction(
        {contact(QStringLiteral("r1"), QStringLiteral("老同学"), QStringLiteral("13900009999"),
                 QString(), AppPhoneUser::CanInvite),
         contact(QStringLiteral("r2"), QStringLiteral("陈工"), QStringLiteral("13800000003"),
                 kColleague, AppPhoneUser::CanAdd)}));
    ViewController& content = openMainWindow();
    auto* card = qobject_cast<PersonInfoViewController*>(content.searchInfoView()->perVc());
    ASSERT_TRUE(card) << "the detail panel holds the program's person card";

    // "l": 林小雨 among the people, 老同学 in the phone book.
    type(QStringLiteral("l"));
    SearchView* results = content.searchShowView();
    ASSERT_TRUE(results->isVisible());
    std::shared_ptr<NBUserBase> friendRow, classmateRow;
    // Looks the rows up by profile id and by number, not by position, and keeps the pointers from
    // the results because clickRowOf() compares identity. std::as_const keeps the loop from
    // detaching the shared list.
    for (const QList<SearchItem>& section : std::as_const(results->data)) {
        for (const SearchItem& item : section) {
            const auto* record = std::get_if<std::shared_ptr<NBUserBase>>(&item);
            // A "more" row is a string and not a record, so get_if gives null for it.
            if (!record)
                continue;
            if (const auto user = std::dynamic_pointer_cast<AppUser>(*record);
                user && user->profileId == kFriend)
                friendRow = user;
            if (const auto c = std::dynamic_pointer_cast<AppPhoneUser>(*record);
                c && c->mobilePhone == QLatin1String("13900009999"))
                classmateRow = c;
        }
    }
    ASSERT_TRUE(friendRow && classmateRow);

    // The friend goes first on purpose: the card then holds a person and shows the message button,
    // both of which the next click must replace.
    ASSERT_TRUE(clickRowOf(friendRow));
    EXPECT_TRUE(content.searchInfoView()->isVisible());
    EXPECT_EQ(content.searchInfoView()->currentIndex(), 0);
    EXPECT_EQ(card->nickNameLabel()->text(), QStringLiteral("林小雨"));
    EXPECT_EQ(shownButtons(card), QStringLiteral("1,0,0,0"));

    ASSERT_TRUE(clickRowOf(classmateRow));
    EXPECT_EQ(content.searchInfoView()->currentIndex(), 0);
    // The card must hold the same object as the row, and no person beside it; a person left over
    // would mix two records on one card.
    EXPECT_EQ(card->phoneUser(), classmateRow);
    EXPECT_FALSE(card->appUser());
    EXPECT_EQ(card->nickNameLabel()->text(), QStringLiteral("老同学"));
    EXPECT_EQ(shownButtons(card), QStringLiteral("0,0,0,1")) << "none of the friend's actions";
    // The folder has to exist first, because saving a pixmap does not create it.
    QDir().mkpath(QStringLiteral(TESSEL_BINARY_DIR "/screenshots"));
    MainWindiwController::shareInsdtance().window()->grab().save(
        QStringLiteral(TESSEL_BINARY_DIR "/screenshots/search-detail-phone-contact.png"));
    // The action is the contact's: his number is invited.
    card->inviteButton()->click();
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("mobile=13900009999"), 10000).isEmpty());

    // A registered contact: his card is fetched as his own, and adding asks for him.
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // Removes the "l", so the next search is for "c" and not "lc". There is no wait here; the one
    // in type() covers both keys.
    QApplication::sendEvent(content.searchBarVC()->searchBar, &erase);
    type(QStringLiteral("c"));
    std::shared_ptr<NBUserBase> colleagueRow;
    // The second search has its own results, so the colleague is looked up afresh. He is matched
    // by profile id, which the old classmate lacks.
    for (const QList<SearchItem>& section : std::as_const(results->data)) {
        for (const SearchItem& item : section) {
            const auto* record = std::get_if<std::shared_ptr<NBUserBase>>(&item);
            if (const auto c = record ? std::dynamic_pointer_cast<AppPhoneUser>(*record) : nullptr;
                c && c->profileId == kColleague)
                colleagueRow = c;
        }
    }
    ASSERT_TRUE(colleagueRow);
    // Empties the server's report before the click, so the profile request awaited below can only
    // be one that came after it.
    m_server.command(QStringLiteral("clear-report"));
    ASSERT_TRUE(clickRowOf(colleagueRow));
    EXPECT_EQ(card->phoneUser(), colleagueRow);
    // Read right after the click, before the wait for his details: the buttons follow from the
    // phone book record alone.
    EXPECT_EQ(shownButtons(card), QStringLiteral("0,1,1,0"));
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("get-member-profile ") + kColleague, 10000)
                     .isEmpty());
    // Not stored before, he is named once his details came.
    ASSERT_TRUE(waitUntil([&] { return card->shownPass() == 2; }, 10000));
    EXPECT_EQ(card->nickNameLabel()->text(), QStringLiteral("陈工"));
    // The same buttons as before his details came: the fetched profile must not change what can be
    // done with him.
    EXPECT_EQ(shownButtons(card), QStringLiteral("0,1,1,0"));
}
