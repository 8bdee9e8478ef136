/*
 * Lists the signed-in user's organisations from the local store and lets him leave one. A quit
 * runs in stages: the question, the server request, the deletion of the local records, a fresh
 * pull of the user's data, and last the removal of the row. orgMemberInfo carries the membership
 * between the later stages. The list can change during each wait, so the callbacks look the
 * organisation up by id instead of trusting a row number, and they hold a guarded pointer because
 * the page may be gone. A second class keeps the page in a window that is reused.
 */
#include "OrgManager/Controller/OrgManagerViewController.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowPlacement.h"
#include "OrgManager/Controller/OrgMembershipRequests.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString QuitWarning = QStringLiteral("退出后会删除所有跟该组织相关的记录，请慎重考虑。");
const QString SuperAdminText = QStringLiteral("你是该组织的超级管理员,不能退出该组织。");
const QString AdminInReviewText = QStringLiteral("该组织管理员在审核中，不能退出该组织");
const QString NoServerText = QStringLiteral("服务器未连接,请检查网络设置。");
const QString QuitFailedText = QStringLiteral("网络不给力,请重试！");

// Falls back to the account when the user has no profile id. With nobody signed in the result is
// empty, so callers must cope with an id that matches no membership.
QString signedInProfileId()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    if (!user)
        return QString();
    return user->profileId.isEmpty() ? user->account : user->profileId;
}

} // namespace

