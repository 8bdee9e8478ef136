/*
 * Holds the behaviour shared by message records: reading one from a stanza or a stored row,
 * writing it out as a row or an outgoing element, comparing and copying. The body text sits in
 * m_content; the preview is built from the body on demand and dropped by setContent, and the
 * outgoing element and peer records are cached as well. Kinds hook in through virtual functions,
 * so copying reads the body through content() and calls reloadBody once m_content is set. The
 * signed-in user comes from AppCenter and may be absent, in which case the helpers give empty
 * texts.
 */
#include "Base/Model/AppMessage.h"

#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/XMLElement.h"

#include <limits>
#include <map>

namespace {

const QString kServiceSuffix = QStringLiteral("service.q");
const QString kDataFormNs = QStringLiteral("jabber:x:data");

// The text of an element's last child element (a data-form field's "value").
QString lastChildText(const XMLElementPtr& element)
{
    const QList<XMLElementPtr>& children = element->children();
    return children.isEmpty() ? QString() : children.last()->stringValue();
}

// The moment of a local wall-clock time, in UTC. Converting local time is slow, so the offset of
// the last local hour is kept; an hour in which the offset changes is converted every time.
QDateTime localWallTime(const QDate& day, const QTime& time)
{
    constexpr qint64 hourMs = 3600 * 1000;
    // Local wall time labelled as UTC is only a number to count hours with; the real offset is
    // subtracted at the end. At an offset of +8 hours, 08:00 minus 28,800,000 ms gives 00:00 UTC.
    const qint64 wall = QDateTime(day, time, Qt::UTC).toMSecsSinceEpoch();
    // Rounds down before 1970 too: wall -1 gives (-1 - 3600000 + 1) / 3600000 = -1, where plain
    // division would give 0 and join two hours.
    const qint64 hour = wall >= 0 ? wall / hourMs : (wall - hourMs + 1) / hourMs;
    thread_local qint64 cachedHour = std::numeric_limits<qint64>::min();
    thread_local qint64 cachedOffsetMs = 0;
    if (hour != cachedHour) {
        const auto offsetAt = [](qint64 wallMs) {
            const QDateTime asWall = QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC);
            return qint64(QDateTime(asWall.date(), asWall.time(), Qt::LocalTime).offsetFromUtc()) *
                   1000;
        };
        const qint64 first = offsetAt(hour * hourMs);
        // The hour is cached only when its first and last millisecond share an offset; otherwise
        // one cached value would be wrong for part of it.
        if (first != offsetAt(hour * hourMs + hourMs - 1))
            return QDateTime(day, time, Qt::LocalTime).toUTC();
        cachedHour = hour;
        cachedOffsetMs = first;
    }
    return QDateTime::fromMSecsSinceEpoch(wall - cachedOffsetMs, Qt::UTC);
}

// The cached record when it belongs to `key` (a JID, or a profile id), else the stored one.
AppUserPtr cachedPeer(AppUserPtr& cache, const QString& key, bool byProfileId)
{
    // A null cache never matches, so a peer for which the store gave nothing is looked up again on
    // each call. An empty key clears the cache without reading the store.
    if (cache && (byProfileId ? cache->profileId : cache->Jid) == key)
        return cache;
    DBserver& store = DBserver::sharedInstance();
    cache = key.isEmpty() ? nullptr
            : byProfileId ? store.loadUserInfo(key)
                          : store.loadUserInfoWithJid(key);
    return cache;
}

} // namespace

QDateTime AppMessage::serverDate(const QString& text)
{
    // The server always writes "yyyy-MM-dd HH:mm:ss.SSS"; only that form is read, and directly:
    // nothing else from the network reaches a date library.
    static constexpr int widths[] = {4, 2, 2, 2, 2, 2, 3};
    static constexpr char separators[] = {'-', '-', ' ', ':', ':', '.'};
    // 17 digits and 6 separators make 23 characters, so the reads below stay inside the text
    // without further checks.
    if (text.size() == 23) {
        int values[7] = {};
        qsizetype at = 0;
        bool ok = true;
        for (int field = 0; field < 7 && ok; ++field) {
            for (int i = 0; i < widths[field]; ++i, ++at) {
                const char16_t c = text.at(at).unicode();
                ok = ok && c >= u'0' && c <= u'9';
                // Builds the number digit by digit: "2024" runs 2, 20, 202, 2024. A bad character
                // still goes in, but ok is then false and the values are dropped.
                values[field] = values[field] * 10 + (c - u'0');
            }
            if (field < 6) {
                ok = ok && text.at(at) == QLatin1Char(separators[field]);
                ++at;
            }
        }
        const QDate day(values[0], values[1], values[2]);
        const QTime time(values[3], values[4], values[5], values[6]);
        // Digits in the right places can still be no date, such as 02-30, so the calendar check is
        // needed too.
        if (ok && day.isValid() && time.isValid())
            return localWallTime(day, time);
    }
    return QDateTime();
}

