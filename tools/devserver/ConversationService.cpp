#include "ConversationService.h"

#include "ContactServices.h"
#include "GroupService.h"
#include "PlatformServer.h"
#include "StreamConnection.h"
#include "WireText.h"

#include <QtCore/QSet>
#include <algorithm>

namespace {

const QString kGroupSuffix = QStringLiteral("@conference.q");
constexpr qint64 kMaxRange = 1000;

using WireText::esc;

using WireText::bareOf;

using WireText::childText;

QString profileOf(const QString& jid)
{
    const QString bare = bareOf(jid);
    return bare.endsWith(QLatin1String("@q")) ? bare.chopped(2) : QString();
}

} // namespace

ConversationService& ConversationService::of(PlatformServer& server)
{
    if (auto* service =
            server.findChild<ConversationService*>(QString(), Qt::FindDirectChildrenOnly))
        return *service;
    return *new ConversationService(server);
}

ConversationService::ConversationService(PlatformServer& server)
    : QObject(&server), m_server(server)
{}

QString ConversationService::pairKey(const QString& a, const QString& b)
{
    return a < b ? a + u'\n' + b : b + u'\n' + a;
}

QString ConversationService::render(const Stored& message, const QString& to, qint64 unread)
{
    QString text = QStringLiteral("<message type=\"%1\" id=\"%2\" from=\"%3\" to=\"%4\">")
                       .arg(message.type, esc(message.id), esc(message.from),
                            esc(message.to.isEmpty() ? to : message.to));
    if (!message.operatorJid.isEmpty())
        text += QStringLiteral("<operator>%1</operator>").arg(esc(message.operatorJid));
    return text + message.bodyXml +
           QStringLiteral("<x xmlns=\"jabber:x:data\" type=\"result\"><field var=\"sequence\">"
                          "<value>%1</value></field><field var=\"date\"><value>%2</value></field>"
                          "<field var=\"status\"><value>%3</value></field></x></message>")
               .arg(message.sequence)
               .arg(message.date)
               .arg(unread);
}

void ConversationService::archive(const QString& key, const Stored& message)
{
    m_archive[key].append(message);
}

std::optional<ConversationService::Stored> ConversationService::findById(const QString& id) const
{
    for (const QList<Stored>& conversation : m_archive) {
        for (const Stored& message : conversation) {
            if (message.id == id)
                return message;
        }
    }
    return std::nullopt;
}

qint64 ConversationService::touch(const QString& profileId, const QString& conversationJid,
                                  qint64 sequence, bool unread)
{
    Entry& entry = m_sessions[profileId][conversationJid];
    entry.maxSequence = std::max(entry.maxSequence, sequence);
    entry.removed = false;
    // A message the account is reading as it arrives is read already.
    if (unread && !isOpen(profileId, conversationJid))
        ++entry.unread;
    entry.version = ++m_version;
    return entry.unread;
}

bool ConversationService::isOpen(const QString& profileId, const QString& conversationJid) const
{
    for (const StreamConnection* stream : m_server.streams()) {
        if (stream->state() == StreamConnection::State::SignedIn &&
            profileOf(stream->jid()) == profileId && m_open.value(stream->id()) == conversationJid)
            return true;
    }
    return false;
}

void ConversationService::answer(StreamConnection& stream, const XMLElementPtr& iq,
                                 const QString& payload)
{
    QString text =
        QStringLiteral("<iq type='result' id='%1'").arg(esc(iq->attribute(QStringLiteral("id"))));
    const QString from = iq->attribute(QStringLiteral("to"));
    if (!from.isEmpty())
        text += QStringLiteral(" from='%1'").arg(esc(from));
    if (!stream.jid().isEmpty())
        text += QStringLiteral(" to='%1'").arg(esc(stream.jid()));
    stream.sendText(text + u'>' + payload + QStringLiteral("</iq>"));
}

