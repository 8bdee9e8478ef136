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
    if (batch(entries.size(), writeOne)) {
        for (const Entry& entry : std::as_const(entries))
            noteNumberTaken(entry.peer, *entry.item, true);
        return true;
    }
    // A failed statement rolls the whole batch back: the messages go one by one then, so that
    // one bad row costs no other.
    bool all = true;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const bool stored = write([&](DBConnection& db) { return writeOne(db, i); });
        noteNumberTaken(entries.at(i).peer, *entries.at(i).item, stored);
        all = stored && all;
    }
    return all;
}
