/*
 * Holds the people chosen for a group and turns them into an invitation, a discussion group or a
 * group with an audit type. Adding and removing people edits listData and redraws the table;
 * didClickCreateGroup then checks the size limit and picks the request by type. Replies arrive
 * later, when the table may already be gone, so the callbacks hold it weakly and carry copies of
 * the data they need. A successful creation ends in finishCreate, which announces the
 * conversation's row and closes the window.
 */
#include "Frame/Controller/SetGroupChoiceTable.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/MyTableRowView.h"
#include "Frame/Controller/SetGroupRequests.h"
#include "Frame/Controller/SetGroupTitleViewController.h"
#include "Frame/MainWindiwController.h"
#include "Frame/MainWindow.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/NotificationCenter.h"

#include <QtWidgets/QLineEdit>

namespace {

// Parent for alerts shown when the table's own window is closing or may no longer exist.
QWidget* mainWindowForAlerts()
{
    return MainWindiwController::shareInsdtance().window();
}

// Needs no table, so a reply can lift the cover even after the window that sent the request was
// destroyed.
void removeGreyCover()
{
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
}

// The chosen people the server did not add, by name where the list knows them.
QString namesOfRefused(const QStringList& refusedJids, const QList<std::shared_ptr<AppUser>>& users)
{
    QStringList names;
    for (const QString& jid : refusedJids) {
        // The account is the part before the "@": "u12@host" gives "u12". It stays as the shown
        // name when no listed person with that account has a nickname.
        const QString account = jid.section(QLatin1Char('@'), 0, 0);
        QString name = account;
        for (const auto& user : users)
            if (user && user->account == account && !user->nickName.isEmpty())
                name = user->nickName;
        names << name;
    }
    return names.join(QStringLiteral("、"));
}

} // namespace

SetGroupChoiceTable::SetGroupChoiceTable(QWidget* parent) : TableView(parent)
{
    setObjectName(QStringLiteral("setGroupChoiceTable"));
    setFrameShape(QFrame::NoFrame);
    setRowHeight(kRowHeight);
    // The table is its own data source and delegate, so the destructor clears both before the base
    // class is torn down and could call back into a half-destroyed object.
    TableView::setDataSource(this);
    TableView::setDelegate(this);
    m_setTitleWC = new SetGroupTitleViewController(this);
    // As a child the title window is destroyed with the table; the window flag makes it open as a
    // separate window instead of inside the table.
    m_setTitleWC->setWindowFlag(Qt::Window);
}

SetGroupChoiceTable::~SetGroupChoiceTable()
{
    TableView::setDataSource(nullptr);
    TableView::setDelegate(nullptr);
}

QWidget* SetGroupChoiceTable::tableViewViewForRow(TableView* table, int row)
{
    auto* cell = qobject_cast<ContactsCell*>(
        table->makeViewWithIdentifier(QStringLiteral("UserCell"), this));
    if (!cell) {
        cell = new ContactsCell;
        TableView::setIdentifier(cell, QStringLiteral("UserCell"));
    }
    // Set on reused cells as well as new ones, so the cell's remove click reaches this table.
    cell->delegate = this;
    // value() gives a null user for a row outside the list, where at() would assert.
    cell->showUser(listData.value(row), row);
    return cell;
}

TableRowView* SetGroupChoiceTable::tableViewRowViewForRow(TableView*, int)
{
    return new MyTableRowView;
}

// Only announces the request, with this table as the sender; listData changes in
// didClickRemoveContacts.
void SetGroupChoiceTable::didClickBtnRemove(const std::shared_ptr<AppUser>& user)
{
    NotificationCenter::defaultCenter().post(
        QStringLiteral("RemoveContacts"), QVariant::fromValue(static_cast<QObject*>(this)),
        {{QStringLiteral("selectedUser"), QVariant::fromValue(user)}});
}

void SetGroupChoiceTable::didClickAddContacts(const std::shared_ptr<AppUser>& user, int)
{
    if (!user)
        return;
    // One entry per account: a second pick of the same person is ignored, even when it comes as a
    // different record.
    for (const auto& chosen : std::as_const(listData))
        if (chosen && chosen->account == user->account)
            return;
    listData.append(user);
    reloadData();
}

