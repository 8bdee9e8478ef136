// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Model/OrgMember.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/Organization/View/Cell/CompanyCell.h"
#include "Contact/Organization/View/Cell/SchoolCell.h"
#include "UserInfo/Controller/MineInfoEditViewControllor.h"
#include "UserInfo/Controller/UserInfoWindowController.h"
#include "UserInfo/PersonCardFixture.h"
#include "UserInfo/View/CompanyEditCell.h"
#include "UserInfo/View/MineEditHeaderView.h"
#include "UserInfo/View/MineShowHeaderView.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <gtest/gtest.h>

using namespace PersonCard;
using TestSupport::waitUntil;

namespace {

// Finds the alert on screen, or nullptr. Tests dismiss it with done(0), which hides it, so the
// next poll cannot mistake an old alert for a new one.
QMessageBox* openAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool())
            return box;
    }
    return nullptr;
}

class MineInfoWindowTest : public Fixture
{
protected:
    // The window is shared and outlives the test, so it is taken out of edit mode and closed here;
    // otherwise the next test would start with this one's state. It must happen before
    // Fixture::TearDown lets go of the client.
    void TearDown() override
    {
        if (m_window) {
            m_window->setIsEdit(false);
            m_window->close();
        }
        Fixture::TearDown();
    }

    // The window as the program opens it: through the profile windows registered at start-up.
    MineInfoEditViewControllor& open()
    {
        UserInfoWindowController::install();
        ProfileWindows::shared()->loadMineInfoUser(kMe);
        // Taken after the load call, so the reference is to the shared window the program's own
        // path has just worked on, and TearDown knows what to close.
        m_window = &MineInfoEditViewControllor::shareInsdtance();
        return *m_window;
    }

    // Saves and waits for the outcome; nothing when the save ended without a request.
    std::optional<bool> save(MineInfoEditViewControllor& w)
    {
        // Three results are possible: true and false come from saveFinished, and an empty value
        // means that no report came, as when a check stops the save with an alert.
        std::optional<bool> finished;
        // The lambda writes to a local variable while the window lives on, so the connection has
        // to be removed before this function returns.
        const QMetaObject::Connection c = QObject::connect(
            &w, &MineInfoEditViewControllor::saveFinished, [&](bool ok) { finished = ok; });
        w.saveButton()->click();
        // Ends on the report or on an alert, whichever is seen first. An alert left open from an
        // earlier step would end this wait at once, so tests dismiss theirs before saving again.
        waitUntil([&] { return finished.has_value() || openAlert(); }, 30000);
        // A failure's alert follows its report.
        waitUntil([&] { return finished.has_value(); }, 2000);
        QObject::disconnect(c);
        return finished;
    }

    // Becomes null by itself if the window is destroyed, and stays null if open() was not reached,
    // so TearDown can test it before use.
    QPointer<MineInfoEditViewControllor> m_window;
};

} // namespace

