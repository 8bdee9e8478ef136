/*
 * Searches organisations by name, lists the results page by page and starts an application or a
 * join by code from a row. Each result's join state comes from two id lists, the joined ones from
 * the local database and the pending ones from the server, and both are laid over the parsed
 * results before the table is reloaded. Building the last row asks for the next page, so scrolling
 * drives the paging. Every search and edit raises a generation number, and answers carrying an
 * older number are dropped. Callbacks hold the page through a guarded pointer, as it may be gone
 * when they run.
 */
#include "OrgManager/Controller/SearchOrgnizationViewController.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppObject.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/orgApplyObject.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppView.h"
#include "OrgManager/Controller/CodeJionORGViewController.h"
#include "OrgManager/View/OrgManagerTips.h"
#include "OrgManager/View/SearchOrgTipsView.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

const QString kOrgSearchEmpty = QStringLiteral("搜索内容不能为空");
const QString kOrgSearchNothing = QStringLiteral("搜索不到数据！");
const QString kOrgSearchNetwork = QStringLiteral("网络不给力，请重试！");
const QString kOrgJoinLimit = QStringLiteral("您加入的组织数量已上限，无法再申请加入其他组织。");
const QString kOrgAlreadyApplied = QStringLiteral("您已经申请加入该组织，无法再申请.");
const QString kOrgApplyRefused =
    QStringLiteral("您申请加入的组织数已上限，无法再申请加入其他组织.");
const QString kOrgApplyLimit = QStringLiteral("你申请的组织数量已上限，不能再次申请其他组织。");

// Puts the text between percent signs, so "abc" becomes "%abc%". The first page and the later ones
// both build their term here, which keeps them parts of the same query.
QString orgSearchTerm(const QString& text)
{
    return QStringLiteral("%") + text + QStringLiteral("%");
}

// Gives an empty id when there is no current user, so callers need no null check.
QString orgSearchProfileId()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return me ? me->profileId : QString();
}

} // namespace

SearchOrgnizationViewController::SearchOrgnizationViewController(QWidget* parent)
    : AppViewController(parent)
{
    setObjectName(QStringLiteral("SearchOrgnizationVC"));
    resize(OrgManagerTips::kPageWidth, OrgManagerTips::kPageHeight);
    backgroundView = new AppView(this);
    backgroundView->setObjectName(QStringLiteral("backgroundView"));
    backgroundView->setGeometry(rect());
    backgroundView->setBackgroundColor(QColor(255, 255, 255));
    backgroundView->setAttribute(Qt::WA_TransparentForMouseEvents);

    searchField = new QLineEdit(this);
    searchField->setObjectName(QStringLiteral("searchField"));
    searchField->setPlaceholderText(QStringLiteral("请输入组织名称"));
    searchField->setGeometry(40, 40, 250, 30);
    searchBtn = new QPushButton(QStringLiteral("搜索"), this);
    searchBtn->setObjectName(QStringLiteral("searchBtn"));
    searchBtn->setGeometry(300, 40, 90, 30);
    searchBtn->setCursor(Qt::PointingHandCursor);
    searchBtn->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(0, 212, 179); border: none;"
                       " border-radius: 3px; font-size: 14px; }"
                       "QPushButton:pressed { background: rgb(0, 180, 152); }"));
    msgLab = new QLabel(this);
    msgLab->setObjectName(QStringLiteral("msgLab"));
    msgLab->setGeometry(40, 76, 350, 20);
    msgLab->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));

    tableView = new TableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setGeometry(0, 100, width(), height() - 100);
    tableView->setDataSource(this);
    tableView->setDelegate(this);

    // The tips take the table's rectangle, so the two can replace each other in place. The page
    // starts with the tips showing.
    searchOrgTipsView = new SearchOrgTipsView(tableView->geometry(), this);
    tableView->hide();

    connect(searchField, &QLineEdit::textChanged, this,
            &SearchOrgnizationViewController::textDidChange);
    connect(searchField, &QLineEdit::returnPressed, this,
            &SearchOrgnizationViewController::searchOrgBtn);
    connect(searchBtn, &QPushButton::clicked, this, &SearchOrgnizationViewController::searchOrgBtn);

    // The joined ids are read at once from the database, while the pending ones arrive later
    // through a request. Results that are already listed by then are marked again in that
    // request's callback.
    reloadJoined();
    getAlreadyApplyOrg();
    QPointer<SearchOrgnizationViewController> self(this);
    m_cacheUpdates =
        XMPPManager::sharedInstance().updateCacheSingal().subscribeOnMain([self](const QString& v) {
            TLOG_DEBUG(QStringLiteral("organisation search hears a cache update: %1").arg(v));
            if (self)
                self->reloadJoined();
        });
}

