// The data pull after sign-in: login status, then two steps of three requests side by side, then
// the follow-up requests.
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/PullJoin.h"
#include "Base/Tools/Connection/XMPPManager+Private.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/SyncTags.h"
#include "Base/Tools/sqliteDB/DBserver.h"

#include <mutex>

namespace {

// The handler of one pull: it hears one outcome at most.
struct PullRun
{
    XMPPManager::PullHandler handler;
    // The signed-in user the pull was started for; unset for a run no pull started. Signing out
    // (or in again) makes another user object.
    std::weak_ptr<AppUser> session;
    bool bound = false;
    std::once_flag reported;

    void report(const QString& outcome)
    {
        std::call_once(reported, [&] {
            if (handler)
                handler(outcome);
        });
    }
};
using PullRunPtr = std::shared_ptr<PullRun>;

struct PullState
{
    std::mutex mutex;
    // The run of the latest start; the steps of a pull carry their own.
    PullRunPtr current = std::make_shared<PullRun>();
    // Main queue only.
    qint64 loadDataRequests = 0;
};

PullState& state()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static PullState& pullState = *new PullState;
    return pullState;
}

PullRunPtr currentRun()
{
    std::lock_guard lock(state().mutex);
    return state().current;
}

void loginStatus(const PullRunPtr& run);
void stepOne(const PullRunPtr& run);
void stepTwo(const PullRunPtr& run);

// A pull whose account signed out stops where it is. Its steps go on from answers (failed ones
// too) that may come after the sign-out, and what they would ask next would go out with nobody
// signed in, on the connection of whoever comes next.
bool pullOutlivedItsSession(const PullRunPtr& run)
{
    if (!run->bound || run->session.lock() == AppCenter::sharedInstance().appUser())
        return false;
    TLOG_INFO(QStringLiteral("the pull's session ended: the pull stops"));
    run->report(QStringLiteral("NO"));
    return true;
}

void stepTwoFinished(const PullRunPtr& run, const QString& r1, const QString& r2, const QString&)
{
    if (pullOutlivedItsSession(run))
        return;
    TLOG_INFO(QStringLiteral("更新UI%1  %2").arg(r1, r2));
    TLOG_INFO(QStringLiteral("==数据拉取结束=="));
    run->report(QStringLiteral("YES"));
    XMPPManager& manager = XMPPManager::sharedInstance();
    manager.syncTheSessionList();
    manager.getFileProxy();
    manager.uploadAppVersion();
    manager.checkUpdateInfo();
    manager.getSystemConfiguration();
}

void stepTwo(const PullRunPtr& run)
{
    if (pullOutlivedItsSession(run))
        return;
    XMPPManager& manager = XMPPManager::sharedInstance();
    const auto reporters =
        PullJoin::make([run](const QString& r1, const QString& r2, const QString& r3) {
            stepTwoFinished(run, r1, r2, r3);
        });
    manager.getRootDept(reporters[0]);
    const PullReporter groups = reporters[1];
    manager.getMyGroupsInfo(std::any(), [run, groups](const XmppRequestPtr&, bool ok) {
        if (ok)
            groups(QStringLiteral("完成获取群组讨论组请求！ "));
        else
            run->report(QStringLiteral("NO"));
    });
    manager.getServiceInfo(reporters[2]);
}

void stepOne(const PullRunPtr& run)
{
    if (pullOutlivedItsSession(run))
        return;
    XMPPManager& manager = XMPPManager::sharedInstance();
    const auto reporters = PullJoin::make([run](const QString&, const QString&, const QString&) {
        TLOG_INFO(QStringLiteral("完成我的信息和好友列表拉取"));
        stepTwo(run);
    });
    // A failed organisation detail ends this pull: the reporter of its step then stays silent.
    {
        std::lock_guard lock(state().mutex);
        state().current = run;
    }
    manager.getMyDetailInfo(reporters[0]);
    manager.getFriendList(reporters[1]);
    manager.getHelperInfo(reporters[2]);
}

void loginStatus(const PullRunPtr& run)
{
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().getLoginStatusWithRequestID(requestId);
    XMPPManager::sharedInstance().sendIQRequestWithData(
        iq, std::any(), [run](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                XMPPManager::sharedInstance().showFailedRequestAlert(
                    QStringLiteral("getLogInStatus"), request);
                run->report(QStringLiteral("NO"));
                return;
            }
            TLOG_INFO(QStringLiteral("getLogInStatus request success !"));
            DispatchQueue::global().async([run, request] {
                const qint64 status =
                    AppCenter::sharedInstance().parseGetLogInStatus(request->myIQ);
                DispatchQueue::main().async([run, status] {
                    if (status == 3) {
                        stepOne(run);
                        return;
                    }
                    if (status == 0)
                        NotificationCenter::defaultCenter().post(
                            QStringLiteral("goToModifyProfile"));
                    else
                        TLOG_INFO(QStringLiteral("login status %1: the pull stops").arg(status));
                    // Whoever started the pull hears that it stopped, so that nothing keeps
                    // waiting for it.
                    run->report(QStringLiteral("Suspend"));
                });
            });
        });
}

} // namespace

namespace {

// Makes the account's stored record (or a new one) the signed-in user and opens its store.
void prepareAccount(const QString& account, const QString& loginName)
{
    AppCenter& center = AppCenter::sharedInstance();
    AppUserPtr user = center.appUser();
    if (!user || user->account.isEmpty() || user->account != account) {
        user = center.loadUserAccount(account);
        if (!user) {
            user = std::make_shared<AppUser>();
            user->account = account;
            user->profileId = account;
            user->accountPhone = loginName;
        }
        center.setAppUser(user);
        center.addCurrentUser(user);
    }
    center.createFolderWhenFirstLogin(user->account);
    DBserver::sharedInstance().selectDB(account);
    SyncTags::adopt();
}

} // namespace

