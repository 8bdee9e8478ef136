#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <memory>
#include <mutex>
#include <optional>

class DBQueue;

// Where the history pages read last ended, so that the next page of the same conversation is
// read as an index range after that row instead of skipping all rows before it. A position is
// trusted only on the database queue it was read on and while that connection has written
// nothing since.
class MessagePageCursors
{
public:
    // The sort key of a row in history order ("_date desc, _msgID desc", then _id), as stored,
    // so that it compares as the order does.
    struct Key
    {
        QVariant date;
        QVariant msgID;
        qint64 rowId = 0;
    };

    static MessagePageCursors& shared();

    std::optional<Key> find(const std::shared_ptr<DBQueue>& queue, qint64 changes,
                            const QString& sequence, qint64 position);
    // `keys` are the rows at positions firstPosition, firstPosition + 1, ...
    void remember(const std::shared_ptr<DBQueue>& queue, qint64 changes, const QString& sequence,
                  qint64 firstPosition, const QList<Key>& keys);

private:
    struct Window
    {
        qint64 changes = 0;
        qint64 firstPosition = 0;
        QList<Key> keys;
    };

    std::mutex m_mutex;
    std::weak_ptr<DBQueue> m_queue;
    QHash<QString, Window> m_windows;
};