// Saves twice: first untouched, then with changes in the header and on the company card. The
// second result is checked in the server's report, the store, the signed-in user and the labels,
// because a save has to bring all four into line.
TEST_F(MineInfoWindowTest, SavingSendsOnlyTheChangedFieldsAndStoresThemOnceTaken)
{
    ASSERT_TRUE(signIn());
    MineInfoEditViewControllor& w = open();
    ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
    EXPECT_EQ(w.nameLabel()->text(), QStringLiteral("周明"));
    EXPECT_FALSE(w.isCanEdit());
    EXPECT_TRUE(w.editButton()->isVisible());
    EXPECT_TRUE(w.showTableHeaderView()->isVisible());

    // Nothing changed: nothing is sent, and the window is back in view mode.
    w.editButton()->click();
    ASSERT_TRUE(w.isCanEdit());
    ASSERT_EQ(w.companyEditCells().size(), 1);
    // Empties the server's report so that the check below sees only what this save sends.
    m_server.command(QStringLiteral("clear-report"));
    // A save with nothing to send still reports success; it does not end silently.
    EXPECT_EQ(save(w), std::optional<bool>(true));
    EXPECT_FALSE(w.isCanEdit());
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("modify-profile")).isEmpty());

    w.editButton()->click();
    MineEditHeaderView* header = w.editTableHeaderView();
    header->nameLabel()->setText(QStringLiteral("周晓明"));
    header->schoolLabel()->setText(QStringLiteral("中山大学"));
    header->homeProvinceBox()->setCurrentIndex(
        header->homeProvinceBox()->findText(QStringLiteral("广东")));
    // Called here with the box and its new index, to fill the dependent boxes. The city and
    // district it selects, 广州 and 越秀区, come back below as parts of the stored home town.
    header->changeProvinceComboBox(header->homeProvinceBox(),
                                   header->homeProvinceBox()->currentIndex());
    EXPECT_EQ(header->homeCityBox()->currentText(), QStringLiteral("广州"));
    EXPECT_EQ(header->homeDistrictBox()->currentText(), QStringLiteral("越秀区"));
    // This field belongs to the membership and not to the profile, so it travels in a request of
    // its own, counted separately below.
    w.companyEditCells().first()->detailPhoneLabel()->setText(QStringLiteral("13912345678"));
    // Lets pending layout and paint events run before the picture is taken. The pictures are for
    // looking at; no check depends on them.
    TestSupport::pumpFor(100);
    QDir().mkpath(QStringLiteral(TESSEL_BINARY_DIR "/screenshots"));
    w.grab().save(QStringLiteral(TESSEL_BINARY_DIR "/screenshots/mine-info-edit.png"));
    EXPECT_EQ(save(w), std::optional<bool>(true));
    // value(0) yields an empty string when there is no such line, so a request that was not sent
    // fails the comparison instead of reading past the list. The line names the sent keys, which
    // shows that birthday, sex and address were left out.
    EXPECT_EQ(m_server.reportLines(QStringLiteral("account modify-profile 300001")).value(0),
              QStringLiteral("account modify-profile 300001 profile-id+name+hometown+school"));
    EXPECT_EQ(m_server.reportLines(QStringLiteral("org modify-member")).size(), 1);
    const AppUserPtr stored = store().loadUserInfo(kMe);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->nickName, QStringLiteral("周晓明"));
    EXPECT_EQ(stored->homeTown, QStringLiteral("广东@/广州@/越秀区"));
    EXPECT_EQ(AppCenter::sharedInstance().appUser()->nickName, QStringLiteral("周晓明"));
    EXPECT_EQ(w.nameLabel()->text(), QStringLiteral("周晓明"));
    EXPECT_EQ(w.showTableHeaderView()->schoolShowLabel()->text(), QStringLiteral("中山大学"));
    const QList<MemberInfoUnionObjectPtr> cards = store().loadMemberInfoWithAccount(kMe, -1);
    // The seed gives the user one membership in the company and one in the school, in that order
    // here; the phone was typed on the company card, hence first().
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards.first()->member->officeTEL, QStringLiteral("13912345678"));
}

