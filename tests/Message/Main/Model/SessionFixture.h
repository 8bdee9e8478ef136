#pragma once

#include "Base/Model/AppMessage.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/MessageSoundOutput.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/Model/PlaySoundOrShake.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QDateTime>

namespace {

class CountingSound : public MessageSoundOutput
{
public:
    bool playSoundWithSoundName(const QString&) override
    {
        ++plays;
        return true;
    }
    int plays = 0;
};

QDateTime at(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
}

// A signed-in user with an empty conversation list, the sound counted, the posts recorded and
// sends answered by the test.
class SessionTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        PlaySoundOrShake::setSoundOutput(&sound);
        NotificationCenter& center = NotificationCenter::defaultCenter();
        m_tokens.append(center.addObserver(QStringLiteral("refreshBadge"),
                                           [this](const Notification&) { ++badges; }));
        m_tokens.append(center.addObserver(
            QStringLiteral("localNoticeMessageShow"), [this](const Notification& n) {
                notices.append(n.userInfo.value(QStringLiteral("item")).value<NBSessionItemPtr>());
            }));
        mgr().setMessageSender([this](const AppMessagePtr& m, NBSessionMgr::SendHandle handle) {
            sent.append(m);
            pendingSend = std::move(handle);
        });
        reload();
        // Nothing of an earlier test stays open.
        mgr().temporarySetToTop(QStringLiteral("nobody@q"));
        mgr().setCurrentSessionId(QStringLiteral("nobody@q"));
        mgr().deleteSessionWithId(QStringLiteral("nobody@q"));
        badges = 0;
    }

    void TearDown() override
    {
        for (quint64 token : std::as_const(m_tokens))
            NotificationCenter::defaultCenter().removeObserver(token);
        mgr().setMessageSender({});
        PlaySoundOrShake::setSoundOutput(nullptr);
        StoreTest::TearDown();
    }

    static NBSessionMgr& mgr() { return NBSessionMgr::defaultMgr(); }
    static void reload() { NotificationCenter::defaultCenter().post(QStringLiteral("LogIn")); }

    static AppMessagePtr msg(const QString& from, const QString& to, qint64 id, quint64 unread,
                             int seconds, int contentType = AppMessage::Mix)
    {
        AppMessagePtr m = AppMessage::appMsgWithType(contentType);
        m->fromUser = from;
        m->toUser = to;
        m->msgId = id;
        m->unReadMsgNum = unread;
        m->msgDate = at(seconds);
        m->sndState = AppMessage::Sent;
        m->setContent(contentType == AppMessage::Hint
                          ? QStringLiteral("<body type=\"6\"><prompt><content>hint %1</content>"
                                           "</prompt></body>")
                                .arg(id)
                          : QStringLiteral("<body type=\"%1\"><sections><s type=\"0\">text %2"
                                           "</s></sections></body>")
                                .arg(contentType)
                                .arg(id));
        m->msgUuid = QStringLiteral("u-%1-%2").arg(from).arg(id);
        return m;
    }

    static AppMessagePtr mention(const QString& group, qint64 id, int seconds)
    {
        AppMessagePtr plain = msg(group, QStringLiteral("me@q"), id, 1, seconds);
        QVariantMap row = plain->msgCenterRowValues();
        row.insert(QStringLiteral("_isHasAt"), 1);
        return AppMessage::appMessageWithMsgCenterResultRow(row);
    }

    static void storeMessage(const AppMessagePtr& m)
    {
        const QVariantMap row = m->msgCenterRowValues();
        QStringList marks;
        for (qsizetype i = 0; i < row.size(); ++i)
            marks.append(QStringLiteral("?"));
        sql(QStringLiteral("INSERT INTO msg_center (") + row.keys().join(QLatin1Char(',')) +
                QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
            row.values());
    }

    static QStringList order()
    {
        QStringList keys;
        for (const NBSessionItemPtr& item : mgr().nbSessionsArray())
            keys.append(item->jId);
        return keys;
    }

    static QVariantMap row(const QString& jid)
    {
        const QList<QVariantMap> rows =
            sql(QStringLiteral("SELECT * FROM chat_conversation WHERE _userJID = ?"), {jid});
        return rows.isEmpty() ? QVariantMap() : rows.last();
    }

    CountingSound sound;
    int badges = 0;
    QList<NBSessionItemPtr> notices;
    QList<AppMessagePtr> sent;
    NBSessionMgr::SendHandle pendingSend;

private:
    QList<quint64> m_tokens;
};

} // namespace
