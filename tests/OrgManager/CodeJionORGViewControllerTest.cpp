// ctest-label: ui
#include "OrgManager/Controller/CodeJionORGViewController.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "OrgManager/Controller/OrgMembershipRequests.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using TestSupport::waitUntil;
using Join = OrgMembershipRequests::JoinOutcome;

namespace {

// Records each call and keeps its callback without answering. A test plays the server by taking a
// callback out and calling it, which lets it look at the page while a request is pending and
// choose each outcome.
class ScriptedJoin : public OrgMembershipRequests
{
public:
    QList<std::pair<QString, QString>> joins;
    QList<JoinDone> answers;
    QList<PullDone> pulls;

    void joinOrgByCode(const QString& orgId, const QString& code, JoinDone done) override
    {
        joins.append({orgId, code});
        answers.append(std::move(done));
    }
    void getMyAllInfo(PullDone done) override { pulls.append(std::move(done)); }
};

// Opens the join window for one organisation, with a fresh data folder and all membership requests
// going to `requests`.
class CodeJionORGViewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Files left by an earlier test are removed and the account's folder is made again before
        // selectDB() picks the database.
        QDir(Paths::appSupport()).removeRecursively();
        QDir().mkpath(Paths::appSupport() + QStringLiteral("/me/Tessel_DB"));
        auto me = std::make_shared<AppUser>();
        me->profileId = me->account = QStringLiteral("me");
        AppCenter::sharedInstance().setAppUser(me);
        AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("me"));
        DBserver::sharedInstance().selectDB(QStringLiteral("me"));
        // Set before the window is created, so none of its requests can go elsewhere. The shared
        // pointer refers to a fixture member, which is why TearDown() clears it before the members
        // are destroyed.
        OrgMembershipRequests::setShared(&requests);
        auto org = std::make_shared<AppOrganization>();
        org->orgId = QStringLiteral("9002");
        org->orgName = QStringLiteral("星海实验小学");
        org->agreeType = 1;
        controller = std::make_unique<CodeJionORGWindowController>();
        page().reloadData(org);
        controller->showWindow();
        ASSERT_TRUE(waitUntil([this] { return controller->window()->isVisible(); }));
    }
    void TearDown() override { OrgMembershipRequests::setShared(nullptr); }

    CodeJionORGViewController& page() { return *controller->contentViewController(); }
    // QPushButton::click() does nothing on a disabled button, so calling this while an attempt is
    // pending sends no second request.
    void type(const QString& code)
    {
        page().codeStrTextField->setText(code);
        page().joinBtn->click();
    }

    ScriptedJoin requests;
    std::unique_ptr<CodeJionORGWindowController> controller;
};

TEST_F(CodeJionORGViewControllerTest, ACodeIsCheckedBeforeAnythingIsSent)
{
    EXPECT_EQ(page().orgName->text(), QStringLiteral("星海实验小学"));
    // Too short and too long give different messages: 5 digits get the one about length, 19 digits
    // the one about format. The last case uses full-width digits, which Unicode counts as digits,
    // so a check with QChar::isDigit() would let them through.
    const std::pair<const char*, const char*> cases[] = {
        {"", "验证码不能为空，请输入申请加入组织验证码。"},
        {"12345", "输入的验证码字符格式为6-18位,请重新输入"},
        {"12a4567", "输入的验证码格式不正确，请重新输入！"},
        {"1234567890123456789", "输入的验证码格式不正确，请重新输入！"},
        {"１２３４５６", "输入的验证码格式不正确，请重新输入！"},
    };
    for (const auto& [code, message] : cases) {
        SCOPED_TRACE(code);
        type(QString::fromUtf8(code));
        EXPECT_EQ(page().msgLab->text(), QString::fromUtf8(message));
    }
    EXPECT_TRUE(requests.joins.isEmpty());
    controller->window()->grab().save(QStringLiteral("join-by-code-refused.png"));
    // Any edit of the code clears the line.
    page().codeStrTextField->insert(QStringLiteral("9"));
    EXPECT_TRUE(page().msgLab->text().isEmpty());
    type(QStringLiteral("135790"));
    ASSERT_EQ(requests.joins.size(), 1);
    EXPECT_EQ(requests.joins.first(),
              std::make_pair(QStringLiteral("9002"), QStringLiteral("135790")));
    EXPECT_FALSE(page().joinBtn->isEnabled()) << "one attempt at a time";
}