SearchOrgnizationViewController::~SearchOrgnizationViewController()
{
    // The table is a child widget and is destroyed only in the base class destructor, after this
    // class's own members. Its pointers back to this object are cut first, so it cannot call into
    // a page that is half gone.
    m_cacheUpdates.dispose();
    tableView->setDataSource(nullptr);
    tableView->setDelegate(nullptr);
}

bool SearchOrgnizationViewController::showsResults() const
{
    // isHidden tells only whether a widget was itself hidden, not whether it is on screen. The
    // results therefore still count as shown while another tab covers the page.
    return !tableView->isHidden() && searchOrgTipsView->isHidden();
}

void SearchOrgnizationViewController::reloadJoined()
{
    // Replaces the id list only. The join states of listed organisations change when
    // markJoinStates next runs.
    reciveJoinORGArr = DBserver::sharedInstance().loadOrgCount(orgSearchProfileId());
}

void SearchOrgnizationViewController::showText(const QString& text)
{
    msgLab->setText(text);
}

void SearchOrgnizationViewController::showTips()
{
    tableView->hide();
    searchOrgTipsView->show();
}

void SearchOrgnizationViewController::markJoinStates()
{
    // A state is written only on a match, so an organisation in neither list keeps the joinStatus
    // it was parsed with. One that is in both lists ends at 0, because the second test runs later.
    // The table must be reloaded afterwards for its buttons to change.
    for (const std::shared_ptr<AppOrganization>& org : std::as_const(searchOrgNameArr)) {
        if (reciveJoinORGArr.contains(org->orgId))
            org->joinStatus = 1;
        // Pending wins over joined.
        if (reciveApplyORGArr.contains(org->orgId))
            org->joinStatus = 0;
    }
}

void SearchOrgnizationViewController::textDidChange()
{
    showText(QString());
    // Answers of the search before the edit no longer count.
    ++m_generation;
    // The callback of a page still under way will now return at its generation check, before it
    // clears this flag. Without the reset here no further page could be loaded.
    m_pageInFlight = false;
    QPointer<SearchOrgnizationViewController> self(this);
    // The rows are cleared in a later turn of the main queue, by which time the page may have been
    // deleted, hence the check inside.
    DispatchQueue::main().async([self] {
        if (!self)
            return;
        self->searchOrgNameArr.clear();
        self->tableView->reloadData();
        self->showTips();
    });
}

void SearchOrgnizationViewController::searchOrgBtn()
{
    if (QWidget* focused = window() ? window()->focusWidget() : nullptr)
        focused->clearFocus();
    tableView->setEnabled(true);
    // The return key and the button both come through here. searchORG does not test for an empty
    // text itself, and an empty one would become the term "%%".
    if (searchField->text().isEmpty()) {
        TLOG_INFO(QStringLiteral("organisation search: empty text, nothing sent"));
        return showText(kOrgSearchEmpty);
    }
    searchORG();
}

