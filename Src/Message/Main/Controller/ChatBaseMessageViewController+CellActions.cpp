// What the cells ask of the list (the sender's card, resend, delete, the message menu) and the
// file-transfer reports that change a file row.

#include "Message/Main/Controller/ChatBaseMessageViewController.h"

#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/NBMixMsgItem.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/WindowHelpers.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/View/cell/MsgCell/ChatFileCell.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <typeinfo>

// A click on a row without a record does nothing, since recordAtRow gives null for the header row
// and for a row number the list no longer has.
void ChatBaseMessageViewController::msgCellClickUserHead(long long row)
{
    if (const AppMessagePtr record = recordAtRow(row))
        AppCenter::sharedInstance().handleUserClick(record);
}

void ChatBaseMessageViewController::updateCurrentCell(long long row)
{
    // The row number comes from a cell and may be out of date, so it is checked against the
    // table's own count before the one row is redrawn.
    if (row >= 0 && row < m_msgTable->numberOfRows())
        m_msgTable->reloadDataForRowIndexes(IndexSet::range(int(row), 1));
}

void ChatBaseMessageViewController::msgFileIsMove(long long)
{
    WindowHelpers::showAlertViewAndMessageText(
        QStringLiteral("此文件不存在，可能被删除或者被移动到其他位置。"), window());
}

void ChatBaseMessageViewController::didClickReSendBtn(long long row)
{
    reMessageRow(row);
}

void ChatBaseMessageViewController::didClickDeleteBtn(long long row)
{
    deleteRow(row);
}

void ChatBaseMessageViewController::didClickItem(int item, int row)
{
    TLOG_DEBUG(QStringLiteral("num = %1 row = %2").arg(item).arg(row));
    // Item 0 resends and item 1 deletes; another item number is ignored.
    if (item == 0)
        reMessageRow(row);
    else if (item == 1)
        deleteRow(row);
}

// Chooses the way to resend by the message's type. Mixed messages and voice messages have their
// own branches, file and hint messages are left alone, and what remains is deleted from the store
// and sent again.
void ChatBaseMessageViewController::reMessageRow(long long row)
{
    const AppMessagePtr m = recordAtRow(row);
    if (!m || !m_baseViewModel)
        return;
    // The exact type is compared here, so a class derived from one of these two does not take its
    // branch and falls through to the checks below.
    const std::type_info& type = typeid(*m);
    if (type == typeid(NBMessageMixMsg)) {
        const auto mix = std::static_pointer_cast<NBMessageMixMsg>(m);
        const QList<NBMixMsgItemPtr> sections = mix->msgContentArray();
        // Only a message made of one single image goes the picture way. A picture with text beside
        // it has two or more sections and is resent whole below.
        if (sections.size() == 1 && sections.first() &&
            sections.first()->type == NBMixMsgItem::Image) {
            // Sent again as a new picture message; the failed one leaves the list and the store.
            m_baseViewModel->reSendPhotoMsg(mix);
            return;
        }
        // The stored record goes before the message is sent again. The other way round, the delete
        // could hit what the resend had just stored.
        DBserver::sharedInstance().deleteMessage(m);
        m_baseViewModel->reSendMsg(m);
        return;
    }
    if (type == typeid(NBChatVoiceMsg)) {
        m_baseViewModel->reSendVoiceMsg(m);
        return;
    }
    // File messages travel through their own buttons and hints are never sent: a message
    // without a way to be sent again stays as it is.
    if (std::dynamic_pointer_cast<NBChatFileMsg>(m) || std::dynamic_pointer_cast<NBChatHintMsg>(m))
        return;
    DBserver::sharedInstance().deleteMessage(m);
    m_baseViewModel->reSendMsg(m);
}

void ChatBaseMessageViewController::deleteRow(long long row)
{
    const AppMessagePtr m = recordAtRow(row);
    if (!m || !m_baseViewModel)
        return;
    // Counted before the model is told, because the removal comes back later through
    // handleRecordsChange. That uses up one count and then leaves the scroll position alone
    // instead of jumping to the newest message.
    ++m_quietRemovals;
    m_baseViewModel->deleteMessage(m);
    DBserver::sharedInstance().deleteMessage(m);
}

void ChatBaseMessageViewController::handleFileSuccess(const Notification& note)
{
    // The note's object has to hold an AppMessagePtr; a note with another object yields null here
    // and is ignored.
    if (const AppMessagePtr message = note.object.value<AppMessagePtr>();
        message && m_baseViewModel)
        m_baseViewModel->updateFileMsg(message);
}

void ChatBaseMessageViewController::handleFileFailure(const Notification& note)
{
    if (const AppMessagePtr message = note.object.value<AppMessagePtr>();
        message && m_baseViewModel)
        m_baseViewModel->updateFileMsg(message);
}

// Passes progress straight to the cell on screen, without going through the view model or
// redrawing the row.
void ChatBaseMessageViewController::handleFileProgress(const Notification& note)
{
    const AppMessagePtr message = note.object.value<AppMessagePtr>();
    const auto file = std::dynamic_pointer_cast<NBChatFileMsg>(message);
    const QList<AppMessagePtr>& records = msgRecords();
    if (!file || records.isEmpty())
        return;
    // Shared pointers compare by address, so the reported message must be the very object in the
    // list; another copy with the same id is not found.
    const qsizetype index = records.indexOf(message);
    if (index < 0)
        return;
    // Records run newest first and rows oldest first below the header. With 5 records, index 0 is
    // row 5 and index 4 is row 1.
    const int row = int(records.size() - index);
    if (auto* cell = qobject_cast<ChatFileCell*>(m_msgTable->viewAtRow(row)))
        cell->getProgress(file);
}
