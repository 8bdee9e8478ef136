/*
 * Keeps the helper conversation's message list in step with its view model. loadData stores the
 * user from whom setupMsgModel builds the model, and record changes then arrive in
 * handleRecordsChange, which reloads the table and decides where it scrolls. Records run from
 * newest at index 0 to oldest, while the table runs the other way below a row 0 of its own: the
 * record at index i sits in row count - i. A pull past the top takes a separate path through
 * updataInsertData and a timer to continueLoad.
 */
#include "Message/helper/HelperMessageViewController.h"

#include "Base/Model/AppMessage.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageClipView.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/ViewModel/NBHelperViewModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

HelperMessageViewController::HelperMessageViewController(QWidget* parent)
    : ChatBaseMessageViewController(parent)
{
    setObjectName(QStringLiteral("HelperMessageViewController"));
    clipView()->setType(MessageClipView::Helper);
    QPointer<HelperMessageViewController> self(this);
    // The QPointer guards against a call after the controller is gone, and posts from other
    // threads are ignored because the handler touches views.
    m_pullObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("pullToRefresh"), [self](const Notification& note) {
            if (self && DispatchQueue::main().isCurrent())
                self->updataInsertData(note);
        });
}

HelperMessageViewController::~HelperMessageViewController()
{
    NotificationCenter::defaultCenter().removeObserver(m_pullObserver);
}

void HelperMessageViewController::loadData(const AppUserPtr& user)
{
    // The user must be set before the base class loads, since setupMsgModel builds the model from
    // m_chatUser.
    m_chatUser = user;
    m_unReadNum = 0;
    ChatBaseMessageViewController::loadData(user);
}

void HelperMessageViewController::setupMsgModel()
{
    m_helperMsgModel = std::make_shared<NBHelperViewModel>(m_chatUser);
    // The helper's model is the list's only one: nothing of the one-to-one model applies.
    setViewModels(nullptr, m_helperMsgModel);
}

void HelperMessageViewController::updataInsertData(const Notification& note)
{
    // The notification name is shared, so pulls meant for other lists are told apart by their
    // "info" value.
    if (note.userInfo.value(QStringLiteral("info")).toString() != QLatin1String("helperUser"))
        return;
    if (cell())
        cell()->loadInfo(nullptr);
    // The timer just ends the loading state. With this object as its context, it is dropped if the
    // controller is destroyed first.
    QTimer::singleShot(scaledDelay(kContinueLoadMs), this, [this] { continueLoad(); });
}

void HelperMessageViewController::continueLoad()
{
    clipView()->setIsLoading(false);
}

QString HelperMessageViewController::unreadText(const AppMessagePtr& message)
{
    return QStringLiteral("未读消息:%1").arg(unreadPreview(message));
}

void HelperMessageViewController::showHelperUnreadBar(const AppMessagePtr& message)
{
    m_msgTable->setIsShowView(true);
    ++m_unReadNum;
    const QString text = unreadText(message);
    showUnreadText(text);
}

void HelperMessageViewController::handleRecordsChange(const MsgRecordsChange& change)
{
    const QList<AppMessagePtr>& records = msgRecords();
    const qsizetype count = records.size();
    m_isHaveHistory = count < m_localMaxIDNumber;

    // This comes before the test for older pages, so a single older record lands here too; it is
    // not the newest and merely reloads the table.
    if (change.kind == MsgRecordsChange::Inserted && change.count == 1) {
        const AppMessagePtr m =
            change.index >= 0 && change.index < count ? records[change.index] : nullptr;
        const AppMessagePtr first = count > 0 ? records.first() : nullptr;
        const bool newest = m && first && m->msgId.load() == first->msgId.load();
        if (!m) {
            m_msgTable->reloadData();
        } else if (isOwnForChange(m) || m->sndState == AppMessage::Sending) {
            m_msgTable->reloadData();
            if (newest)
                isToScrollBottom();
        } else if (!newest) {
            m_msgTable->reloadData();
        } else {
            // The position is read before the reload and the scroll change it. With 40 records the
            // bar shows for an end from 6 to 33: first row 10 with 12 shown ends at 22 and gets
            // it, first row 25 ends at 37 and does not. With 12 records or fewer it cannot show.
            const auto [firstRow, shown] = visibleRows();
            const int end = firstRow + shown;
            m_msgTable->reloadData();
            isToScrollBottom();
            // Near either end the newest row stays in view: scrolling back to the row before
            // it would hide part of a tall newest row.
            if (end >= kUnreadMargin && end < count - kUnreadMargin)
                showHelperUnreadBar(m);
        }
        // Own messages, ones still being sent and older insertions are not treated as received.
        if (m && newest && !(isOwnForChange(m) || m->sndState == AppMessage::Sending))
            handleRecievedMessage(m);
        Q_EMIT recordsHandled();
        return;
    }
    if (change.kind == MsgRecordsChange::Removed) {
        m_msgTable->reloadData();
        Q_EMIT recordsHandled();
        return;
    }
    if (change.kind == MsgRecordsChange::Inserted && change.index != 0) {
        // A page of older messages goes in above the rows shown, which stay in place.
        const int added = int(change.count);
        // Row 1 holds the oldest record, so more than one row means there is a place to keep.
        const bool hadRows = m_msgTable->numberOfRows() > 1;
        const qint64 offset = m_msgTable->scrollOffset();
        const qint64 oldTop = hadRows ? m_msgTable->rectOfRow(1).top() : 0;
        m_msgTable->reloadData();
        // The former row 1 is now row 1 + added, and the offset grows by as much as that row
        // moved. With 20 added, offset 100, old top 30 and new top 830, the list scrolls to 900.
        if (hadRows && 1 + added < m_msgTable->numberOfRows())
            m_msgTable->scrollToOffset(offset + m_msgTable->rectOfRow(1 + added).top() - oldTop);
        if (added >= kPageSize) {
            const int index = findCurrentMessage(m_currentLastMessage);
            // With 40 records and the message found at index 19, its row is 21 and the row
            // scrolled to is 23.
            const int row = int(count) - index + 2;
            if (row >= 0 && row < m_msgTable->numberOfRows())
                m_msgTable->scrollRowToVisible(row);
            // Tall rows: the spec's row two below may push the former top out of sight.
            const int formerTop = int(count) - index;
            if (formerTop >= 1 && formerTop < m_msgTable->numberOfRows()) {
                const QRect frame = m_msgTable->rectOfRow(formerTop);
                const qint64 top = m_msgTable->scrollOffset();
                // Scrolls again only if the former top is wholly above or below the view; a partly
                // visible row is left alone.
                if (frame.bottom() < top || frame.top() >= top + m_msgTable->viewport()->height())
                    m_msgTable->scrollRowToVisible(formerTop);
            }
        }
        Q_EMIT recordsHandled();
        return;
    }
    m_msgTable->reloadData();
    // Other changes follow the bottom just when they start at the newest record.
    if (change.index == 0 && count > 0)
        isToScrollBottom();
    Q_EMIT recordsHandled();
}