TEST_F(MineInfoWindowTest, ATeachersSchoolCardEditsItsOfficePhoneAndTheSaveSendsIt)
{
    ASSERT_TRUE(signIn());
    MineInfoEditViewControllor& w = open();
    ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
    // View mode: the organisation pages' own cards, read-only, with the window's ribbon.
    ASSERT_EQ(w.cardViews().size(), 2);
    // Cards follow the order of the memberships, company first and school second. The casts return
    // null for a different cell type, so they check the type as well as fetch the cell.
    EXPECT_TRUE(qobject_cast<CompanyCell*>(w.cardViews().at(0)));
    auto* shown = qobject_cast<SchoolCell*>(w.cardViews().at(1));
    ASSERT_TRUE(shown && shown->detailPhoneLabel);
    EXPECT_TRUE(shown->detailPhoneLabel->isReadOnly());
    EXPECT_EQ(shown->baseView()->geometry(), QRect(30, 5, 370, 25));
    EXPECT_EQ(shown->baseView()->image().size(), QSize(370, 25)) << "the ribbon fills its frame";
    QDir().mkpath(QStringLiteral(TESSEL_BINARY_DIR "/screenshots"));
    auto* rows = w.findChild<QScrollArea*>(QStringLiteral("infoTable"));
    ASSERT_TRUE(rows);
    // The layout has to settle before the scroll position can be worked out, and the scrolling has
    // to be painted before the grab, hence a pump on either side.
    TestSupport::pumpFor(100);
    rows->ensureWidgetVisible(shown->detailPhoneLabel, 0, 20);
    TestSupport::pumpFor(100);
    w.grab().save(QStringLiteral(TESSEL_BINARY_DIR "/screenshots/mine-info-view-school.png"));
    // schoolCells() lists cells of the editor only; the read-only school card above is reached
    // through cardViews().
    EXPECT_TRUE(w.schoolCells().isEmpty());

    // Edit mode: the company card is the editor's, the teacher's phone an empty bordered field.
    w.editButton()->click();
    ASSERT_EQ(w.companyEditCells().size(), 1);
    ASSERT_EQ(w.schoolCells().size(), 1);
    SchoolCell* school = w.schoolCells().first();
    ASSERT_TRUE(school->detailPhoneLabel);
    EXPECT_FALSE(school->detailPhoneLabel->isReadOnly());
    EXPECT_TRUE(school->detailPhoneLabel->text().isEmpty());
    EXPECT_EQ(school->detailPhoneLabel->placeholderText(), QStringLiteral("未填写"));
    EXPECT_TRUE(school->officePhoneLink().isEmpty()) << "no link while it is edited";

    // A number that is not one: alert, nothing sent, still editing.
    m_server.command(QStringLiteral("clear-report"));
    // The button is clicked directly because save() would go on waiting for a report that a failed
    // check does not give.
    school->detailPhoneLabel->setText(QStringLiteral("12ab"));
    w.saveButton()->click();
    ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }));
    EXPECT_EQ(openAlert()->text(), QStringLiteral("电话号码格式不正确！"));
    // Dismissed now, since the save() further down stops its first wait as soon as it finds an
    // open alert.
    openAlert()->done(0);
    EXPECT_TRUE(w.isCanEdit());
    // "modify-" occurs in the report lines of both profile and membership changes, so one look
    // covers both kinds of request.
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("modify-")).isEmpty());

    school->detailPhoneLabel->setText(QStringLiteral("13987654321"));
    rows->ensureWidgetVisible(school->detailPhoneLabel, 0, 20);
    TestSupport::pumpFor(100);
    w.grab().save(QStringLiteral(TESSEL_BINARY_DIR "/screenshots/mine-info-edit-school.png"));
    EXPECT_EQ(save(w), std::optional<bool>(true));
    const QList<MemberInfoUnionObjectPtr> cards = store().loadMemberInfoWithAccount(kMe, -1);
    ASSERT_EQ(cards.size(), 2);
    // The id is read from the store and not written into the test, so the expected line names the
    // school membership whatever id it was given.
    const QString memberId = cards.at(1)->member->memberId;
    EXPECT_EQ(m_server.reportLines(QStringLiteral("org modify-member")),
              QStringList{QStringLiteral("org modify-member %1 tel-office").arg(memberId)})
        << "the school phone alone, nothing of the untouched company card";
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("modify-profile")).isEmpty());
    EXPECT_EQ(cards.at(1)->member->officeTEL, QStringLiteral("13987654321"));
    // The company card was on screen in edit mode during the same save, so this shows that its
    // membership was not touched.
    EXPECT_TRUE(cards.at(0)->member->officeTEL.isEmpty());

    // Back in view mode, the card shows the saved number, read-only and as a link.
    EXPECT_FALSE(w.isCanEdit());
    // Fetched again instead of reusing the pointer from before the edit, so the check does not
    // rely on cells surviving the change of mode.
    auto* saved = qobject_cast<SchoolCell*>(w.cardViews().value(1));
    ASSERT_TRUE(saved && saved->detailPhoneLabel);
    EXPECT_EQ(saved->detailPhoneLabel->text(), QStringLiteral("13987654321"));
    EXPECT_EQ(saved->officePhoneLink(), QStringLiteral("tel:13987654321"));
}

