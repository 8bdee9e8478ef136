// The department tree: the root departments of the user's organisations and the summary below one
// department, each kept in step by its version tag.
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager+Private.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"

namespace {

const QString TreeRefresh = QStringLiteral("刷新组织table");
const QString DepartmentDone = QStringLiteral("完成获取root和第一个根部门概要信息请求！ ");

// The reporter may be empty, so both methods below report through this check instead of calling it
// directly.
void deliver(const PullReporter& reporter, const QString& value)
{
    if (reporter)
        reporter(value);
}

} // namespace

// The answer is parsed into the store first, and the organisations and root department are then
// read back from the store. The last step hands the reporter to getDeptSummary. Each branch that
// stops earlier reports itself, failures included, because the second step of the pull counts on
// one of its joined reporters being called from here.
void XMPPManager::getRootDept(PullReporter reporter)
{
    const QString iq = URLCenter::sharedInstance().getRootDept();
    sendIQRequestWithData(iq, std::any(), [this, reporter](const XmppRequestPtr& request, bool ok) {
        if (!ok) {
            showFailedRequestAlert(QStringLiteral("root"), request);
            deliver(reporter, QStringLiteral("获取root请求失败！ "));
            return;
        }
        TLOG_INFO(QStringLiteral("root request success !"));
        DispatchQueue::global().async([this, request, reporter] {
            const bool changed = AppCenter::sharedInstance().parseRootDeptSummary(request);
            DBserver& store = DBserver::sharedInstance();
            const QList<AppOrganizationPtr> orgs = store.loadMYOrgBySort();
            if (orgs.isEmpty()) {
                // No summary request follows on this branch, so a change found in the root answer
                // has to be announced here.
                if (changed)
                    updateCacheSingal().sendNext(TreeRefresh);
                deliver(reporter, QStringLiteral("没有加入组织"));
                return;
            }
            // Only the first organisation in sort order is followed further. The empty list has
            // returned above, so first() has an element.
            const AppDepartmentPtr root = store.loadRootDepartmentInfo(orgs.first()->orgId);
            if (!root || root->departmentId.isEmpty()) {
                // Nothing to ask for below it; the pull goes on.
                TLOG_WARN(QStringLiteral("no stored root department of organisation %1")
                              .arg(orgs.first()->orgId));
                if (changed)
                    updateCacheSingal().sendNext(TreeRefresh);
                deliver(reporter, DepartmentDone);
                return;
            }
            // Carries the result of the root answer over to getDeptSummary, which then sends one
            // refresh for both answers.
            root->hasChangeData = changed;
            getDeptSummary(root, reporter);
        });
    });
}

void XMPPManager::getDeptSummary(const AppDepartmentPtr& department, PullReporter reporter)
{
    // Without a department there is no request to build, but the reporter still hears an outcome.
    if (!department) {
        deliver(reporter, QStringLiteral("获取一级子部门请求失败！ "));
        return;
    }
    const QString iq = URLCenter::sharedInstance().getDeptSummary(
        *department, AppCenter::sharedInstance().getRequestID());
    sendIQRequestWithData(
        iq, department, [this, department, reporter](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                showFailedRequestAlert(QStringLiteral("department info"), request);
                deliver(reporter, QStringLiteral("获取一级子部门请求失败！ "));
                return;
            }
            TLOG_INFO(QStringLiteral("department info request success !"));
            DispatchQueue::global().async([this, request, department, reporter] {
                // Either change is enough for a refresh: with an unchanged summary (false) and a
                // changed root (hasChangeData true), changed ends as true and TreeRefresh goes out
                // once.
                bool changed = AppCenter::sharedInstance().parseDeptSummary(request);
                if (!changed)
                    changed = department->hasChangeData;
                if (changed)
                    updateCacheSingal().sendNext(TreeRefresh);
                deliver(reporter, DepartmentDone);
            });
        });
}
