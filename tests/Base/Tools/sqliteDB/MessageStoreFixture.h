/*
 * Builds ready-made text, group and file messages for the store tests and reads their rows back
 * from msg_center by uuid. The builders only fill objects in memory, so a test has to pass them to
 * the store before rowsOf or column can find anything. Each builder takes uuid and id from the
 * caller, who decides whether two messages count as the same one.
 */
#pragma once

#include "Base/Model/AppMessage.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "StoreFixture.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

// The store of StoreTest with builders of chat messages. The signed-in user is "me@q".
class MessageStoreTest : public StoreTest
{
protected:
    static QDateTime at(double seconds)
    {
        // Fractions are kept to the millisecond and the rest is cut off: 1000.5 becomes 1000500
        // ms. UTC keeps the result independent of the machine's time zone.
        return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), QTimeZone::utc());
    }

    // A text message of a one-to-one conversation with `peer`, received (state 1) unless it is
    // `outgoing`.
    static std::shared_ptr<NBMessageMixMsg> text(const QString& peer, const QString& uuid,
                                                 qint64 id, const QString& body,
                                                 bool outgoing = false, double date = 0)
    {
        // The cast is unchecked and relies on type 1 producing an NBMessageMixMsg, as type 3 must
        // produce an NBChatFileMsg in file().
        auto m = std::static_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(1));
        m->appendText(body);
        m->msgUuid = uuid;
        m->msgId = id;
        m->msgType = QStringLiteral("chat");
        m->fromUser = outgoing ? QStringLiteral("me@q") : peer;
        m->toUser = outgoing ? peer : QStringLiteral("me@q");
        m->subUser = AppCenter::getAccountFromJID(m->fromUser);
        // A date of 0 means "derive it from the id": id 3 gives second 1003, so higher ids are
        // also later. Second 0 itself can't be requested.
        m->msgDate = at(date == 0 ? 1000.0 + double(id) : date);
        m->sndState = outgoing ? AppMessage::Sending : AppMessage::Sent;
        return m;
    }

    // A group message from `member` (an account) in `group`.
    static std::shared_ptr<NBMessageMixMsg> groupText(const QString& group, const QString& member,
                                                      const QString& uuid, qint64 id,
                                                      const QString& body)
    {
        // Starts from an incoming text and then replaces subUser, which text() derived from the
        // group's JID, with the member who wrote it.
        auto m = text(group, uuid, id, body);
        m->msgType = QStringLiteral("groupchat");
        m->fromUser = group;
        m->toUser = QStringLiteral("me@q");
        m->subUser = member;
        return m;
    }

    // File messages are always outgoing, from "me@q" to the peer, whatever the states passed in.
    static std::shared_ptr<NBChatFileMsg> file(const QString& peer, const QString& uuid, qint64 id,
                                               int fileStatus, qint64 sndState)
    {
        auto m = std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(3));
        m->fileName = QStringLiteral("report.pdf");
        m->msgUuid = uuid;
        m->msgId = id;
        m->msgType = QStringLiteral("chat");
        m->fromUser = QStringLiteral("me@q");
        m->toUser = peer;
        m->subUser = QStringLiteral("P-me");
        m->msgDate = at(1000.0 + double(id));
        m->sndState = sndState;
        m->setFileStatus(fileStatus);
        return m;
    }

    static QList<QVariantMap> rowsOf(const QString& uuid)
    {
        return sql(QStringLiteral("SELECT * FROM msg_center WHERE _msgUuid = ? ORDER BY _id"),
                   {uuid});
    }

    static QVariant column(const QString& uuid, const QString& name)
    {
        const QList<QVariantMap> rows = rowsOf(uuid);
        // A missing or duplicated uuid gives an invalid value instead of the first match, so a
        // comparison with an expected value also demands exactly one row.
        return rows.size() == 1 ? rows.first().value(name) : QVariant();
    }
};