// Covers three ways for a save to fail, in order: a local check stops it, the server refuses it,
// and no answer comes. In each the window must stay in edit mode or the old values must remain
// stored.
TEST_F(MineInfoWindowTest, AFailedOrRefusedSaveChangesNothingAndStaysInEditMode)
{
    ASSERT_TRUE(signIn());
    MineInfoEditViewControllor& w = open();
    w.editButton()->click();
    MineEditHeaderView* header = w.editTableHeaderView();

    // Checks before anything is sent, one table of inputs.
    struct Case
    {
        std::function<void()> edit;
        QString alert;
    };
    // The lambdas capture the variable header by reference, not the pointer it holds now, so they
    // follow when the loop assigns the header of the new edit session.
    const QList<Case> cases = {
        {[&] { header->schoolLabel()->setText(QString(21, QChar(0x5b66))); },
         QStringLiteral("毕业院校超出二十个字")},
        {[&] {
             header->birthMonthBox()->setEditText(QStringLiteral("2月"));
             header->birthDayBox()->setEditText(QStringLiteral("30日"));
             header->birthYearBox()->setEditText(QStringLiteral("1990年"));
         },
         QStringLiteral("生日日期不正确")},
        {[&] { header->nameLabel()->setText(QStringLiteral("周,明")); },
         QStringLiteral("输入内容不能包含逗号")},
        {[&] { w.companyEditCells().first()->detailEmailLabel()->setText(QStringLiteral("x@")); },
         QStringLiteral("邮箱地址格式不正确！")},
    };
    // Cleared once before the loop and read once after it, so a request from whichever row would
    // be caught.
    m_server.command(QStringLiteral("clear-report"));
    for (const Case& c : cases) {
        // Edit mode is set again for each row and the header fetched after it, since a row is
        // meant to raise its own alert and not that of the row before.
        w.setIsEdit(true);
        header = w.editTableHeaderView();
        c.edit();
        w.saveButton()->click();
        ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; })) << c.alert.toStdString();
        EXPECT_EQ(openAlert()->text(), c.alert);
        openAlert()->done(0);
        EXPECT_TRUE(w.isCanEdit());
    }
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("modify-")).isEmpty());

    // The server refuses: the store, the record and the view keep the old values.
    w.setIsEdit(true);
    header = w.editTableHeaderView();
    header->nameLabel()->setText(QStringLiteral("别名"));
    // Remembered instead of written out, because the name in the signed-in user has its own source
    // and need not match the one in the store.
    const QString signedInName = AppCenter::sharedInstance().appUser()->nickName;
    // From here the server answers this request with a 403 error, so the save passes the local
    // checks and fails only at the far end.
    m_server.command(QStringLiteral("iq-error group.q jabber:iq:group 0070002 403 refused"));
    EXPECT_EQ(save(w), std::optional<bool>(false));
    ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }));
    EXPECT_EQ(openAlert()->text(), QStringLiteral("提交信息失败，请重新填写资料"));
    openAlert()->done(0);
    EXPECT_TRUE(w.isCanEdit());
    // What the user typed stays in the editor for another try, while the window's own name label,
    // checked below, still shows the stored name.
    EXPECT_EQ(header->nameLabel()->text(), QStringLiteral("别名"));
    EXPECT_EQ(store().loadUserInfo(kMe)->nickName, QStringLiteral("周明"));
    EXPECT_EQ(AppCenter::sharedInstance().appUser()->nickName, signedInName);
    EXPECT_EQ(w.nameLabel()->text(), QStringLiteral("周明"));

    // No answer at all: the request times out as failed, with the same result.
    ClockGuard clock;
    // Removes the error rule first, so that silence is the only behaviour in force for the next
    // request.
    m_server.command(QStringLiteral("iq-clear"));
    m_server.command(QStringLiteral("iq-silent group.q jabber:iq:group"));
    // Declared before scope and so destroyed after it: the connection is gone before the variable
    // it writes to.
    std::optional<bool> finished;
    // The window outlives the test: the connection ends with this scope.
    QObject scope;
    QObject::connect(&w, &MineInfoEditViewControllor::saveFinished, &scope,
                     [&](bool ok) { finished = ok; });
    // The header still holds the name from the refused save, so there is a change to send without
    // typing anything.
    w.saveButton()->click();
    ASSERT_TRUE(w.isSaving());
    // Moves the clock by up to 40 seconds in about two real ones, 40 steps of 50 ms. The pump
    // after each step lets timers notice the new time, and the loop stops at the first report.
    for (int i = 0; i < 40 && !finished; ++i) {
        clock.advanceMs(1000);
        TestSupport::pumpFor(50);
    }
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(*finished);
    EXPECT_EQ(store().loadUserInfo(kMe)->nickName, QStringLiteral("周明"));
    m_server.command(QStringLiteral("iq-clear"));
}

