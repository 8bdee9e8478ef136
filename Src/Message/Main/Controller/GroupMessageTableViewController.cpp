/*
 * Adds a members button and a mention banner to the base message list. loadData restores the
 * group's stored panel state, lets the base class load, and then decides from the session item
 * whether the banner shows. A click on the banner scrolls straight to the message when it is near
 * the newest one; otherwise older records are loaded first and the scroll waits for the base
 * list's recordsHandled signal. m_jump holds that one waiting connection, and loading a group
 * drops it.
 */
#include "Message/Main/Controller/GroupMessageTableViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/LayoutItemBuilder.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageClipView.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

GroupMessageTableViewController::GroupMessageTableViewController(QWidget* parent)
    : ChatBaseMessageViewController(parent)
{
    // The layout item below refers to this action by name, so it is registered before the controls
    // are created.
    setAction(QStringLiteral("btnShowMembers:"),
              [this](AppButton* sender) { btnShowMembers(sender); });
    const QString item = QStringLiteral("btnImg;%1;0;7;%2;btnShowMembers:;1;;;")
                             .arg(width() - kMemberButtonWidth)
                             .arg(height() + 10);
    LayoutItemBuilder::createControls(this, m_msgListControls, {item}, this);
    m_memberBtn =
        m_msgListControls.isEmpty() ? nullptr : qobject_cast<AppButton*>(m_msgListControls[0]);
    // When the builder yields no control, or one of another type, a button is made here, since the
    // rest of the class uses m_memberBtn without a null check.
    if (!m_memberBtn) {
        m_memberBtn = new AppButton(this);
        m_memberBtn->addTarget([this](AppButton* sender) { btnShowMembers(sender); });
    }
    m_memberBtn->setObjectName(QStringLiteral("memberBtn"));
    m_memberBtn->setCheckable(true);
    m_memberBtn->setIsClickChangeOnMouse(true);
    m_memberBtn->setChangeImageOnMouse(false);
    m_memberBtn->setText(QString());
    m_memberBtn->setBordered(false);
    // Shown only while the pointer is over it.
    m_memberBtn->setAlphaValue(0);

    m_groupAtAlertView =
        new GroupAtAlertView(QRect(0, 0, width(), GroupAtAlertView::kHeight), this);
    m_groupAtAlertView->setDelegate(this);
    m_groupAtAlertView->hide();
    clipView()->setType(MessageClipView::Group);

    QPointer<GroupMessageTableViewController> self(this);
    m_pullObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("pullToRefresh"), [self](const Notification& note) {
            // The handler touches widgets, so a notification posted on another thread is ignored,
            // not queued.
            if (self && DispatchQueue::main().isCurrent())
                self->updataInsertData(note);
        });
    placeOverlays();
}

GroupMessageTableViewController::~GroupMessageTableViewController()
{
    NotificationCenter::defaultCenter().removeObserver(m_pullObserver);
    // The banner is a child widget and is destroyed by the QWidget base, after this class's part
    // is gone; until then it must not hold a pointer to this delegate.
    m_groupAtAlertView->setDelegate(nullptr);
    disconnect(m_jump);
}

void GroupMessageTableViewController::loadData(const AppUserPtr& group)
{
    // A jump still waiting belongs to the previous group; left connected, it would scroll this
    // group's list as soon as its records arrive.
    disconnect(m_jump);
    m_msgGroup = group;
    if (group) {
        const QString stored =
            AppCenter::sharedInstance().groupIsSpreedDict().value(group->Jid).toString();
        // Only a stored "on" opens the panel; a group with nothing stored starts closed.
        const bool on = stored == QLatin1String("on");
        m_memberBtn->setIsSpreed(on);
        m_memberBtn->setChecked(on);
        TLOG_INFO(QStringLiteral("%1 --=str %2 ").arg(group->nickName, stored));
    }
    ChatBaseMessageViewController::loadData(group);
    setupUnreadMention();
}