bool ConversationService::handleIq(StreamConnection& stream, const XMLElementPtr& iq)
{
    const QString to = iq->attribute(QStringLiteral("to"));
    const XMLElementPtr payload = iq->children().isEmpty() ? nullptr : iq->children().first();
    if (!payload || stream.state() != StreamConnection::State::SignedIn)
        return false;
    const QString ns = payload->xmlns();
    const QString profile = profileOf(stream.jid());
    if (to == QLatin1String("session.q") && ns == QLatin1String("session.vane") &&
        payload->attribute(QStringLiteral("action")) == QLatin1String("negotiate")) {
        const QString anchor = childText(payload, QStringLiteral("lastAnchor"));
        m_server.record(QStringLiteral("session-negotiate %1 anchor=%2")
                            .arg(stream.id(), anchor.isEmpty() ? QStringLiteral("-") : anchor));
        answer(stream, iq, negotiate(profile, anchor));
        return true;
    }
    if (to == QLatin1String("history.q") && ns == QLatin1String("history.vane") &&
        payload->name() == QLatin1String("query")) {
        QStringList asked;
        for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item")))
            asked << childText(item, QStringLiteral("jid")) + u':' +
                         childText(item, QStringLiteral("sequences"));
        m_server.record(QStringLiteral("history %1 %2").arg(stream.id(), asked.join(u' ')));
        answer(stream, iq, history(bareOf(stream.jid()), payload));
        return true;
    }
    if (to == QLatin1String("publish.q") && ns == QLatin1String("publish.vane")) {
        publish(stream, payload);
        answer(stream, iq, QString());
        return true;
    }
    if (to == QLatin1String("presence.q") && ns == QLatin1String("presence.vane") &&
        payload->attribute(QStringLiteral("oper")) == QLatin1String("probe")) {
        answer(stream, iq, QString());
        probe(stream, payload);
        return true;
    }
    return false;
}

// The entries changed since the anchor, oldest change first, one page at a time; the anchor of
// a page is the version of its last entry.
QString ConversationService::negotiate(const QString& profileId, const QString& anchor)
{
    qint64 since = 0;
    if (anchor.startsWith(u'S'))
        since = std::max<qint64>(0, anchor.mid(1).toLongLong());
    QList<std::pair<qint64, QString>> changed;
    const QMap<QString, Entry>& entries = m_sessions[profileId];
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (it->version > since)
            changed.append({it->version, it.key()});
    }
    std::sort(changed.begin(), changed.end());
    const bool more = changed.size() > m_pageSize;
    if (more)
        changed = changed.mid(0, m_pageSize);
    QString rows;
    // Nothing new: the anchor stays where the client is.
    const qint64 last = changed.isEmpty() ? since : changed.last().first;
    for (const auto& [version, jid] : std::as_const(changed)) {
        const Entry& entry = entries[jid];
        rows += QStringLiteral("<r>%1,%2,%3,%4</r>")
                    .arg(esc(jid), entry.removed ? QStringLiteral("2") : QStringLiteral("1"))
                    .arg(entry.maxSequence)
                    .arg(entry.unread);
    }
    return QStringLiteral("<x xmlns='session.vane'%1><item><table><h>jid,flag,maxsequence,status"
                          "</h>%2</table></item><lastAnchor>S%3</lastAnchor></x>")
        .arg(more ? QStringLiteral(" action='synAlert'") : QString(), rows)
        .arg(last);
}

QString ConversationService::history(const QString& viewerBare, const XMLElementPtr& query) const
{
    const QString viewer = profileOf(viewerBare);
    QString items;
    for (const XMLElementPtr& item : query->elementsForName(QStringLiteral("item"))) {
        const QString jid = bareOf(childText(item, QStringLiteral("jid")));
        const bool group = jid.endsWith(kGroupSuffix);
        if (group && !GroupService::of(m_server).isMember(jid, viewer))
            continue;
        const QList<Stored> stored = m_archive.value(group ? jid : pairKey(viewerBare, jid));
        if (stored.isEmpty())
            continue;
        qint64 first = stored.last().sequence;
        qint64 last = first;
        const QString sequences = childText(item, QStringLiteral("sequences")).trimmed();
        if (sequences.startsWith(u'[') && sequences.endsWith(u']')) {
            const QStringList bounds = sequences.mid(1, sequences.size() - 2).split(u',');
            first = bounds.value(0).trimmed().toLongLong();
            last = bounds.value(1).trimmed().toLongLong();
        } else if (!sequences.isEmpty()) {
            first = last = sequences.toLongLong();
        }
        first = std::max<qint64>(first, 1);
        if (last - first >= kMaxRange)
            first = last - kMaxRange + 1;
        const QSet<qint64> leftOut = m_leftOut.value(viewer + u'\n' + jid);
        QList<const Stored*> answered;
        for (const Stored& message : stored) {
            if (message.sequence >= first && message.sequence <= last &&
                !leftOut.contains(message.sequence))
                answered.append(&message);
        }
        if (m_historyCap > 0 && answered.size() > m_historyCap)
            answered = answered.mid(answered.size() - m_historyCap);
        for (const Stored* message : std::as_const(answered))
            items += QStringLiteral("<item jid='%1'>%2</item>")
                         .arg(esc(jid), esc(render(*message, viewerBare, 0)));
    }
    return QStringLiteral("<query xmlns='history.vane'>") + items + QStringLiteral("</query>");
}