void SearchOrgnizationViewController::searchORG()
{
    searchOrgNameArr.clear();
    tableView->reloadData();
    // The new number makes answers to earlier searches and their pages stale. The two flags
    // described those earlier results, so they start afresh with it.
    const quint64 generation = ++m_generation;
    m_pageInFlight = false;
    m_lastPage = false;
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    starIndex = 0;
    AppError refusal;
    const QString iq = URLCenter::sharedInstance().searchOrgSummary(
        orgSearchTerm(searchField->text()), starIndex, requestId, &refusal);
    if (iq.isEmpty()) {
        // A text the request's table cannot carry names no organisation.
        TLOG_INFO(QStringLiteral("organisation search not sent: %1").arg(refusal.errorString));
        return showText(kOrgSearchNothing);
    }
    TLOG_INFO(QStringLiteral("search-org-summary request %1").arg(requestId));
    QPointer<SearchOrgnizationViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self, generation](const XmppRequestPtr& request, bool ok) {
            if (!self || generation != self->m_generation)
                return;
            if (!ok || !request) {
                TLOG_INFO(QStringLiteral("organisation search failed"));
                return self->showText(kOrgSearchNetwork);
            }
            AppCenter& center = AppCenter::sharedInstance();
            // With no match the last-page flag is set as well, so that pullUpLoadData asks for
            // nothing more.
            if (center.parserSearchOrgResult(request->myIQ) == QLatin1String("404")) {
                self->m_lastPage = true;
                return self->showText(kOrgSearchNothing);
            }
            self->searchOrgNameArr = center.parserOrgInfo(request->myIQ);
            // A page shorter than ten is the last one: 7 results end the paging, while 10 leave it
            // open. With exactly 20 matches a third request goes out at offset 20, and its empty
            // page or "404" sets the flag.
            self->m_lastPage = self->searchOrgNameArr.size() < kPageSize;
            self->markJoinStates();
            if (self->searchOrgNameArr.isEmpty())
                return;
            // The table is shown in a later turn of the main queue. The text may be edited before
            // that, so the generation is compared a second time; otherwise results for the old
            // text could replace the tips.
            DispatchQueue::main().async([self, generation] {
                if (!self || generation != self->m_generation)
                    return;
                self->searchOrgTipsView->hide();
                self->tableView->show();
                self->tableView->reloadData();
            });
        });
}

void SearchOrgnizationViewController::pullUpLoadData()
{
    // This runs whenever the last row's cell is built, which a reload or scrolling can repeat. The
    // flags turn the repeats into no-ops while a page is under way or after the end was reached.
    if (searchField->text().isEmpty() || m_pageInFlight || m_lastPage)
        return;
    searchStr = searchField->text();
    // starIndex is the offset of the first result of a page, not a page number: it goes 0, 10, 20.
    // The new offset stays local until its page has arrived.
    const qint32 next = starIndex + kPageSize;
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq =
        URLCenter::sharedInstance().searchOrgSummary(orgSearchTerm(searchStr), next, requestId);
    if (iq.isEmpty())
        return;
    m_pageInFlight = true;
    // The current generation is taken without raising it, because a page belongs to the search
    // that is already shown.
    const quint64 generation = m_generation;
    TLOG_INFO(QStringLiteral("search-org-summary page %1 request %2").arg(next).arg(requestId));
    QPointer<SearchOrgnizationViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self, generation, next](const XmppRequestPtr& request, bool ok) {
            if (!self || generation != self->m_generation)
                return;
            // Cleared only after the stale check, since by then a newer search may have a page of
            // its own under way. It comes before the error checks, so a failed page does not block
            // the next attempt.
            self->m_pageInFlight = false;
            if (!ok || !request) {
                // The page stays to be asked for again.
                TLOG_INFO(QStringLiteral("organisation search page %1 failed").arg(next));
                return;
            }
            AppCenter& center = AppCenter::sharedInstance();
            if (center.parserSearchOrgResult(request->myIQ) == QLatin1String("404")) {
                self->m_lastPage = true;
                return;
            }
            const QList<std::shared_ptr<AppOrganization>> page =
                center.parserOrgInfo(request->myIQ);
            // The offset moves only now, with the page in hand. After a failure at offset 10
            // starIndex is still 0, and the next attempt computes 10 again.
            self->starIndex = next;
            self->m_lastPage = page.size() < kPageSize;
            self->searchOrgNameArr.append(page);
            // The whole list is marked again, not just the new rows; this is harmless, as the same
            // lists give the same states.
            self->markJoinStates();
            self->tableView->reloadData();
        });
}