void GroupMessageTableViewController::btnShowMembers(AppButton*)
{
    // The new state comes from isSpreed and the check mark is set to match, so the two stay equal
    // whatever the click did to the check mark. Without a group the change is announced but not
    // stored.
    const bool on = !m_memberBtn->isSpreed();
    m_memberBtn->setIsSpreed(on);
    m_memberBtn->setChecked(on);
    NotificationCenter::defaultCenter().post(on ? QStringLiteral("ShowGroupMember")
                                                : QStringLiteral("HideGroupMember"));
    Q_EMIT membersPanelRequested(on);
    if (m_msgGroup) {
        AppCenter::sharedInstance().saveGroupIsSpreed(
            on ? QStringLiteral("on") : QStringLiteral("off"), m_msgGroup->Jid);
    }
}

void GroupMessageTableViewController::setMemberBtnStatusIsHidden(bool hidden)
{
    m_memberBtn->setVisible(!hidden);
}

void GroupMessageTableViewController::hideEvent(QHideEvent* event)
{
    ChatBaseMessageViewController::hideEvent(event);
    // Undoes setMemberBtnStatusIsHidden(true): hiding the button lasts only until the list itself
    // is hidden.
    m_memberBtn->setVisible(true);
}

void GroupMessageTableViewController::updataInsertData(const Notification& note)
{
    // The one-to-one list observes the same notification and answers to "chatUser"; this value
    // keeps the two apart.
    if (note.userInfo.value(QStringLiteral("info")).toString() != QLatin1String("groupUser"))
        return;
    if (cell())
        cell()->loadInfo(nullptr);
    // The clip view's loading flag is cleared after a scaled 3 s. With this as context, the
    // timer's call is dropped when the list is destroyed.
    QTimer::singleShot(scaledDelay(kContinueLoadMs), this, [this] { continueLoad(); });
}

void GroupMessageTableViewController::continueLoad()
{
    clipView()->setIsLoading(false);
}

void GroupMessageTableViewController::setupUnreadMention()
{
    const std::shared_ptr<NBSessionItem> item = seesionItem();
    // The mention is looked up only from 11 unread messages on: with 10 the banner stays hidden
    // even if atMsgId is set. The lookup itself may still find nothing, which hides the banner
    // too.
    const AppMessagePtr mention =
        item && item->atMsgId >= 1 && item->unReadNum >= 11 ? item->atMessage() : nullptr;
    if (!mention) {
        m_groupAtAlertView->hide();
        return;
    }
    const AppUserPtr sender = mention->suberUserInfo();
    const auto mix = std::dynamic_pointer_cast<NBMessageMixMsg>(mention);
    // Both values go through a single arg call, so a "%2" inside a nickname is not taken for a
    // placeholder. A missing sender or a message of another type just leaves its part empty.
    m_groupAtAlertView->configeAlert(
        QStringLiteral("%1 : %2").arg(sender ? sender->nickName : QString(),
                                      mix ? mix->msgCopyContent() : QString()),
        mention->msgId.load());
    placeOverlays();
    m_groupAtAlertView->show();
    // placeOverlays has just raised the member button; this puts the banner above it where they
    // overlap.
    m_groupAtAlertView->raise();
}

void GroupMessageTableViewController::groupAtAlertShow(AppButton*)
{
    // The banner keeps the full 64-bit id; a button's tag is narrower.
    const qint64 msgId = m_groupAtAlertView->msgId();
    m_groupAtAlertView->hide();
    TLOG_INFO(QStringLiteral("showButton"));
    scrollToTheFirstUnReadMentionMsg(msgId);
}

void GroupMessageTableViewController::groupAtAlertCancel(AppButton*)
{
    m_groupAtAlertView->hide();
    TLOG_INFO(QStringLiteral("cancelButton"));
}