bool AppMessage::isGroupServiceJid(const QString& jid)
{
    const QString bare = AppCenter::getBareJid(jid);
    const qsizetype at = bare.indexOf(QLatin1Char('@'));
    return at > 0 && QStringView(bare).mid(at + 1) == AppCenter::sharedInstance().getGroupDomin();
}

double AppMessage::secondsSince1970(const QDateTime& date)
{
    return date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

QString AppMessage::signedInJid()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return me ? me->Jid : QString();
}

QString AppMessage::signedInAccount()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return me ? me->account : QString();
}

AppMessagePtr AppMessage::newInstance() const
{
    // A kind that does not override this would be copied as a plain AppMessage and lose its class.
    return std::make_shared<AppMessage>();
}

// A false result can leave fields half filled, since sender and uuid are set before the form is
// found; the record should then be discarded, as appMsgWithBodyMsg does.
bool AppMessage::configWithXmppMsg(const XMLElementPtr& message)
{
    if (!message)
        return false;
    msgType = message->attribute(QStringLiteral("type"));
    msgUuid = message->attribute(QStringLiteral("id"));
    if (msgType == QLatin1String("groupchat")) {
        fromUser = message->attribute(QStringLiteral("from"));
        // The real sender is believed only when the group service names it.
        if (!isGroupServiceJid(fromUser))
            return false;
        const QString op = ServerValue::childText(message, QStringLiteral("operator"));
        subUser = op.isEmpty() ? QString() : AppCenter::getAccountFromJID(op);
        // Falls back to the account part of the group's address when no operator is named or its
        // JID yields no account.
        if (subUser.isEmpty())
            subUser = AppCenter::getAccountFromJID(fromUser);
        toUser = signedInJid();
    } else {
        fromUser = AppCenter::getBareJid(message->attribute(QStringLiteral("from")));
        toUser = AppCenter::getBareJid(message->attribute(QStringLiteral("to")));
        subUser =
            fromUser.endsWith(kServiceSuffix) ? fromUser : AppCenter::getAccountFromJID(fromUser);
    }

    XMLElementPtr form = message->elementForName(QStringLiteral("x"));
    if (!form)
        form = message->elementForName(QStringLiteral("x"), kDataFormNs);
    if (!form)
        return false;
    unReadMsgNum = 0;
    for (const XMLElementPtr& field : form->children()) {
        const QString var = field->attribute(QStringLiteral("var"));
        if (var == QLatin1String("sequence")) {
            const qint64 sequence = ServerValue::toInt64(lastChildText(field));
            msgId = sequence;
            maxMsgIDFromNet = sequence;
        } else if (var == QLatin1String("date")) {
            msgDate = serverDate(lastChildText(field));
        } else if (var == QLatin1String("status")) {
            // The status field carries the unread count. Zero marks the message read; without the
            // field the count is also 0 but isRead is left as it was.
            unReadMsgNum = ServerValue::toUInt64(lastChildText(field));
            if (unReadMsgNum == 0)
                isRead = true;
        }
    }
    return true;
}

bool AppMessage::configWithMsgCenterResultRow(const QVariantMap& row)
{
    localMsgId = ServerValue::int64(row, QStringLiteral("_localMsgId"));
    msgUuid = ServerValue::text(row, QStringLiteral("_msgUuid"));
    msgId = ServerValue::int64(row, QStringLiteral("_msgID"));
    msgType = ServerValue::text(row, QStringLiteral("_msgType"));
    contentType = ServerValue::int32(row, QStringLiteral("_contentType"));
    setContent(ServerValue::text(row, QStringLiteral("_content")));
    fromUser = ServerValue::text(row, QStringLiteral("_fromUser"));
    toUser = ServerValue::text(row, QStringLiteral("_toUser"));
    subUser = ServerValue::text(row, QStringLiteral("_subUser"));
    msgDate = ServerValue::date(row, QStringLiteral("_date"));
    sndState = ServerValue::int32(row, QStringLiteral("_sndState"));
    isRead = ServerValue::columnFlag(row, QStringLiteral("_isRead"));
    bubbleBgSize = ServerValue::text(row, QStringLiteral("_bubbleBgSize"));
    msgShowArea = ServerValue::int32(row, QStringLiteral("_msgShowArea"));
    return true;
}