// Works in two steps: it reads the user's applications, then the organisations they name. The
// pending list is replaced only at the end, so a failed first request leaves the former one in
// place.
void SearchOrgnizationViewController::getAlreadyApplyOrg()
{
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq =
        URLCenter::sharedInstance().getOrgApplyInfo(QStringLiteral("0;1;-1"), requestId);
    if (iq.isEmpty())
        return;
    QPointer<SearchOrgnizationViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self](const XmppRequestPtr& request, bool ok) {
            if (!self)
                return;
            if (!ok || !request) {
                TLOG_INFO(QStringLiteral("pending applications not read"));
                return;
            }
            self->resultArr = AppCenter::sharedInstance().parserApplyORGStatus(request->myIQ);
            QStringList ids;
            for (const std::shared_ptr<orgApplyObject>& record : std::as_const(self->resultArr)) {
                TLOG_DEBUG(QStringLiteral("application for organisation %1").arg(record->orgId));
                ids << record->orgId;
            }
            // Without applications there is nothing to look up, and the pending list is simply
            // emptied.
            if (ids.isEmpty()) {
                self->reciveApplyORGArr.clear();
                return;
            }
            XMPPManager::sharedInstance().getOrgsInfo(
                ids, [self](const QList<std::shared_ptr<AppOrganization>>& orgs) {
                    if (!self)
                        return;
                    QStringList pending;
                    for (const std::shared_ptr<AppOrganization>& org : orgs) {
                        for (const std::shared_ptr<orgApplyObject>& record :
                             std::as_const(self->resultArr)) {
                            // Pairs each organisation with its application records and keeps the
                            // ids whose record has joinStatus 0. Records (A, 0), (A, 1) and (B, 1)
                            // give just A. The contains test keeps an id from being listed twice
                            // when several records name the same organisation. An application
                            // whose organisation is not among those returned adds nothing.
                            if (record->orgId != org->orgId)
                                continue;
                            record->org = org;
                            if (record->joinStatus == 0 && !pending.contains(record->orgId))
                                pending << record->orgId;
                        }
                    }
                    self->reciveApplyORGArr = pending;
                    // Rows are redrawn only when the results are showing; otherwise the new list
                    // is used when the next answer is marked.
                    if (self->showsResults()) {
                        self->markJoinStates();
                        self->tableView->reloadData();
                    }
                });
        });
}

void SearchOrgnizationViewController::OrgTableViewCelldidClickJoinBtn(qint64 row)
{
    const AppObjectPtr counters = AppCenter::sharedInstance().appObj();
    // Checked before the row is even looked at: with 9 joined organisations the click goes on,
    // with 10 it ends in the limit message. Without counters the check is skipped.
    if (counters && counters->orgJoinedNum >= 10)
        return showText(kOrgJoinLimit);
    TLOG_INFO(QStringLiteral("join button of row %1").arg(row));
    // The row is the number stored in the cell, and the list may have been cleared or replaced
    // since, so a number outside it is ignored.
    if (row < 0 || row >= searchOrgNameArr.size())
        return;
    const std::shared_ptr<AppOrganization> org = searchOrgNameArr.at(row);
    TLOG_INFO(QStringLiteral("organisation %1 admits by %2").arg(org->orgId).arg(org->agreeType));
    // An agreeType of 0 sends the application directly, and 1 opens the window for joining by
    // code. Any other value starts neither, though the lists are still refreshed below.
    if (org->agreeType == 0) {
        applyORG(org);
    } else if (org->agreeType == 1) {
        // The page keeps a single code window controller, so the assignment destroys the one from
        // an earlier click. The organisation is loaded before the window is shown.
        codeJionORGWindowController = std::make_unique<CodeJionORGWindowController>();
        codeJionORGWindowController->contentViewController()->reloadData(org);
        codeJionORGWindowController->showWindow();
    }
    reloadJoined();
    getAlreadyApplyOrg();
}