TEST_F(MineInfoWindowTest, ValuesTheServerGaveDoNotBlockASaveOfWhatTheUserChanged)
{
    ASSERT_TRUE(signIn());
    // The server holds an office landline and an intranet address on the user's company card,
    // neither of the forms the editor asks for.
    OrgMemberPtr company;
    // 9100 is the company's id in the seed; the school membership has to be passed over, because
    // the values below go on the company card.
    for (const OrgMemberPtr& member : store().loadOrg_member(kMe)) {
        if (member && member->orgId == QLatin1String("9100"))
            company = member;
    }
    ASSERT_TRUE(company);
    for (const auto& [key, value] :
         {std::pair{QStringLiteral("tel-office"), QStringLiteral("0571-88000001")},
          std::pair{QStringLiteral("email"), QStringLiteral("zhou.ming@yunfan.local")}}) {
        std::optional<bool> ok;
        // Sent through the model and not through the window, so the editor's format checks do not
        // see these values and the server can hold them.
        PersonInfoViewModel::sendModifyMyMemberInfoRequestWithOrgMember(
            company, key, value, [&](bool done) { ok = done; });
        ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 10000));
        ASSERT_TRUE(*ok) << key.toStdString();
    }
    // The window shows what the store holds, so the server's new values are fetched before it is
    // opened.
    ASSERT_EQ(fetch(kMe), PersonInfoViewModel::Outcome::Stored);
    // And a school name longer than the editor lets one type.
    const QString longSchool = QStringLiteral("浙江省杭州市西湖区云帆职业技术学院继续教育学院");
    // The sample has 23 characters. If it were shortened to 20 or fewer, the test would no longer
    // cover an overlong stored value, hence the assertion.
    ASSERT_GT(longSchool.size(), 20);
    std::optional<bool> schoolSet;
    PersonInfoViewModel::sendModifyMyInfoRequestWithKey(QStringLiteral("school"), longSchool,
                                                        [&](bool done) { schoolSet = done; });
    ASSERT_TRUE(waitUntil([&] { return schoolSet.has_value(); }, 10000));
    ASSERT_TRUE(*schoolSet);

    MineInfoEditViewControllor& w = open();
    ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
    w.editButton()->click();
    ASSERT_EQ(w.companyEditCells().size(), 1);
    CompanyEditCell* card = w.companyEditCells().first();
    ASSERT_EQ(card->detailPhoneLabel()->text(), QStringLiteral("0571-88000001"));
    ASSERT_EQ(card->detailEmailLabel()->text(), QStringLiteral("zhou.ming@yunfan.local"));
    m_server.command(QStringLiteral("clear-report"));
    ASSERT_EQ(w.editTableHeaderView()->schoolLabel()->text(), longSchool);
    w.editTableHeaderView()->nameLabel()->setText(QStringLiteral("周明明"));
    // Passes although phone, email and school would each fail the editor's checks: only values
    // that differ from the stored ones are examined, and here that is the name.
    EXPECT_EQ(save(w), std::optional<bool>(true));
    EXPECT_EQ(openAlert(), nullptr);
    EXPECT_EQ(m_server.reportLines(QStringLiteral("account modify-profile 300001")),
              QStringList{QStringLiteral("account modify-profile 300001 profile-id+name")});
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("org modify-member")).isEmpty())
        << "the untouched card is not sent";
    EXPECT_EQ(store().loadUserInfo(kMe)->nickName, QStringLiteral("周明明"));
    EXPECT_EQ(store().loadUserInfo(kMe)->school, longSchool);

    // What the user types himself is checked.
    w.editButton()->click();
    card = w.companyEditCells().first();
    // Same form as the stored number and different in the last digit only. It is refused because
    // it is now the user's change, while the stored one was let through above.
    card->detailPhoneLabel()->setText(QStringLiteral("0571-88000002"));
    w.saveButton()->click();
    ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }));
    EXPECT_EQ(openAlert()->text(), QStringLiteral("电话号码格式不正确！"));
    openAlert()->done(0);
    EXPECT_TRUE(w.isCanEdit());
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("org modify-member")).isEmpty());
}