void XMPPManager::getMyAllInfo(const QString& account, std::function<void(bool)> block)
{
    prepareAccount(account, d->stream->userName());
    DispatchQueue::global().async([this, account, block = std::move(block)] {
        // A pull that stopped on its login status ("Suspend") reports false as well, so that
        // the caller does not wait for ever.
        getAllInfoWithUserAccount(account, PullHandler([block](const QString& outcome) {
                                      DispatchQueue::main().async(
                                          [block, ok = outcome == QLatin1String("YES")] {
                                              if (block)
                                                  block(ok);
                                          });
                                  }));
    });
}

void XMPPManager::getAllInfoWithUserAccount(const QString& account, PullHandler handler)
{
    // Asked before the signed-in user has a profile (right after a login), the pull first names
    // the user by the account: without a profile id nothing could be asked for.
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    if (!user || user->profileId.isEmpty()) {
        const QString name = account.isEmpty() ? AppCenter::getAccountFromJID(myJID()) : account;
        if (!name.isEmpty())
            prepareAccount(name, d->stream->userName());
    }
    TLOG_INFO(QStringLiteral("==开始数据拉取=="));
    const AppUserPtr named = AppCenter::sharedInstance().appUser();
    auto run = std::make_shared<PullRun>();
    run->handler = std::move(handler);
    run->session = named;
    run->bound = true;
    {
        std::lock_guard lock(state().mutex);
        state().current = run;
    }
    if (!named || named->profileId.isEmpty()) {
        // Nobody is signed in: there is nothing to pull, and nothing is sent.
        TLOG_WARN(QStringLiteral("no signed-in profile: nothing to pull"));
        run->report(QStringLiteral("NO"));
        return;
    }
    getLogInStatus();
}

void XMPPManager::getAllInfoWithUserAccount(const QString& account, std::nullptr_t)
{
    getAllInfoWithUserAccount(account, PullHandler());
}

void XMPPManager::getAllInfoWithUserAccount(const QString& account, std::function<void()> block)
{
    // The pull ends on whichever queue answered last; its callers go on with windows.
    getAllInfoWithUserAccount(account, block ? PullHandler([block](const QString&) {
                                  DispatchQueue::main().async(block);
                              })
                                             : PullHandler());
}

void XMPPManager::getLogInStatus()
{
    loginStatus(currentRun());
}

void XMPPManager::loadMyInfoAndFriendList()
{
    stepOne(currentRun());
}

void XMPPManager::loadDepartmentAndGroup()
{
    stepTwo(currentRun());
}

qint64 XMPPManager::loadDataRequests() const
{
    return state().loadDataRequests;
}

void XMPPManager::loadAllInfo()
{
    PullState& pull = state();
    if (pull.loadDataRequests != 0) {
        ++pull.loadDataRequests;
        return;
    }
    pull.loadDataRequests = 1;
    getAllInfoWithUserAccount(QString(), PullHandler([](const QString& outcome) {
                                  DispatchQueue::main().async([outcome] {
                                      PullState& pull = state();
                                      if (outcome != QLatin1String("YES")) {
                                          pull.loadDataRequests = 0;
                                          TLOG_INFO(QStringLiteral("get all info fail"));
                                          return;
                                      }
                                      --pull.loadDataRequests;
                                      if (pull.loadDataRequests != 0) {
                                          pull.loadDataRequests = 0;
                                          XMPPManager::sharedInstance().loadAllInfo();
                                          return;
                                      }
                                      AppCenter::sharedInstance().refreshTableAndBage();
                                  });
                              }));
}

void XMPPManager::getMyDetailInfo(PullReporter reporter)
{
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr user = center.appUser();
    const QString account = user ? user->account : QString();
    const QString eTag = user ? user->eTag : QString();
    const QString iq =
        URLCenter::sharedInstance().getMemberProfileByAccount(account, eTag, center.getRequestID());
    const auto done = [reporter] {
        if (reporter)
            reporter(QStringLiteral("完成获取我的详细信息请求！ "));
    };
    sendIQRequestWithData(iq, eTag, [this, reporter, done](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("my detail info"), request);
            done();
            return;
        }
        TLOG_INFO(QStringLiteral("my detail info request success !"));
        DispatchQueue::global().async([this, request, reporter, done] {
            AppCenter& center = AppCenter::sharedInstance();
            if (center.parseMyDetailInfo(request, password())) {
                const AppUserPtr me = center.appUser();
                const QStringList missing =
                    DBserver::sharedInstance().newOrgNeedDownloadInfo(me ? me->account : QString());
                if (!missing.isEmpty()) {
                    getOrgInfoDetail(missing, reporter);
                    return;
                }
            }
            done();
        });
    });
}

void XMPPManager::checkMyInfoUpdate()
{
    // Nobody waits for the value of this re-read.
    getMyDetailInfo(PullReporter());
}

void XMPPManager::otherTerminalModifyPW()
{
    AppCenter::sharedInstance().logOut();
    QVariantMap info;
    info.insert(
        QStringLiteral("logOut"),
        QStringLiteral("您的Tessel密码发生变化，请重新登录。若非本人操作，请及时联系管理员。"));
    NotificationCenter::defaultCenter().post(QStringLiteral("logOutMessage"), QVariant(), info);
}

void XMPPManager::runPullFailureBlock()
{
    currentRun()->report(QStringLiteral("NO"));
}