int GroupMessageTableViewController::getIndexWithMsgId(qint64 msgId) const
{
    // The records run from newest to oldest, so the index is turned round: of 20 records, a match
    // at i = 3 gives 16, which is row 17. An id that is not loaded gives 0, as the oldest record
    // does, and the callers then scroll to row 1.
    const QList<AppMessagePtr>& records = msgRecords();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i] && records[i]->msgId.load() == msgId)
            return int(records.size() - i - 1);
    }
    return 0;
}

void GroupMessageTableViewController::scrollToTheFirstUnReadMentionMsg(qint64 msgId)
{
    if (!m_msgGroup)
        return;
    const QString jid = m_msgGroup->Jid;
    const qint64 top =
        DBserver::sharedInstance().fetchMaxOrMinMsgIDWithUser(jid, QStringLiteral("max"));
    // Counts ids from the mention to the newest stored one, both included. With a newest id of
    // 1200, mention 1195 gives 6 and scrolls at once, 1150 gives 51 and loads records first, and
    // 1101 gives 100, which is past the limit, so nothing moves.
    const qint64 distance = top - msgId + 1;
    if (distance <= 10) {
        msgTable()->scrollRowToVisible(getIndexWithMsgId(msgId) + 1);
        return;
    }
    if (distance > 99)
        return;
    const qint64 newest = m_msgGroup->maxMsgIDFromNet;
    // When the local store has an unbroken run from the newest known id down to the mention, no
    // request is needed; otherwise a page of history is fetched first.
    if (DBserver::sharedInstance().ifContinuousMessageWithUserFromMsgIDToMsgID(jid, newest,
                                                                               msgId)) {
        loadMentionAndScroll(msgId);
        return;
    }
    QPointer<GroupMessageTableViewController> self(this);
    const AppUserPtr group = m_msgGroup;
    // The answer comes later, when the list may be gone or show another group; both are checked
    // before the jump goes on. The success flag is ignored, so after a failed request the jump
    // works with what is stored locally.
    requestHistory(jid, newest, kPageSize, [self, group, msgId](bool) {
        if (self && self->m_msgGroup == group)
            self->loadMentionAndScroll(msgId);
    });
}

void GroupMessageTableViewController::loadMentionAndScroll(qint64 msgId)
{
    if (!chatMsgModel() || !m_msgGroup)
        return;
    // A second click replaces the jump still waiting. The connection is made before the load
    // starts, so that a signal sent during the load is not missed.
    disconnect(m_jump);
    // The scroll follows the loaded records: 0.3 s after the list has shown them.
    m_jump = connect(this, &ChatBaseMessageViewController::recordsHandled, this, [this, msgId] {
        // One use only: later recordsHandled signals, such as those for new messages, must not
        // scroll the list back to the mention.
        disconnect(m_jump);
        QTimer::singleShot(scaledDelay(kJumpScrollMs), this, [this, msgId] {
            // The index is looked up when the timer fires, not when it is set, so records added in
            // between are counted.
            msgTable()->scrollRowToVisible(getIndexWithMsgId(msgId) + 1);
        });
    });
    chatMsgModel()->loadUnReadMsgFromLocal(m_msgGroup, msgId);
}

void GroupMessageTableViewController::placeOverlays()
{
    // The button starts 10 above the list's top, and the added height brings its bottom edge level
    // with the list's: in a 600 by 500 list it lies at x = 593 and runs from y = -10 to 500.
    m_memberBtn->setGeometry(width() - kMemberButtonWidth, -10, kMemberButtonWidth, height() + 10);
    m_memberBtn->raise();
    // The viewport's width leaves out a scroll bar that takes up room beside it; before the table
    // has a width, the list's own is used.
    const int clipWidth =
        msgTable()->viewport()->width() > 0 ? msgTable()->viewport()->width() : width();
    m_groupAtAlertView->setGeometry(0, 0, clipWidth, GroupAtAlertView::kHeight);
}

void GroupMessageTableViewController::resizeEvent(QResizeEvent* event)
{
    ChatBaseMessageViewController::resizeEvent(event);
    placeOverlays();
}
