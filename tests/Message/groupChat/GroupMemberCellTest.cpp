// ctest-label: ui
#include "Message/groupChat/GroupMemberCell.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppImageView.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

namespace {

// Checks how a group member row turns sex, role, group type, user type and presence into a role
// mark, placeholder avatar, status badge and dimming. This helper builds the member and records
// its presence in the shared NBCacheManager under the member's Jid, because presence is not part
// of the AppUser. It must therefore run before the row shows that member, as it does when called
// in the argument list of showGroupMember.
AppUserPtr rowMember(const QString& account, int sex, const QString& role, bool online,
                     int userType = 0)
{
    auto u = std::make_shared<AppUser>();
    u->account = account;
    u->Jid = account + QStringLiteral("@q");
    u->nickName = QStringLiteral("成员") + account;
    u->sex = sex;
    u->affiliation = role;
    u->userType = userType;
    NBCacheManager::sharedInstance().setPresenceForJid(
        u->Jid, online ? QStringLiteral("1,iPhone,0,(null)") : QStringLiteral("0,(null),0,(null)"));
    return u;
}

TEST(GroupMemberCellTest, MarkAvatarBadgeAndDimmingFollowSexRoleTypeAndPresence)
{
    // The owner is marked in group types 0, 1 and 2, with different artwork in type 2, while an
    // admin is marked only in type 2. Sex 0 and 1 have their own placeholders and other values get
    // the neutral one. A row is dimmed when the member is offline and userType is 0: the last case
    // is offline with userType 1 and stays bright.
    const struct
    {
        int sex;
        const char* role;
        int groupType;
        bool online;
        int userType;
        const char* mark;
        const char* placeHolder;
        const char* badge;
        bool dimmed;
    } cases[] = {
        {0, "owner", 0, true, 0, "讨论组管理员标志", "默认女头像", "[iPhone在线]", false},
        {1, "admin", 0, true, 0, "", "默认男头像", "[iPhone在线]", false},
        {2, "owner", 1, false, 0, "讨论组管理员标志", "默认头像", "[离线]", true},
        {1, "admin", 1, false, 0, "", "默认男头像", "[离线]", true},
        {0, "owner", 2, false, 0, "群主图标", "默认女头像", "[离线]", true},
        {0, "admin", 2, true, 0, "管理员图标", "默认女头像", "[iPhone在线]", false},
        {1, "member", 2, false, 0, "", "默认男头像", "[离线]", true},
        {-1, "member", 3, true, 0, "", "默认头像", "[iPhone在线]", false},
        {1, "member", 2, false, 1, "", "默认男头像", "[离线]", false},
    };
    GroupMemberCell cell;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // One reused row for every case: nothing of the previous member may stay.
        cell.showGroupMember(rowMember(QString::number(100 + n++), c.sex,
                                       QString::fromLatin1(c.role), c.online, c.userType),
                             c.groupType);
        EXPECT_EQ(cell.markName(), QString::fromUtf8(c.mark));
        // The cell itself is never shown, so isVisible() would be false for its children;
        // isVisibleTo asks whether they would appear once it is.
        EXPECT_EQ(cell.roleMark()->isVisibleTo(&cell), c.mark[0] != '\0');
        EXPECT_EQ(cell.placeHolderName(), QString::fromUtf8(c.placeHolder));
        EXPECT_EQ(cell.headView()->image(),
                  AppBundle::imageNamed(QString::fromUtf8(c.placeHolder)));
        EXPECT_EQ(cell.statusName(), QString::fromUtf8(c.badge));
        EXPECT_TRUE(cell.statusImg()->isVisibleTo(&cell));
        EXPECT_EQ(cell.isDimmed(), c.dimmed);
        EXPECT_DOUBLE_EQ(cell.headView()->alphaValue(), c.dimmed ? 0.4 : 1.0);
        // n was already advanced when the member was built, so the first case has account 100 and
        // n is 1 here: 100 + 1 - 1.
        EXPECT_EQ(cell.nameLabel()->text(), QStringLiteral("成员") + QString::number(100 + n - 1));
    }
}

TEST(GroupMemberCellTest, RowsLoadAvatarsUnderTheirMembersOwnTags)
{
    GroupMemberCell cell;
    cell.setCellTag(3);
    cell.showGroupMember(rowMember(QStringLiteral("200"), 1, QStringLiteral("member"), true), 2);
    const qint64 first = cell.headView()->tag();
    cell.showGroupMember(rowMember(QStringLiteral("201"), 1, QStringLiteral("member"), true), 2);
    EXPECT_NE(cell.headView()->tag(), first) << "a late picture of 200 must not land on 201";
    // The avatar's tag is the member's account as a number and changes with each member, while the
    // cell's own tag stays at the 3 set above.
    EXPECT_EQ(cell.headView()->tag(), 201);
    EXPECT_EQ(cell.cellTag(), 3);
    // The layout the row is made with.
    EXPECT_EQ(cell.roleMark()->geometry(), QRect(2, 5, 16, 15));
    EXPECT_EQ(cell.headView()->geometry(), QRect(25, 3, 21, 21));
    // The avatar spans x 25 to 46 and the badge starts at 38, so the badge covers 8 pixels of the
    // avatar's upper right corner.
    EXPECT_EQ(cell.statusImg()->geometry(), QRect(38, 3, 10, 10));
    EXPECT_EQ(cell.nameLabel()->x(), 52);
    QDir().mkpath(QStringLiteral(TESSEL_BINARY_DIR "/screenshots"));
    cell.grab().save(QStringLiteral(TESSEL_BINARY_DIR "/screenshots/group-member-row.png"));
}

} // namespace