void SearchOrgnizationViewController::applyORG(const std::shared_ptr<AppOrganization>& org)
{
    if (!org)
        return;
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().applyJoinOrg(org->orgId, requestId);
    if (iq.isEmpty())
        return showText(kOrgSearchNetwork);
    // The callback gets the id and not the row, because a new search or another page may have
    // changed the list before the answer comes.
    const QString orgId = org->orgId;
    QPointer<SearchOrgnizationViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self, orgId](const XmppRequestPtr& request, bool ok) {
            if (!self)
                return;
            if (!ok) {
                const QString code = request && request->myIQ
                                         ? AppCenter::parseErrorCode(request->myIQ).code
                                         : QString();
                TLOG_INFO(QStringLiteral("application to %1 failed: %2").arg(orgId, code));
                // Not shown as sent: the user learns it failed.
                return self->showText(code == QLatin1String("0070710") ? kOrgApplyLimit
                                                                       : kOrgSearchNetwork);
            }
            const std::optional<QStringList> answer =
                AppCenter::sharedInstance().parserApplyOrg(request->myIQ);
            // A missing answer and an empty list both give an empty status, which falls through to
            // the refusal text in the last branch.
            const QString status = answer ? answer->value(0) : QString();
            TLOG_INFO(QStringLiteral("application to %1 answered %2").arg(orgId, status));
            if (status == QLatin1String("200")) {
                // Setting the state to 0 makes the reloaded cell show its disabled "applied"
                // button. If the organisation is no longer listed, the loop changes nothing.
                for (const std::shared_ptr<AppOrganization>& shown :
                     std::as_const(self->searchOrgNameArr)) {
                    if (shown->orgId == orgId) {
                        shown->joinStatus = 0;
                        break;
                    }
                }
                // Remembering the id keeps the row pending when a later page runs markJoinStates
                // over the list.
                if (!self->reciveApplyORGArr.contains(orgId))
                    self->reciveApplyORGArr << orgId;
                self->tableView->reloadData();
            } else if (status == QLatin1String("403")) {
                self->showText(kOrgAlreadyApplied);
            } else {
                self->showText(kOrgApplyRefused);
            }
        });
}

int SearchOrgnizationViewController::numberOfRowsInTableView(TableView*)
{
    return int(searchOrgNameArr.size());
}

QWidget* SearchOrgnizationViewController::tableViewViewForRow(TableView* table, int row)
{
    if (row < 0 || row >= searchOrgNameArr.size())
        return nullptr;
    auto* cell = qobject_cast<OrgTableViewCell*>(
        table->makeViewWithIdentifier(QStringLiteral("OrgTableViewCell"), this));
    // Cells are reused under this identifier, and a new one is made only when the table has none
    // to give back.
    if (!cell) {
        cell = new OrgTableViewCell;
        TableView::setIdentifier(cell, QStringLiteral("OrgTableViewCell"));
    }
    // A reused cell still holds the row and organisation of its former place, so both are set each
    // time. The row number is what comes back when its button is clicked.
    cell->rowTag = row;
    cell->setAppOrganization(searchOrgNameArr.at(row));
    cell->delegate = this;
    // Building the last row asks for more: with 10 results, row 9 triggers the request for offset
    // 10.
    if (searchOrgNameArr.size() == row + 1)
        pullUpLoadData();
    return cell;
}