// A birthday the server stored that is no date does not stand in the way of another change;
// the boxes are checked once the user touches them.
TEST_F(MineInfoWindowTest, AStoredBirthdayThatIsNoDateIsCheckedOnlyWhenTheBoxesChange)
{
    ASSERT_TRUE(signIn());
    // Gives each pass a name of its own, 周明1 and then 周明2, so that the name always differs from
    // the stored one and has to be sent.
    int round = 0;
    // One value has zeros for year, month and day; the other looks ordinary but names a day
    // February does not have.
    for (const QString& storedBirthday :
         {QStringLiteral("0000-00-00 00:00:00.000"), QStringLiteral("1990-02-30 00:00:00.000")}) {
        SCOPED_TRACE(storedBirthday.toStdString());
        std::optional<bool> set;
        PersonInfoViewModel::sendModifyMyInfoRequestWithKey(
            QStringLiteral("birthday"), storedBirthday, [&](bool done) { set = done; });
        ASSERT_TRUE(waitUntil([&] { return set.has_value(); }, 10000));
        ASSERT_TRUE(*set);
        ASSERT_EQ(fetch(kMe), PersonInfoViewModel::Outcome::Stored);
        // Only the date part, ten characters, is compared. It confirms that the impossible date
        // really reached the store; otherwise the rest would test an ordinary birthday.
        ASSERT_EQ(store().loadUserInfo(kMe)->birthday.left(10), storedBirthday.left(10));

        MineInfoEditViewControllor& w = open();
        ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
        w.editButton()->click();
        MineEditHeaderView* header = w.editTableHeaderView();
        const QString name = QStringLiteral("周明%1").arg(++round);
        header->nameLabel()->setText(name);
        m_server.command(QStringLiteral("clear-report"));
        EXPECT_EQ(save(w), std::optional<bool>(true));
        // The text after << is evaluated only when the expectation fails, that is when an alert
        // exists, so the null pointer is not followed in the passing case.
        EXPECT_EQ(openAlert(), nullptr) << openAlert()->text().toStdString();
        if (QMessageBox* alert = openAlert())
            alert->done(0);
        EXPECT_EQ(m_server.reportLines(QStringLiteral("account modify-profile 300001")),
                  QStringList{QStringLiteral("account modify-profile 300001 profile-id+name")});
        EXPECT_EQ(store().loadUserInfo(kMe)->nickName, name);

        // A date the user picks is checked and sent.
        w.editButton()->click();
        // The header is fetched again for the new edit session, as in the other tests.
        header = w.editTableHeaderView();
        header->birthYearBox()->setEditText(QStringLiteral("1990年"));
        header->birthMonthBox()->setEditText(QStringLiteral("2月"));
        header->birthDayBox()->setEditText(QStringLiteral("31日"));
        w.saveButton()->click();
        ASSERT_TRUE(waitUntil([] { return openAlert() != nullptr; }));
        EXPECT_EQ(openAlert()->text(), QStringLiteral("生日日期不正确"));
        w.grab().save(QStringLiteral(TESSEL_BINARY_DIR "/screenshots/mine-info-birthday.png"));
        openAlert()->done(0);
        // The window is still in edit mode with 1990 and February in place, so changing the day
        // alone completes the date 1990-02-28.
        header->birthDayBox()->setEditText(QStringLiteral("28日"));
        m_server.command(QStringLiteral("clear-report"));
        EXPECT_EQ(save(w), std::optional<bool>(true));
        // The name was stored by the first save of this pass, so the birthday is the only key left
        // to send.
        EXPECT_EQ(m_server.reportLines(QStringLiteral("account modify-profile 300001")),
                  QStringList{QStringLiteral("account modify-profile 300001 profile-id+birthday")});
        EXPECT_EQ(store().loadUserInfo(kMe)->birthday.left(10), QStringLiteral("1990-02-28"));
        // Leaves the shared window closed and in view mode, so the next pass opens it as the first
        // one did.
        w.setIsEdit(false);
        w.close();
    }
}
