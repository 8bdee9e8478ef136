#include "Base/Model/NBFileNumber.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

namespace {

const QString kFileNumber = QStringLiteral("chat_fileNumber");

} // namespace

bool DBserver::insertFileNumber(const NBFileNumberPtr& number)
{
    if (!number)
        return false;
    return write([&](DBConnection& db) {
        const auto result =
            db.upsert(kFileNumber, {QStringLiteral("_userJID")}, {number->jId},
                      {QStringLiteral("_unReadNum"), QStringLiteral("_msgID"),
                       QStringLiteral("_localMsgId"), QStringLiteral("_senderJID")},
                      {number->unReadNum, number->msgId, number->localMsgId, number->senderJId});
        if (result == DBConnection::Upserted::Updated)
            TLOG_DEBUG(QStringLiteral("update chatUser:") + number->jId);
        else
            TLOG_DEBUG(QStringLiteral("insert chatUser:%1,result:%2")
                           .arg(number->jId, result == DBConnection::Upserted::Inserted
                                                 ? QStringLiteral("1")
                                                 : QStringLiteral("0")));
        return result != DBConnection::Upserted::Failed;
    });
}

qint32 DBserver::getFileNumberWithId(const QString& jid)
{
    qint32 unread = 0;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kFileNumber))
            return;
        const QVariant value = db.scalar(
            QStringLiteral("SELECT _unReadNum FROM chat_fileNumber WHERE _userJID = ? ORDER BY "
                           "_id DESC LIMIT 1"),
            {jid});
        unread = qint32(value.toLongLong());
    });
    return unread;
}

bool DBserver::setFileMsgUnReadNum(const QString& jid)
{
    return write([&](DBConnection& db) {
        return db.exec(
            QStringLiteral("UPDATE chat_fileNumber SET _unReadNum = 0 WHERE _userJID = ?"), {jid});
    });
}

qint32 DBserver::loadFileMsgUnReadNumAll()
{
    return unreadTotal(kFileNumber);
}

NBFileNumberPtr DBserver::getFileNumberWithResultSet(const QVariantMap& row)
{
    using namespace ServerValue;
    auto number = std::make_shared<NBFileNumber>();
    number->jId = text(row, QStringLiteral("_userJID"));
    number->unReadNum = quint64(qMax(0, int32(row, QStringLiteral("_unReadNum"))));
    number->msgId = int64(row, QStringLiteral("_msgID"));
    number->localMsgId = uint64(row, QStringLiteral("_localMsgId"));
    number->senderJId = text(row, QStringLiteral("_senderJID"));
    return number;
}