// The open conversation: its unread count is read, it stays open on that terminal until it is
// closed there or the terminal goes, and the account's other terminals hear of it.
void ConversationService::publish(StreamConnection& stream, const XMLElementPtr& payload)
{
    const QString profile = profileOf(stream.jid());
    for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item"))) {
        const QString jid = childText(item, QStringLiteral("jid"));
        const QString action = childText(item, QStringLiteral("action"));
        m_server.record(QStringLiteral("publish %1 %2 %3")
                            .arg(stream.id(), jid.isEmpty() ? QStringLiteral("-") : jid, action));
        if (action == QLatin1String("1"))
            m_open.insert(stream.id(), bareOf(jid));
        // Opening the notice centre is how a recipient reads his notices.
        if (action == QLatin1String("1") && bareOf(jid).startsWith(QLatin1String("relnotice.")))
            ContactServices::instance().readNoticesOf(m_server, profile);
        else if (action == QLatin1String("0") && m_open.value(stream.id()) == bareOf(jid))
            m_open.remove(stream.id());
        auto entries = m_sessions.find(profile);
        if (action == QLatin1String("1") && entries != m_sessions.end()) {
            auto entry = entries->find(jid);
            if (entry != entries->end() && entry->unread > 0) {
                entry->unread = 0;
                entry->version = ++m_version;
            }
        }
        for (StreamConnection* other : m_server.streams()) {
            if (other == &stream || other->state() != StreamConnection::State::SignedIn ||
                other->phone() != stream.phone())
                continue;
            other->sendText(QStringLiteral("<iq type='set' id='ppush-%1' from='publish.q' "
                                           "to='%2'><publish xmlns='publish.vane'><item from='%3'>"
                                           "<jid>%4</jid><action>%5</action></item></publish></iq>")
                                .arg(m_nextPush++)
                                .arg(esc(other->jid()), esc(stream.jid()), esc(jid), esc(action)));
        }
    }
}

void ConversationService::probe(StreamConnection& stream, const XMLElementPtr& payload)
{
    QStringList jids;
    const XMLElementPtr item = payload->elementForName(QStringLiteral("item"));
    const XMLElementPtr table = item ? item->elementForName(QStringLiteral("table")) : nullptr;
    for (const XMLElementPtr& row :
         table ? table->elementsForName(QStringLiteral("r")) : QList<XMLElementPtr>())
        jids << bareOf(row->stringValue().trimmed());
    m_server.record(QStringLiteral("presence-probe %1 %2").arg(stream.id(), jids.join(u',')));
    QSet<QString> desktops;
    for (StreamConnection* other : m_server.streams()) {
        if (other->state() != StreamConnection::State::SignedIn || other->presence().isEmpty() ||
            !jids.contains(bareOf(other->jid())))
            continue;
        const XMLElementPtr presence = XMLElement::parse(other->presence());
        if (!presence)
            continue;
        const QString resource = other->jid().section(u'/', 1);
        if ((resource == QLatin1String("pc_win") || resource == QLatin1String("mac")) &&
            presence->attribute(QStringLiteral("type")) != QLatin1String("unavailable"))
            desktops.insert(bareOf(other->jid()));
        presence->setAttribute(QStringLiteral("from"), other->jid());
        presence->setAttribute(QStringLiteral("to"), stream.jid());
        stream.sendText(presence->compactXMLString());
    }
    // A user without a desktop on line: its desktop is said to be away, so that a file waiting
    // for the answer goes at once.
    for (const QString& jid : std::as_const(jids)) {
        if (jid.isEmpty() || desktops.contains(jid))
            continue;
        desktops.insert(jid);
        stream.sendText(QStringLiteral("<presence type='unavailable' from='%1/pc_win' to='%2'/>")
                            .arg(esc(jid), esc(stream.jid())));
    }
}