QVariantMap AppMessage::msgCenterRowValues()
{
    // Written in key order, each at the end: a row is made for every message that arrives, and
    // a look-up per key costs more than the rest of the row.
    std::map<QString, QVariant> row;
    const auto put = [&row](const QString& key, QVariant value) {
        row.emplace_hint(row.end(), key, std::move(value));
    };
    put(QStringLiteral("_bubbleBgSize"), bubbleBgSize);
    put(QStringLiteral("_content"), content());
    put(QStringLiteral("_contentType"), contentType);
    put(QStringLiteral("_date"), secondsSince1970(msgDate));
    put(QStringLiteral("_fileSid"), QString());
    put(QStringLiteral("_fileStatus"), 0);
    put(QStringLiteral("_fromUser"), fromUser);
    put(QStringLiteral("_imgList"), QString());
    put(QStringLiteral("_isHasAt"), 0);
    put(QStringLiteral("_isRead"), isRead ? 1 : 0);
    put(QStringLiteral("_localFileName"), QString());
    put(QStringLiteral("_msgID"), msgId.load());
    put(QStringLiteral("_msgShowArea"), msgShowArea);
    put(QStringLiteral("_msgType"), msgType);
    put(QStringLiteral("_msgUuid"), msgUuid);
    put(QStringLiteral("_overtime"), QString());
    put(QStringLiteral("_searchContent"), searchContent());
    put(QStringLiteral("_sndState"), sndState);
    put(QStringLiteral("_subUser"), subUser);
    put(QStringLiteral("_toUser"), toUser);
    return QVariantMap(std::move(row));
}

XMLElementPtr AppMessage::xmppElement()
{
    // Later changes to type, recipient or uuid do not reach an element already built, so those
    // fields have to be final before the first call.
    if (m_xmppElement)
        return m_xmppElement;
    auto element = XMLElement::create(QStringLiteral("message"));
    element->setAttribute(QStringLiteral("type"), msgType);
    element->setAttribute(QStringLiteral("to"), toUser);
    // Overwrites the sender of the record too, so message and element agree; the uuid below is
    // likewise kept in both.
    fromUser = AppCenter::sharedInstance().userJID(signedInAccount(), false);
    element->setAttribute(QStringLiteral("from"), fromUser);
    if (msgUuid.isEmpty())
        msgUuid = AppCenter::sharedInstance().getRequestID();
    element->setAttribute(QStringLiteral("id"), msgUuid);
    m_xmppElement = element;
    return m_xmppElement;
}

QString AppMessage::content()
{
    return m_content;
}

void AppMessage::setContent(const QString& content)
{
    m_content = content;
    m_sessionContent.reset();
}

AttributedString AppMessage::sessionContent()
{
    if (!m_sessionContent)
        m_sessionContent = AttributedString(content());
    return *m_sessionContent;
}

QString AppMessage::searchContent()
{
    return m_searchContent;
}

AppUserPtr AppMessage::fromUserInfo()
{
    return cachedPeer(m_fromUserInfo, fromUser, false);
}

AppUserPtr AppMessage::suberUserInfo()
{
    // subUser is matched against a profile id rather than a JID, hence the different look-up from
    // the other two getters.
    return cachedPeer(m_suberUserInfo, subUser, true);
}

AppUserPtr AppMessage::toUserInfo()
{
    return cachedPeer(m_toUserInfo, toUser, false);
}

bool AppMessage::isEqual(const AppMessage& other) const
{
    return this == &other ||
           (fromUser == other.fromUser && toUser == other.toUser && msgUuid == other.msgUuid);
}

std::size_t AppMessage::hash() const
{
    // Equal messages have equal uuids and so equal hashes. The hash changes when the uuid does,
    // for instance when xmppElement fills in a missing one, so that must not happen to a message
    // kept in a hashed container.
    return qHash(msgUuid);
}

AppMessagePtr AppMessage::copy()
{
    AppMessagePtr other = newInstance();
    // Keeping the uuid, sender and recipient makes the copy equal to the original, unlike
    // copyMsgWithMsg, which gives its copy a new uuid.
    other->msgUuid = msgUuid;
    other->fromUser = fromUser;
    other->toUser = toUser;
    other->subUser = subUser;
    other->msgDate = msgDate;
    other->msgType = msgType;
    other->contentType = contentType;
    other->msgId = msgId.load();
    other->sndState = sndState;
    // Taken through content() so that a kind's own version of the body is used; reloadBody works
    // from this text, which is why it runs afterwards.
    other->m_content = content();
    other->unReadMsgNum = unReadMsgNum;
    other->reloadBody();
    return other;
}

bool AppMessage::isMadeHere() const
{
    if (sndState != Sending && sndState != Failed && sndState != Resending)
        return false;
    const QString me = signedInJid();
    // Without the empty test a record with no sender would count as written here while nobody is
    // signed in.
    return !me.isEmpty() && AppCenter::getBareJid(fromUser) == me;
}

// Draws a fresh uuid and id on each call; contentType, localMsgId and the body are left to the
// caller.
void AppMessage::fillAsSentByMe(const QString& to, const QString& type)
{
    fromUser = signedInJid();
    toUser = to;
    subUser = signedInAccount();
    msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
    msgType = type;
    msgUuid = AppCenter::sharedInstance().getRequestID();
    msgId = AppCenter::sharedInstance().getMsgID();
    sndState = Sending;
}