void SetGroupChoiceTable::didClickRemoveContacts(const std::shared_ptr<AppUser>& user, int)
{
    if (!user)
        return;
    for (qsizetype i = 0; i < listData.size(); ++i) {
        // Matches the same record or another record with the same account. The loop stops at the
        // first hit, since removal shifts the later indexes and adding admits an account only
        // once.
        if (listData.at(i) == user ||
            (listData.at(i) && listData.at(i)->account == user->account)) {
            listData.removeAt(i);
            break;
        }
    }
    // Tested after the search whether or not anything was removed, so the notification is also
    // posted when the list was already empty.
    if (listData.isEmpty())
        NotificationCenter::defaultCenter().post(QStringLiteral("AgainChoiceContacts"),
                                                 QVariant::fromValue(static_cast<QObject*>(this)));
    reloadData();
}

QString SetGroupChoiceTable::addMemberStr(const QString& jid, const QString& text)
{
    return text + URLCenter::groupMemberItems({jid});
}

// Dereferences the user without a check: callers must skip null entries first.
QString SetGroupChoiceTable::memberItem(const std::shared_ptr<AppUser>& user) const
{
    return addMemberStr(AppCenter::sharedInstance().userJID(user->account, false), QString());
}

void SetGroupChoiceTable::closeWindow()
{
    // A table that is itself the top-level window is left open.
    if (QWidget* top = window(); top && top != this)
        top->close();
}

void SetGroupChoiceTable::didClickCreateGroup(QObject*)
{
    const qint64 f = ForeSelectedUsers.size();
    const qint64 c = listData.size();
    const qint64 max = AppCenter::sharedInstance().groupMaxMembersNum();
    // Both lists count towards the limit, and reaching it exactly is allowed: with a maximum of
    // 100, 60 + 40 passes and 60 + 41 is refused. A refusal leaves the window and the choice as
    // they are.
    if ((type == 0 || type == 1 || type == 2) && f + c > max) {
        WindowHelpers::showAlertViewAndMessageText(
            QStringLiteral("群人数超出上限%1，无法邀请更多成员").arg(max), window());
        return;
    }
    // These types use a fixed bound that is itself refused: 498 people pass, 499 do not. Types
    // outside both checks have no limit here.
    if ((type == 6 || type == 7) && f + c >= 499) {
        WindowHelpers::showAlertViewAndMessageText(
            QStringLiteral("群人数超出上限，无法邀请更多成员"), window());
        return;
    }
    // Type 6 creates a group with an audit type, 2 and 7 invite into the existing group, and the
    // rest, 0 and 1 included, create a discussion group.
    if (type == 6)
        createGroupWithAuditType(auditType, customGroupName);
    else if (type == 2 || type == 7)
        inviteMembers();
    else
        createDiscussionGroup();
}

// Sends only listData, not ForeSelectedUsers. Without a group it returns silently and the window
// stays open.
void SetGroupChoiceTable::inviteMembers()
{
    if (!group)
        return;
    QString members;
    for (const auto& user : std::as_const(listData))
        if (user)
            members += memberItem(user);
    // The same id goes into the request text and to sendIQ, so the two must not be generated
    // separately.
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().inviteGroupMembers(members, group, requestId);
    QPointer<SetGroupChoiceTable> self(this);
    // Copied because the reply may arrive after the table and its group pointer are gone.
    const QString groupJid = group->Jid;
    SetGroupRequests::shared().sendIQ(
        iq, requestId, [self, groupJid](bool ok, const XMLElementPtr& reply) {
            // The window closes and the cover goes on failure too, which is why the error is shown
            // over the main window.
            if (self)
                self->closeWindow();
            removeGreyCover();
            if (!ok) {
                const AppError error = AppCenter::parseErrorCode(reply);
                WindowHelpers::showAlertViewAndMessageText(
                    error.errorString.isEmpty() ? QStringLiteral("邀请成员失败，请检查网络")
                                                : error.errorString,
                    mainWindowForAlerts());
                return;
            }
            // Member lists asked before the invitation must not leave the new members out.
            NBCacheManager::sharedInstance().noteMemberChange(groupJid);
            // The reload is announced from the callback of the group sync, not straight after the
            // invitation's reply.
            SetGroupRequests::shared().syncGroups([] {
                NotificationCenter::defaultCenter().post(QStringLiteral("ReloadGroupTable"));
            });
        });
}

