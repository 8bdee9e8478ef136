/*
 * Keeps measured bubble sizes so that a message is not measured again. cached() first tries the
 * text on the message; failing that it measures, writes the text back and passes the message to
 * the saver. The saver is a process-wide slot under a mutex, and saveToStore() fills it with one
 * that queues a database update. Install it before cells are measured, as sizes found earlier are
 * not saved later.
 */
#include "BubbleSize.h"

#include "Base/Model/AppMessage.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/ChatMsgTableItem.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/ViewModel/NBChatViewBaseModel.h"

#include <QtCore/QRegularExpression>
#include <charconv>
#include <mutex>

namespace {

std::mutex saverMutex;
BubbleSize::Saver& saverSlot()
{
    static BubbleSize::Saver saver;
    return saver;
}

// Writes the fewest digits that read back as the same double, whatever the locale: 120.5 by 40
// becomes "{120.5, 40}". The longest such text fits the buffer.
QString shortest(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace

QString BubbleSize::toText(const QSizeF& size)
{
    return QLatin1Char('{') + shortest(size.width()) + QStringLiteral(", ") +
           shortest(size.height()) + QLatin1Char('}');
}

std::optional<QSizeF> BubbleSize::fromText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool okWidth = false;
    bool okHeight = false;
    const double width = match.captured(1).toDouble(&okWidth);
    const double height = match.captured(2).toDouble(&okHeight);
    if (!okWidth || !okHeight)
        return std::nullopt;
    return QSizeF(width, height);
}

QSizeF BubbleSize::cached(const std::shared_ptr<AppMessage>& message,
                          const std::function<QSizeF()>& measure)
{
    if (!message)
        return measure();
    // A readable stored size wins without measuring, so a change that affects the bubble's size
    // must clear this text first. Unreadable text is measured anew and overwritten.
    if (!AppCenter::convertNull(message->bubbleBgSize)) {
        if (const std::optional<QSizeF> stored = fromText(message->bubbleBgSize))
            return *stored;
    }
    const QSizeF size = measure();
    message->bubbleBgSize = toText(size);
    Saver saver;
    {
        // The saver is copied under the lock and called outside it, so a slow save blocks no other
        // thread and a saver may itself call setSaver().
        std::lock_guard lock(saverMutex);
        saver = saverSlot();
    }
    if (saver)
        saver(message);
    return size;
}

void BubbleSize::setSaver(Saver saver)
{
    // Replaces the previous saver; an empty one turns saving off.
    std::lock_guard lock(saverMutex);
    saverSlot() = std::move(saver);
}

void BubbleSize::saveToStore()
{
    setSaver([](const std::shared_ptr<AppMessage>& message) {
        // Only what finds the row: building the whole row would fix the message's body text
        // before its uploads finish.
        auto item = std::make_shared<ChatMsgTableItem>();
        item->msgUuid = message->msgUuid;
        item->msgType = message->msgType;
        item->fromUser = message->fromUser;
        item->subUser = message->subUser;
        item->bubbleBgSize = message->bubbleBgSize;
        const QString peer = DBserver::sharedInstance().getChatUserJid(message);
        // The task holds the peer and the item, not the message, so later changes to the message
        // do not reach this write.
        NBChatViewBaseModel::storeQueue().async(
            [peer, item] { DBserver::sharedInstance().updateBubbleSize(peer, *item); });
    });
}
