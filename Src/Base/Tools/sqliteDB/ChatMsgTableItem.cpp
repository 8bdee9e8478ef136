/*
 * Carries one message row between named column values and the ordered lists a database write
 * takes. A record enters through fromRowValues, which looks its fields up by column name, and
 * leaves through values, whose entries line up by position with columns. That shared order is the
 * only link between a column name and its value on the way out.
 */
#include "Base/Tools/sqliteDB/ChatMsgTableItem.h"

#include "Base/Model/ServerValue.h"

std::shared_ptr<ChatMsgTableItem> ChatMsgTableItem::fromRowValues(const QVariantMap& row)
{
    using namespace ServerValue;
    // Each call builds a new item, so the caller never gets a null pointer or an item shared with
    // another row.
    auto item = std::make_shared<ChatMsgTableItem>();
    item->msgUuid = text(row, QStringLiteral("_msgUuid"));
    item->msgID = int64(row, QStringLiteral("_msgID"));
    item->msgType = text(row, QStringLiteral("_msgType"));
    item->contentType = int32(row, QStringLiteral("_contentType"));
    item->content = text(row, QStringLiteral("_content"));
    item->searchContent = text(row, QStringLiteral("_searchContent"));
    item->imgList = text(row, QStringLiteral("_imgList"));
    item->fromUser = text(row, QStringLiteral("_fromUser"));
    item->toUser = text(row, QStringLiteral("_toUser"));
    item->subUser = text(row, QStringLiteral("_subUser"));
    item->date = real(row, QStringLiteral("_date"));
    item->overtime = text(row, QStringLiteral("_overtime"));
    item->localFileName = text(row, QStringLiteral("_localFileName"));
    item->fileStatus = int32(row, QStringLiteral("_fileStatus"));
    item->sndState = int32(row, QStringLiteral("_sndState"));
    item->isRead = int32(row, QStringLiteral("_isRead"));
    item->isHasAt = int32(row, QStringLiteral("_isHasAt"));
    item->bubbleBgSize = text(row, QStringLiteral("_bubbleBgSize"));
    item->msgShowArea = int64(row, QStringLiteral("_msgShowArea"));
    item->fileSid = text(row, QStringLiteral("_fileSid"));
    return item;
}

// The list is built on the first call and shared afterwards. A new column must take the same
// position here and in values(), or the values after it shift to the wrong columns.
const QStringList& ChatMsgTableItem::columns()
{
    static const QStringList list = {
        QStringLiteral("_msgUuid"),       QStringLiteral("_msgID"),
        QStringLiteral("_msgType"),       QStringLiteral("_contentType"),
        QStringLiteral("_content"),       QStringLiteral("_imgList"),
        QStringLiteral("_fromUser"),      QStringLiteral("_toUser"),
        QStringLiteral("_subUser"),       QStringLiteral("_date"),
        QStringLiteral("_overtime"),      QStringLiteral("_fileStatus"),
        QStringLiteral("_sndState"),      QStringLiteral("_isRead"),
        QStringLiteral("_isHasAt"),       QStringLiteral("_searchContent"),
        QStringLiteral("_localFileName"), QStringLiteral("_bubbleBgSize"),
        QStringLiteral("_msgShowArea"),   QStringLiteral("_fileSid")};
    return list;
}

QVariantList ChatMsgTableItem::values() const
{
    // This order differs from the order in which the fields are declared: searchContent, for one,
    // comes after isHasAt, not after content.
    return {msgUuid, msgID,         msgType,       contentType,  content,     imgList,  fromUser,
            toUser,  subUser,       date,          overtime,     fileStatus,  sndState, isRead,
            isHasAt, searchContent, localFileName, bubbleBgSize, msgShowArea, fileSid};
}

QVariantList ChatMsgTableItem::values(const QStringList& someColumns) const
{
    // Takes all values once, then picks by position: _isRead and _date give entries 13 and 9, in
    // that order. A name that is not in columns() has index -1 and yields an invalid QVariant, so
    // the result keeps the length of someColumns.
    const QVariantList all = values();
    QVariantList picked;
    picked.reserve(someColumns.size());
    for (const QString& column : someColumns)
        picked.append(all.value(columns().indexOf(column)));
    return picked;
}
