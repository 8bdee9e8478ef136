// Live message writes that arrive together share one transaction: with the indexes of
// msg_center, a commit per message writes every touched index page to the journal again.
#include "Base/Model/AppMessage.h"
#include "Base/Tools/sqliteDB/ChatMsgTableItem.h"
#include "Base/Tools/sqliteDB/DBserver.h"

bool DBserver::insertChatMsgsUseTransaction(const QList<AppMessagePtr>& messages)
{
    struct Entry
    {
        QString peer;
        ChatMsgTableItemPtr item;
    };
    // The conversion may read the store (mention names): it runs before the batch.
    QList<Entry> entries;
    entries.reserve(messages.size());
    for (const AppMessagePtr& message : messages) {
        if (!message)
            continue;
        if (ChatMsgTableItemPtr item = appMessageToTableIem(message))
            entries.append({getChatUserJid(message), std::move(item)});
    }
    const auto writeOne = [&](DBConnection& db, qsizetype i) {
        return writeChatMsgItem(db, entries.at(i).peer, *entries.at(i).item);
    };
    // Each number is noted inside the batch; one rolled back is noted again below, as it fares.
    if (batch(entries.size(), [&](DBConnection& db, qsizetype i) {
            const bool ok = writeOne(db, i);
            noteNumberTaken(entries.at(i).peer, *entries.at(i).item, ok);
            return ok;
        }))
        return true;
    // A failed statement rolls the whole batch back: the messages go one by one then, so that
    // one bad row costs no other.
    bool all = true;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        all = writeTaken(entries.at(i).peer, *entries.at(i).item,
                         [&](DBConnection& db) { return writeOne(db, i); }) &&
              all;
    }
    return all;
}