void ConversationService::resetSwitches()
{
    m_pageSize = DefaultPageSize;
    m_historyCap = 0;
    m_leftOut.clear();
}

// history-omit <phone> <jid> [<n>|<first>-<last> …]: the numbers are left out of the history's
// answers to that account about that conversation; without numbers, none is any more.
std::optional<QStringList> ConversationService::leaveOut(const QStringList& words)
{
    const QString usage =
        QStringLiteral("ERR usage: history-omit <phone> <jid> [<n>|<first>-<last> ...]");
    const Seed::Account* account = m_server.seed().accountForPhone(words.value(0));
    if (!account)
        return QStringList{QStringLiteral("ERR no account ") + words.value(0)};
    const QString jid = bareOf(words.value(1));
    if (jid.isEmpty())
        return QStringList{usage};
    const QString key = account->profileId + u'\n' + jid;
    if (words.size() == 2) {
        m_leftOut.remove(key);
        return QStringList{QStringLiteral("OK 0")};
    }
    QSet<qint64> numbers;
    for (const QString& word : words.mid(2)) {
        bool firstOk = false;
        bool lastOk = false;
        const qint64 first = word.section(u'-', 0, 0).toLongLong(&firstOk);
        const qint64 last = word.section(u'-', -1).toLongLong(&lastOk);
        if (!firstOk || !lastOk || word.count(u'-') > 1 || first < 1 || last < first ||
            last - first >= kMaxRange)
            return QStringList{usage};
        for (qint64 n = first; n <= last; ++n)
            numbers.insert(n);
    }
    m_leftOut[key].unite(numbers);
    return QStringList{QStringLiteral("OK %1").arg(m_leftOut.value(key).size())};
}

std::optional<QStringList> ConversationService::execute(const QString& verb, const QString& rest)
{
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    if (verb == QLatin1String("session-page-size")) {
        bool ok = false;
        const int size = words.value(0).toInt(&ok);
        if (!ok || size < 1)
            return QStringList{QStringLiteral("ERR usage: session-page-size <n>")};
        m_pageSize = size;
        return QStringList{QStringLiteral("OK")};
    }
    if (verb == QLatin1String("history-omit"))
        return leaveOut(words);
    if (verb == QLatin1String("history-page-cap")) {
        bool ok = false;
        const int cap = words.value(0).toInt(&ok);
        if (words.size() != 1 || !ok || cap < 0)
            return QStringList{QStringLiteral("ERR usage: history-page-cap <n>")};
        m_historyCap = cap;
        return QStringList{QStringLiteral("OK")};
    }
    if (verb == QLatin1String("session-remove") || verb == QLatin1String("session-list")) {
        const Seed::Account* account = m_server.seed().accountForPhone(words.value(0));
        if (!account)
            return QStringList{QStringLiteral("ERR no account ") + words.value(0)};
        QMap<QString, Entry>& entries = m_sessions[account->profileId];
        if (verb == QLatin1String("session-list")) {
            QString line = QStringLiteral("OK");
            for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
                line += QStringLiteral(" %1=%2/%3%4")
                            .arg(it.key())
                            .arg(it->maxSequence)
                            .arg(it->unread)
                            .arg(it->removed ? QStringLiteral("/removed") : QString());
            return QStringList{line};
        }
        Entry& entry = entries[words.value(1)];
        entry.removed = true;
        entry.unread = 0;
        entry.version = ++m_version;
        return QStringList{QStringLiteral("OK")};
    }
    return std::nullopt;
}