void SetGroupChoiceTable::createDiscussionGroup()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const QString myAccount = me ? me->account : QString();
    QString title;
    QString members;
    for (const auto& user : std::as_const(ForeSelectedUsers)) {
        if (!user)
            continue;
        // Each name is followed by a comma, the last one too: "Ann" and "Bo" give "Ann,Bo,". The
        // user's own name goes into the title, but the check below keeps the account out of the
        // member list.
        title += user->nickName + QLatin1Char(',');
        if (user->account != myAccount)
            members += memberItem(user);
    }
    for (const auto& user : std::as_const(listData)) {
        if (!user)
            continue;
        title += user->nickName + QLatin1Char(',');
        members += memberItem(user);
    }
    if (!m_setTitleWC)
        return;
    m_setTitleWC->setListData(listData);
    m_setTitleWC->titleTextField->setText(title);
    m_setTitleWC->setMemberStr(members);
    // Both lists are copied so that refused people from either can be named once the reply comes,
    // even if the table has changed or gone.
    const QList<std::shared_ptr<AppUser>> chosen = listData + ForeSelectedUsers;
    QPointer<SetGroupChoiceTable> self(this);
    m_setTitleWC->setBlock([self, chosen](bool ok, const std::shared_ptr<AppGroup>& created) {
        removeGreyCover();
        if (!ok) {
            if (self)
                self->closeWindow();
            WindowHelpers::showAlertViewAndMessageText(QStringLiteral("创建讨论组失败，请检查网络"),
                                                       mainWindowForAlerts());
            return;
        }
        // The group exists even when the server left some of the chosen people out.
        if (created && !created->addFaiedJids.isEmpty())
            WindowHelpers::showAlertViewAndMessageText(
                QStringLiteral("部分成员未能加入：%1")
                    .arg(namesOfRefused(created->addFaiedJids, chosen)),
                mainWindowForAlerts());
        if (self)
            self->finishCreate(created);
    });
    QPointer<SetGroupTitleViewController> title_(m_setTitleWC);
    // Queued, so the title window opens only after the current click handler has returned to the
    // event loop. With the table as context, the call is dropped if the table is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [title_] {
            if (title_)
                title_->open();
        },
        Qt::QueuedConnection);
}

void SetGroupChoiceTable::finishCreate(const std::shared_ptr<AppGroup>& created)
{
    // Row 0 is announced when there is no created group or it has no JID; otherwise the row is the
    // one temporarySetToTop returns.
    qint64 row = 0;
    if (created && !created->Jid.isEmpty())
        row = qint64(NBSessionMgr::defaultMgr().temporarySetToTop(created->Jid));
    NotificationCenter::defaultCenter().post(QStringLiteral("DidMessageSend"), {},
                                             {{QStringLiteral("row"), row}});
    closeWindow();
}

void SetGroupChoiceTable::createGroupWithAuditType(qint64 audit, const QString& name)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const QString myAccount = me ? me->account : QString();
    QString members;
    // The user's own account is left out of the members taken from ForeSelectedUsers; listData is
    // sent without that filter.
    for (const auto& user : std::as_const(ForeSelectedUsers))
        if (user && user->account != myAccount)
            members += memberItem(user);
    for (const auto& user : std::as_const(listData))
        if (user)
            members += memberItem(user);
    const QString iq = URLCenter::sharedInstance().creatCustomGroupWithMember(members, audit, name);
    const QList<std::shared_ptr<AppUser>> chosen = listData + ForeSelectedUsers;
    QPointer<SetGroupChoiceTable> self(this);
    SetGroupRequests::shared().sendIQ(
        iq, QString(), [self, chosen](bool ok, const XMLElementPtr& reply) {
            // Unlike a failed discussion group, a failure here closes nothing and leaves the cover
            // in place, so the alert goes over this window while it exists and the choice is kept.
            if (!ok) {
                const AppError error = AppCenter::parseErrorCode(reply);
                WindowHelpers::showAlertViewAndMessageText(
                    error.errorString.isEmpty() ? QStringLiteral("创建自建群失败，请检查网络")
                                                : error.errorString,
                    self ? self->window() : mainWindowForAlerts());
                return;
            }
            const std::shared_ptr<AppGroup> created = AppCenter::parseCreatGroup(reply);
            // The window closes and the new conversation is announced only from the sync's
            // callback. The cover goes and the group table is told to reload even if this table
            // has been destroyed meanwhile.
            SetGroupRequests::shared().syncGroups([self, created, chosen] {
                // The window is about to close: the note goes over the main window.
                if (created && !created->addFaiedJids.isEmpty())
                    WindowHelpers::showAlertViewAndMessageText(
                        QStringLiteral("部分成员未能加入：%1")
                            .arg(namesOfRefused(created->addFaiedJids, chosen)),
                        mainWindowForAlerts());
                removeGreyCover();
                if (self)
                    self->finishCreate(created);
                NotificationCenter::defaultCenter().post(QStringLiteral("ReloadGroupTable"));
            });
        });
}
