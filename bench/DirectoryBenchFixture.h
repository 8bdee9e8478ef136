/*
 * Seeds a synthetic organisation for the picking windows' benchmarks and gives them a percentile
 * over their samples. seedDirectory takes its counts from a Sizes and first writes departments,
 * people and memberships to the database selected for the account. It then has NBCacheManager
 * build the department tree and hands it the friends and user records directly. Its results stay
 * in process-wide singletons, so the directory remains in place after the call returns. A
 * benchmark should measure only after seedDirectory has returned true.
 */
#pragma once

// The directory the picking windows' benchmarks share: the signed-in user, 10,000 friends and an
// organisation of 50,000 members in ten departments of 5,000 (a smoke run: 300 friends, three
// departments of 200), stored and cached as after a sign-in.
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <algorithm>
#include <vector>

namespace DirectoryBench {

struct Sizes
{
    int friends;
    int departments;
    int perDepartment;
};

inline Sizes sizes()
{
    if (qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE"))
        return {300, 3, 200};
    return {10000, 10, 5000};
}

// Takes its own copy because it sorts. The index is p times the count, cut to a whole number and
// held to the last element: ten values with p 0.5 give index 5, and p 1.0 gives the largest. An
// empty list gives 0.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Two- and three-character names from common characters, as a company's directory has them.
inline QString nameFor(int i)
{
    static const QString family = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗");
    static const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华");
    QString name(family.at(i % family.size()));
    // The given name moves on once every 20 people, after each family name has had its turn.
    // Number 21 becomes 李芳, and 22, not a multiple of three, gets a third character: 张芳敏. Names
    // repeat (0 and 480 are both 王伟), so only the ids tell people apart.
    name += given.at((i / family.size()) % given.size());
    if (i % 3)
        name += given.at((i / 7) % given.size());
    return name;
}

// The account names the folder that is wiped, so it has to be one kept for benchmarks. False means
// that a store step failed, that the tree was not built in time or that the cache holds no tree.
inline bool seedDirectory(const Sizes& s, const QString& account)
{
    // A home kept from an earlier run holds the rows of its seeding: they would be stored again.
    const QString folder = Paths::appSupport() + QLatin1Char('/') + account;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/Tessel_DB"));
    auto me = std::make_shared<AppUser>();
    me->profileId = me->account = QStringLiteral("P-me");
    me->Jid = QStringLiteral("P-me@q");
    me->nickName = QStringLiteral("我");
    AppCenter::sharedInstance().setCurrentAccount(account);
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setGroupMaxMembersNum(500);
    DBserver& store = DBserver::sharedInstance();
    store.selectDB(account);
    QList<AppDepartmentPtr> departments;
    auto root = std::make_shared<AppDepartment>();
    root->orgId = QStringLiteral("o1");
    root->departmentId = QStringLiteral("root");
    root->parentId = QStringLiteral("0");
    root->name = QStringLiteral("星海集团");
    departments << root;
    for (int d = 0; d < s.departments; ++d) {
        auto dept = std::make_shared<AppDepartment>();
        dept->orgId = QStringLiteral("o1");
        dept->departmentId = QStringLiteral("d%1").arg(d);
        dept->parentId = QStringLiteral("root");
        dept->name = QStringLiteral("部门%1").arg(d);
        dept->weight = d + 1;
        departments << dept;
    }
    QList<AppUserPtr> people;
    // Starts false and stays so when the department insert fails, since the && then skips the
    // closure that would set it.
    bool seeded = false;
    const bool ok =
        store.insertDepartmentUseTransaction(departments) &&
        store.inDatabase([&](DBConnection& db) {
            seeded = db.transaction([&] {
                db.exec(QStringLiteral("INSERT INTO org_info (_orgId, _orgName, _PYName, _type, "
                                       "_authentication) VALUES ('o1', '星海集团', 'xh', 0, 0)"),
                        {});
                // The signed-in user joins the organisation but gets no department row.
                db.exec(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, _profileId) "
                                       "VALUES ('m-me', 'o1', 'P-me')"),
                        {});
                // One transaction takes three rows a person, 150,000 at full size, instead of a
                // commit for each.
                for (int i = 0; i < s.departments * s.perDepartment; ++i) {
                    auto user = std::make_shared<AppUser>();
                    user->profileId = user->account = QStringLiteral("P%1").arg(i);
                    user->Jid = user->profileId + QStringLiteral("@q");
                    user->nickName = nameFor(i);
                    people << user;
                    // Whole division fills the departments in order: with 5,000 in each, person
                    // 12345 lands in d2.
                    const QString dept = QStringLiteral("d%1").arg(i / s.perDepartment);
                    db.exec(QStringLiteral("INSERT INTO user_info (_profileId, _jid, _name) "
                                           "VALUES (?, ?, ?)"),
                            {user->profileId, user->Jid, user->nickName});
                    db.exec(QStringLiteral("INSERT INTO org_member (_memberId, _orgId, "
                                           "_profileId) VALUES (?, 'o1', ?)"),
                            {QString(QStringLiteral("m") + user->profileId), user->profileId});
                    db.exec(QStringLiteral("INSERT INTO org_member_department (_memberDeptId, "
                                           "_orgId, _memberId, _profileId, _departmentId) "
                                           "VALUES (?, 'o1', ?, ?, ?)"),
                            {QString(QStringLiteral("l") + user->profileId),
                             QString(QStringLiteral("m") + user->profileId), user->profileId,
                             dept});
                }
                return true;
            });
        });
    if (!ok || !seeded)
        return false;
    bool built = false;
    NBCacheManager::sharedInstance().cacheDeptTreeDataBlock([&] { built = true; });
    QElapsedTimer wait;
    wait.start();
    // The callback may need the event loop, so events are processed while waiting, for at most
    // five minutes.
    while (!built && wait.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QList<AppUserPtr> friends;
    for (int i = 0; i < s.friends; ++i) {
        auto user = std::make_shared<AppUser>();
        user->profileId = user->account = QStringLiteral("F%1").arg(i);
        user->Jid = user->profileId + QStringLiteral("@q");
        // Friends have F ids, which cannot clash with the P ids above, and other name numbers:
        // friend 0 is named like person 5. They go into the cache only and are not written to the
        // store here.
        user->nickName = nameFor(i * 13 + 5);
        friends << user;
    }
    NBCacheManager::sharedInstance().setFriendsData(friends);
    NBCacheManager::sharedInstance().modifyUserInfoDic(people + friends, false);
    return built && NBCacheManager::sharedInstance().deptTreeData();
}

} // namespace DirectoryBench
