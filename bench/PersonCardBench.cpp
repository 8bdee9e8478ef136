// The person card: from the request to show a stored person to the card window painted with his
// header, detail row and five membership cards (goal: under 50 ms). Offline, so the figure is
// the stored pass alone.
#include "BenchHome.h"

#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Paths.h"
#include "UserInfo/Controller/PersonInfoViewController.h"
#include "UserInfo/Controller/UserInfoWindowController.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

const QString kPerson = QStringLiteral("500002");

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void storePerson()
{
    DBserver& store = DBserver::sharedInstance();
    auto user = std::make_shared<AppUser>();
    user->profileId = kPerson;
    user->account = kPerson;
    user->Jid = kPerson + QStringLiteral("@q");
    user->nickName = QStringLiteral("林小雨");
    user->birthday = QStringLiteral("1990-05-07 00:00:00.000");
    user->homeAddress = QStringLiteral("广东@/深圳@/南山@/高新南一道");
    user->homeTown = QStringLiteral("湖南@/长沙@/岳麓");
    user->school = QStringLiteral("湖南大学");
    store.insertUserInfo(user);
    QList<AppOrganizationPtr> orgs;
    QList<OrgMemberPtr> members;
    QList<OrgMemberDepartmentPtr> places;
    for (int i = 0; i < 5; ++i) {
        auto org = std::make_shared<AppOrganization>();
        org->orgId = QString::number(9100 + i);
        org->orgName = QStringLiteral("组织%1").arg(i);
        org->type = i % 3;
        orgs << org;
        auto member = std::make_shared<OrgMember>();
        member->memberId = QStringLiteral("m%1").arg(i);
        member->orgId = org->orgId;
        member->profileId = kPerson;
        member->remarkName = user->nickName;
        member->officeTEL = QStringLiteral("0755-8888 666%1").arg(i);
        members << member;
        // The signed-in user shares each organisation, so every card shows.
        auto mine = std::make_shared<OrgMember>(*member);
        mine->memberId = QStringLiteral("me%1").arg(i);
        mine->profileId = QStringLiteral("500001");
        members << mine;
        auto place = std::make_shared<OrgMemberDepartment>();
        place->memberDeptId = QStringLiteral("p%1").arg(i);
        place->orgId = org->orgId;
        place->memberId = member->memberId;
        place->profileId = kPerson;
        place->departmentId = org->orgId + QStringLiteral("01");
        place->dutyName = QStringLiteral("工程师");
        place->pathName = QStringLiteral("研发部");
        places << place;
    }
    store.insertOrgUseTransaction(orgs);
    store.insertOrg_memberUseTransaction(members);
    store.insertOrg_member_departmentUseTransaction(places);
}

void BM_StoredPersonToCardPainted(benchmark::State& state)
{
    UserInfoWindowController& window = UserInfoWindowController::shareInsdtance();
    window.loadPersonInfoUser(kPerson);
    const qsizetype cards = window.personInfo()->memberCards().size();
    window.close();
    if (cards != 5) {
        state.SkipWithError(("the stored cards were not shown: " + std::to_string(cards)).c_str());
        return;
    }
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        window.loadPersonInfoUser(kPerson);
        window.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        window.close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_StoredPersonToCardPainted)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString account = QStringLiteral("13900000001");
    QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + account + QStringLiteral("/Tessel_DB"));
    auto me = std::make_shared<AppUser>();
    me->account = QStringLiteral("500001");
    me->profileId = me->account;
    me->Jid = me->account + QStringLiteral("@q");
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setCurrentAccount(account);
    DBserver::sharedInstance().selectDB(account);
    storePerson();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DBserver::sharedInstance().closeDB();
    return 0;
}