TEST_F(CodeJionORGViewControllerTest, RefusalsAndFailuresAreShownAndTheWindowStays)
{
    // All three outcomes leave the page ready for another try, and the loop depends on it: with
    // the button still disabled, the next type() would send nothing and the size check would fail.
    const std::pair<Join, const char*> cases[] = {
        {Join::Limit, "您申请加入的组织数已上限，无法再申请加入其他组织。"},
        {Join::WrongCode, "该验证码与该组织的加入验证码不相符，请重新输入"},
        {Join::Failed, "网络不给力,请重试！"},
    };
    for (const auto& [outcome, message] : cases) {
        SCOPED_TRACE(message);
        type(QStringLiteral("123456"));
        ASSERT_EQ(requests.answers.size(), 1);
        // Taking the callback out, not just calling it, keeps the list at one entry in every
        // round.
        requests.answers.takeFirst()(outcome);
        EXPECT_EQ(page().msgLab->text(), QString::fromUtf8(message));
        EXPECT_TRUE(page().joinBtn->isEnabled());
        EXPECT_TRUE(requests.pulls.isEmpty());
        EXPECT_TRUE(controller->window()->isVisible());
    }
}

TEST_F(CodeJionORGViewControllerTest, AJoinWhosePullFailsLeavesBothWindowsOpen)
{
    QWidget manager;
    // A plain widget plays the manager window; the object name is all that marks it as such.
    manager.setObjectName(QStringLiteral("OrgManager_ID"));
    manager.show();
    type(QStringLiteral("123456"));
    requests.answers.takeFirst()(Join::Joined);
    ASSERT_EQ(requests.pulls.size(), 1);
    // The join itself was accepted and only the pull after it failed, so the page shows the same
    // message as for a failed join and closes nothing.
    requests.pulls.takeFirst()(false);
    EXPECT_EQ(page().msgLab->text(), QStringLiteral("网络不给力,请重试！"));
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(manager.isVisible());
}

// Success takes two steps: the accepted join starts a pull, and only the pull's success closes the
// windows and posts the notifications.
TEST_F(CodeJionORGViewControllerTest, AJoinClosesBothWindowsAndShowsTheHelper)
{
    QWidget manager;
    manager.setObjectName(QStringLiteral("OrgManager_ID"));
    manager.show();
    QStringList posted;
    QVariantMap sentInfo;
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    // The observers write to local variables by reference, so their ids are kept and both are
    // removed at the end; the default centre outlives this test.
    const quint64 refresh = centre.addObserver(
        QStringLiteral("tableRefresh"), [&](const Notification&) { posted << "tableRefresh"; });
    const quint64 sent =
        centre.addObserver(QStringLiteral("DidMessageSend"), [&](const Notification& n) {
            posted << "DidMessageSend";
            sentInfo = n.userInfo;
        });
    type(QStringLiteral("123456"));
    requests.answers.takeFirst()(Join::Joined);
    ASSERT_EQ(requests.pulls.size(), 1);
    requests.pulls.takeFirst()(true);
    // Comparing the whole list checks the order and also that each notification came exactly once.
    EXPECT_EQ(posted, (QStringList{"tableRefresh", "DidMessageSend"}));
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_FALSE(manager.isVisible());
    const NBSessionItemPtr top =
        NBSessionMgr::defaultMgr().getSessionWithSID(QStringLiteral("sec.q"));
    ASSERT_TRUE(top);
    EXPECT_TRUE(sentInfo.contains(QStringLiteral("row")));
    centre.removeObserver(refresh);
    centre.removeObserver(sent);
}

TEST_F(CodeJionORGViewControllerTest, CancelClosesTheWindowAndALateAnswerChangesNothing)
{
    type(QStringLiteral("123456"));
    page().cancelBtn->click();
    EXPECT_FALSE(controller->window()->isVisible());
    // The page is destroyed while its callback is still held in `requests`. Calling the callback
    // afterwards must neither touch the page nor start a pull.
    controller.reset();
    requests.answers.takeFirst()(Join::WrongCode);
    EXPECT_TRUE(requests.pulls.isEmpty());
}

} // namespace