OrgManagerViewController::OrgManagerViewController(QWidget* parent) : AppViewController(parent)
{
    setObjectName(QStringLiteral("OrgManagerViewController"));
    resize(480, 420);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("我的组织"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(40);
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    title->setFont(titleFont);
    layout->addWidget(title);
    tableView = new TableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setDataSource(this);
    tableView->setDelegate(this);
    tableView->setRowHeight(60);
    layout->addWidget(tableView, 1);
}

// The table is a child widget and outlives this destructor body, so it is detached first;
// otherwise it could call back into a page already half destroyed.
OrgManagerViewController::~OrgManagerViewController()
{
    tableView->setDataSource(nullptr);
    tableView->setDelegate(nullptr);
    TLOG_DEBUG(QStringLiteral("OrgManagerViewController released"));
}

// Both lists are filled before the table reloads, because the row callbacks read them by index
// while it redraws.
void OrgManagerViewController::reloadOrgData()
{
    allOrgArr = DBserver::sharedInstance().loadMYOrgBySort();
    allDepartMentArr = DBserver::sharedInstance().loadDepartment();
    tableView->reloadData();
}

int OrgManagerViewController::numberOfRowsInTableView(TableView*)
{
    return int(allOrgArr.size());
}

double OrgManagerViewController::tableViewHeightOfRow(TableView*, int)
{
    return 60;
}

QWidget* OrgManagerViewController::tableViewViewForRow(TableView* table, int row)
{
    // A row beyond the list gets no view, which keeps the at() below within bounds.
    if (row < 0 || row >= allOrgArr.size())
        return nullptr;
    auto* cell = qobject_cast<OrgTableViewCell*>(
        table->makeViewWithIdentifier(QStringLiteral("OrgTableViewCell"), this));
    if (!cell) {
        cell = new OrgTableViewCell;
        // The identifier must equal the one asked for above, or the cell would never be found
        // again for reuse.
        TableView::setIdentifier(cell, QStringLiteral("OrgTableViewCell"));
    }
    const AppOrganizationPtr& org = allOrgArr.at(row);
    cell->rowTag = row;
    cell->setLocaAppOrganization(org);
    // The root department carries the organisation's name and its member count; without one
    // the organisation's own count stands, so a reused row never shows another's.
    int count = org->orgMenberCount;
    // Departments are matched by name, and the first match wins: for an organisation with a count
    // of 8 and a department of the same name with 12 members, the row shows 12人.
    for (const AppDepartmentPtr& dept : std::as_const(allDepartMentArr)) {
        if (dept && dept->name == org->orgName) {
            count = dept->memberCount;
            break;
        }
    }
    cell->orgMenberCount->setText(QStringLiteral("%1人").arg(count));
    cell->delegate = this;
    return cell;
}

void OrgManagerViewController::OrgTableViewCelldidClickJoinBtn(qint64 row)
{
    if (row < 0 || row >= allOrgArr.size())
        return;
    const QString orgId = allOrgArr.at(row)->orgId;
    QPointer<OrgManagerViewController> self(this);
    // The answer arrives later, so the page is checked again. Any button but the first leaves
    // everything as it was, and so does an organisation that has left the list meanwhile.
    WindowHelpers::showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(
        QuitWarning, window(), [self, orgId](int answer) {
            if (!self || answer != WindowHelpers::kAlertFirstButtonReturn)
                return;
            // The list may have been reloaded while the sheet was up: quit the organisation
            // that was asked about, wherever its row is now.
            for (qint64 r = 0; r < self->allOrgArr.size(); ++r) {
                if (self->allOrgArr.at(r)->orgId == orgId) {
                    self->quitOrg(r);
                    return;
                }
            }
        });
}

// Needs the user's membership record from the store, since the server request names the membership
// and not the organisation. Without that record nothing is sent and the user sees the general
// failure text.
void OrgManagerViewController::quitOrg(qint64 row)
{
    if (row < 0 || row >= allOrgArr.size())
        return;
    const AppOrganizationPtr org = allOrgArr.at(row);
    orgMemberInfo = DBserver::sharedInstance().loadOrg_member(signedInProfileId(), org->orgId);
    if (!orgMemberInfo) {
        TLOG_ERROR(QStringLiteral("退出失败 no membership of org %1").arg(org->orgId));
        WindowHelpers::showAlertViewAndMessageText(QuitFailedText, window());
        return;
    }
    // Raised only once the membership is known, so the early returns above have no flag to lower.
    AppCenter::sharedInstance().setIsQuitingGroup(true);
    // The callback keeps its own reference, as orgMemberInfo may point to another membership by
    // the time the answer comes.
    const OrgMemberPtr member = orgMemberInfo;
    QPointer<OrgManagerViewController> self(this);
    OrgMembershipRequests::shared().quitOrg(
        member->profileId, member->memberId,
        [self, member, orgId = org->orgId](OrgMembershipRequests::QuitOutcome outcome) {
            // Lowered before the page is checked and for every outcome, so the application-wide
            // flag doesn't stay up when the page has been closed.
            AppCenter::sharedInstance().setIsQuitingGroup(false);
            using Outcome = OrgMembershipRequests::QuitOutcome;
            if (outcome == Outcome::Quit) {
                if (!self)
                    return;
                // Put back for cleanDataWithIndex, which takes the ids to delete from this field.
                self->orgMemberInfo = member;
                // Stays -1 when the organisation is no longer listed; the local clean-up still
                // runs, as it works from the membership.
                qint64 row = -1;
                for (qint64 r = 0; r < self->allOrgArr.size() && row < 0; ++r) {
                    if (self->allOrgArr.at(r)->orgId == orgId)
                        row = r;
                }
                self->cleanDataWithIndex(row);
                return;
            }
            QString text;
            switch (outcome) {
            case Outcome::SuperAdmin:
                text = SuperAdminText;
                break;
            case Outcome::AdminInReview:
                text = AdminInReviewText;
                break;
            case Outcome::NoAnswer:
                text = NoServerText;
                break;
            // Quit has already returned above, so this covers Refused.
            default:
                text = QuitFailedText;
                break;
            }
            TLOG_ERROR(QStringLiteral("退出失败 error code= %1").arg(int(outcome)));
            TLOG_INFO(text);
            if (self)
                WindowHelpers::showAlertViewAndMessageText(text, self->window());
        });
}

// Removes the organisation, the membership and the notifications from the store before the pull
// starts. It does nothing without orgMemberInfo, so that must be set first.
void OrgManagerViewController::cleanDataWithIndex(qint64 row)
{
    if (!orgMemberInfo)
        return;
    DBserver& db = DBserver::sharedInstance();
    db.deleteOrg(orgMemberInfo->orgId);
    db.deleteOrgMemberByMemberID(orgMemberInfo->memberId);
    db.deleteAllRNotificationsWithOrgId(orgMemberInfo->orgId, 0);
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    // If the user was working in the organisation he left, its id is cleared before another is
    // chosen, so the choice doesn't start from the old one.
    if (user && user->orgId == orgMemberInfo->orgId) {
        user->orgId = QString();
        AppCenter::sharedInstance().choseCurrentOrg();
    }
    getMyAllInfoWithIndex(row);
}

// The row number counts only when no membership is held; if it is out of range too, the id is
// empty. A failed pull leaves the table unchanged, with the row still in it.
void OrgManagerViewController::getMyAllInfoWithIndex(qint64 row)
{
    // The row is named by its organisation: the list may be reloaded before the pull answers.
    const QString orgId = orgMemberInfo                        ? orgMemberInfo->orgId
                          : row >= 0 && row < allOrgArr.size() ? allOrgArr.at(row)->orgId
                                                               : QString();
    QPointer<OrgManagerViewController> self(this);
    OrgMembershipRequests::shared().getMyAllInfo([self, orgId](bool ok) {
        if (!ok) {
            TLOG_ERROR(QStringLiteral("get all info fail"));
            return;
        }
        // Posted before the page is checked, so other listeners hear of the new data even if this
        // page has been closed.
        NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh"));
        if (!self)
            return;
        for (qint64 r = 0; r < self->allOrgArr.size(); ++r) {
            if (self->allOrgArr.at(r)->orgId == orgId) {
                self->allOrgArr.removeAt(r);
                break;
            }
        }
        self->tableView->reloadData();
    });
}

OrgManagerWindowController::OrgManagerWindowController()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("OrgManagerWindow"));
    window->setWindowTitle(QStringLiteral("我的组织"));
    // Closing only hides the window, which lets showWindow bring the same one back.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new OrgManagerViewController(window);
    layout->addWidget(m_page);
    window->resize(480, 420);
    m_window = window;
}

OrgManagerWindowController::~OrgManagerWindowController()
{
    // Deleting the window also deletes the page, its child. The guarded pointer is null if the
    // window has already gone, and deleting null is harmless.
    delete m_window.data();
}

void OrgManagerWindowController::showWindow()
{
    if (!m_window)
        return;
    // Reloaded before the window appears, so it doesn't open on the old list.
    m_page->reloadOrgData();
    // A window already on screen keeps the place the user gave it; only a hidden one is centred
    // again.
    if (!m_window->isVisible())
        WindowPlacement::centerOver(m_window, WindowPlacement::ownerFor(m_window));
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OrgManagerWindowController::close()
{
    if (m_window)
        m_window->close();
}
