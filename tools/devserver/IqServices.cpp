/*
 * Two paths meet in one shared object. Control commands fill tables of canned answers and delays,
 * and an incoming IQ is looked up there under the same address and namespace, before the built-in
 * time answer is tried. Pushes run the other way: a command names a stream, and the stanza is
 * built as text and sent at once. The tables, the clock offset and the push counter live in the
 * process-wide instance, so a setting holds for every stream until another command changes it.
 */
#include "IqServices.h"

#include "ControlChannel.h"
#include "PlatformServer.h"
#include "StreamConnection.h"
#include "WireText.h"

#include <QtCore/QDateTime>

namespace {

const QString kOk = QStringLiteral("OK");

QString err(const QString& message)
{
    return QStringLiteral("ERR ") + message;
}

using WireText::esc;

// "name=value" words after the push kind; values may use the control escapes.
QHash<QString, QString> options(const QStringList& words)
{
    QHash<QString, QString> values;
    for (const QString& word : words) {
        // Only the first equals sign divides, so "jid=a=b" gives jid the value "a=b". The words
        // were split at blanks before unescaping, so an escaped blank stays inside its value.
        const qsizetype eq = word.indexOf(u'=');
        // A word with no equals sign, or with nothing before it, is skipped without an error. When
        // a name comes twice, the later value wins.
        if (eq > 0)
            values.insert(word.left(eq),
                          QString::fromUtf8(ControlChannel::unescape(word.mid(eq + 1))));
    }
    return values;
}

// The id is copied so the client can match the answer to its request, and the request's sender
// becomes the recipient. An empty `from` leaves the attribute out.
XMLElementPtr reply(const XMLElementPtr& iq, const QString& type, const QString& from)
{
    XMLElementPtr answer = XMLElement::create(QStringLiteral("iq"));
    answer->setAttribute(QStringLiteral("type"), type);
    answer->setAttribute(QStringLiteral("id"), iq->attribute(QStringLiteral("id")));
    if (!from.isEmpty())
        answer->setAttribute(QStringLiteral("from"), from);
    const QString to = iq->attribute(QStringLiteral("from"));
    if (!to.isEmpty())
        answer->setAttribute(QStringLiteral("to"), to);
    return answer;
}

} // namespace

IqServices& IqServices::instance()
{
    static IqServices services;
    return services;
}

QString IqServices::serverTimeText() const
{
    // The offset is added on each call, so the moved clock keeps running. With an offset of 1500
    // ms, 2024-01-02 03:04:05.006 gives "20240102030406506".
    return QDateTime::currentDateTime()
        .addMSecs(m_clockOffsetMs)
        .toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

bool IqServices::handleIq(PlatformServer& server, StreamConnection& stream, const XMLElementPtr& iq)
{
    const QString to = iq->attribute(QStringLiteral("to"));
    const XMLElementPtr payload = iq->children().isEmpty() ? nullptr : iq->children().first();
    if (!payload)
        return false;
    // An IQ with no address is answered as "q", but the table lookup still uses the empty address,
    // which the commands write as "-".
    const QString sender = to.isEmpty() ? QStringLiteral("q") : to;
    const auto canned = m_canned.constFind(key(to, payload->xmlns()));
    if (canned != m_canned.constEnd()) {
        // There are three cases: unset means the address the IQ was sent to, an empty string means
        // no from attribute, and other text is used as given.
        const QString from = canned->from.value_or(sender);
        // Returning true with nothing sent keeps the stream from giving its own answer; the record
        // is the trace a test can look for.
        if (canned->kind == Kind::Silent) {
            server.record(QStringLiteral("iq-silent %1 %2")
                              .arg(stream.id(), iq->attribute(QStringLiteral("id"))));
            return true;
        }
        XMLElementPtr answer = reply(
            iq, canned->kind == Kind::Result ? QStringLiteral("result") : QStringLiteral("error"),
            from);
        // If the stored payload yields no element, the answer still goes out, with no child.
        if (const XMLElementPtr child = XMLElement::parse(canned->payload))
            answer->addChild(child);
        stream.sendElement(answer);
        return true;
    }
    // All four must match; a systemConfig request with another `p` falls through to false.
    if (to == QLatin1String("system.q") && payload->name() == QLatin1String("systemConfig") &&
        payload->xmlns() == QLatin1String("systemConfig.vane") &&
        payload->attribute(QStringLiteral("p")) == QLatin1String("$time")) {
        XMLElementPtr answer = reply(iq, QStringLiteral("result"), to);
        answer->addChild(XMLElement::parse(
            QStringLiteral(
                "<systemConfig xmlns='systemConfig.vane'><item value='%1'/></systemConfig>")
                .arg(serverTimeText())));
        stream.sendElement(answer);
        return true;
    }
    return false;
}

// The most specific delay wins: the entry for the payload's own operation, then the "-" entry,
// then 0. With "contact.q|contact.vane|-" at 500 and "contact.q|contact.vane|get" at 50, the
// operation "get" waits 50 ms and another one 500 ms.
int IqServices::delayFor(const XMLElementPtr& iq) const
{
    if (m_delays.isEmpty())
        return 0;
    const QString type = iq->attribute(QStringLiteral("type"));
    const XMLElementPtr payload = iq->children().isEmpty() ? nullptr : iq->children().first();
    if (!payload || (type != QLatin1String("get") && type != QLatin1String("set")))
        return 0;
    const QString k = key(iq->attribute(QStringLiteral("to")), payload->xmlns()) + u'|';
    QString kind = payload->attribute(QStringLiteral("oper"));
    if (kind.isEmpty())
        kind = payload->attribute(QStringLiteral("action"));
    if (const auto exact = m_delays.constFind(k + kind);
        !kind.isEmpty() && exact != m_delays.constEnd())
        return *exact;
    return m_delays.value(k + u'-');
}

// An ERR line means a known verb with bad arguments, while nullopt means the verb is not known
// here. Arguments are checked before a table is touched, so a refused setting leaves the old one
// in force.
std::optional<QStringList> IqServices::command(PlatformServer& server, const QString& verb,
                                               const QString& rest)
{
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    if (verb == QLatin1String("iq-delay")) {
        bool ok = false;
        // A missing word reads as an empty string, which fails the conversion instead of running
        // past the list.
        const int ms = words.value(3).toInt(&ok);
        if (words.size() != 4 || !ok || ms < 0)
            return QStringList{err(QStringLiteral("usage: iq-delay <to> <xmlns> <oper|-> <ms>"))};
        // This must be spelled as delayFor spells it. The address "-" turns into an empty string,
        // but the operation "-" is kept, since delayFor looks up that very sign.
        const QString k =
            key(words[0] == QLatin1String("-") ? QString() : words[0], words[1]) + u'|' + words[2];
        // Removing the entry, rather than storing 0, lets the "-" entry of the same service apply
        // again.
        if (ms == 0)
            m_delays.remove(k);
        else
            m_delays.insert(k, ms);
        return QStringList{kOk};
    }
    if (verb == QLatin1String("clock-offset")) {
        bool ok = false;
        const double seconds = words.value(0).toDouble(&ok);
        if (!ok)
            return QStringList{err(QStringLiteral("usage: clock-offset <seconds>"))};
        // The new offset replaces the old one and does not add to it: 1.5 becomes 1500, and -60
        // becomes -60000, a minute back.
        m_clockOffsetMs = qint64(seconds * 1000.0);
        return QStringList{kOk};
    }
    if (verb == QLatin1String("iq-clear")) {
        // The clock offset and the push counter are kept, so a test that moved the clock must send
        // "clock-offset 0" itself.
        m_canned.clear();
        m_delays.clear();
        return QStringList{kOk};
    }
    const bool table = verb == QLatin1String("iq-table");
    if (verb == QLatin1String("iq-answer") || verb == QLatin1String("iq-error") ||
        verb == QLatin1String("iq-silent") || verb == QLatin1String("iq-from") || table) {
        if (words.size() < 2)
            return QStringList{err(QStringLiteral("usage: %1 <to> <xmlns> …").arg(verb))};
        const QString k = key(words[0] == QLatin1String("-") ? QString() : words[0], words[1]);
        // Starting from the stored entry lets verbs combine: iq-answer keeps a sender set by
        // iq-from, and the reverse. For a service with no entry yet, iq-from alone makes an empty
        // result.
        Canned canned = m_canned.value(k);
        // Cut from the raw line and not joined from the words, so runs of blanks inside the XML
        // stay as typed.
        const QString tail = rest.section(u' ', 2, -1, QString::SectionSkipEmpty);
        if (verb == QLatin1String("iq-answer")) {
            canned.kind = Kind::Result;
            canned.payload = QString::fromUtf8(ControlChannel::unescape(tail));
        } else if (table) {
            // iq-table <to> <xmlns> <name> <status> <header> [row …]: one item, one table.
            if (words.size() < 5)
                return QStringList{
                    err(QStringLiteral("usage: iq-table <to> <xmlns> <name> <status> <h> [r …]"))};
            // Each row is unescaped by itself, after the split, so an escaped blank does not break
            // it in two. With no rows given, the table holds only its header.
            QString rows;
            for (const QString& r : words.mid(5))
                rows += QStringLiteral("<r>%1</r>")
                            .arg(esc(QString::fromUtf8(ControlChannel::unescape(r))));
            canned.kind = Kind::Result;
            canned.payload =
                QStringLiteral("<%1 xmlns='%2' status='%3'><item status='%3'><table><h>%4</h>%5"
                               "</table></item></%1>")
                    .arg(words[2], esc(words[1]), esc(words[3]),
                         esc(QString::fromUtf8(ControlChannel::unescape(words[4]))), rows);
        } else if (verb == QLatin1String("iq-error")) {
            // iq-error <to> <xmlns> <code> <status> [desp]: the platform's error form.
            canned.kind = Kind::Error;
            // Missing words become empty attributes, not an error. The description is the
            // remaining words joined by single blanks.
            canned.payload =
                QStringLiteral("<error code='%1' status='%2' desp='%3'/>")
                    .arg(esc(words.value(2)), esc(words.value(3)),
                         esc(QString::fromUtf8(ControlChannel::unescape(words.mid(4).join(u' ')))));
        } else if (verb == QLatin1String("iq-silent")) {
            canned.kind = Kind::Silent;
        } else {
            // "-" and a missing word both store an empty string, which is not the same as unset:
            // handleIq then writes no from attribute.
            canned.from = words.value(2) == QLatin1String("-") ? QString() : words.value(2);
        }
        m_canned.insert(k, canned);
        return QStringList{kOk};
    }
    if (verb == QLatin1String("push"))
        return push(server, rest);
    return std::nullopt;
}

// The kind picks the type, default sender and body; the `from` option may then replace the sender,
// and last the id and addresses are put around the body. An unknown kind returns before an id is
// drawn.
QStringList IqServices::push(PlatformServer& server, const QString& rest)
{
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return {err(QStringLiteral("usage: push <conn-id|phone> <kind> [name=value …]"))};
    StreamConnection* stream = server.findStream(words[0]);
    if (!stream)
        return {err(QStringLiteral("no stream ") + words[0])};
    const QString kind = words[1];
    const QHash<QString, QString> o = options(words.mid(2));
    // The address without its resource: "ann@q/pc" gives "ann@q".
    const QString account = stream->jid().section(u'/', 0, 0);
    QString type = QStringLiteral("set");
    QString from;
    QString body;
    if (kind == QLatin1String("ping")) {
        type = QStringLiteral("get");
        from = QStringLiteral("q");
        body = QStringLiteral("<ping xmlns='urn:xmpp:ping'/>");
    } else if (kind == QLatin1String("phonebook")) {
        type = QStringLiteral("get");
        from = QStringLiteral("contact.q");
        body =
            QStringLiteral("<x xmlns='contact.vane' dataid='0001'><lastAnchor>%1</lastAnchor></x>")
                .arg(esc(o.value(QStringLiteral("anchor"))));
    } else if (kind == QLatin1String("roster")) {
        from = QStringLiteral("q");
        body = QStringLiteral("<query xmlns='jabber:iq:roster'/>");
    } else if (kind == QLatin1String("publish")) {
        from = QStringLiteral("publish.q");
        body = QStringLiteral("<publish xmlns='publish.vane'><item from='%1/%2'><jid>%3</jid>"
                              "<action>%4</action></item></publish>")
                   .arg(esc(account), esc(o.value(QStringLiteral("res"), QStringLiteral("pc_win"))),
                        esc(o.value(QStringLiteral("jid"))),
                        esc(o.value(QStringLiteral("action"), QStringLiteral("1"))));
    } else if (kind == QLatin1String("session")) {
        from = QStringLiteral("session.q");
        body = QStringLiteral("<x xmlns='session.vane' dataid='0004'><item><table><h>jid,flag</h>"
                              "<r>%1,%2</r></table></item><lastAnchor>%3</lastAnchor></x>")
                   .arg(esc(o.value(QStringLiteral("jid"))),
                        esc(o.value(QStringLiteral("flag"), QStringLiteral("-1"))),
                        esc(o.value(QStringLiteral("anchor"))));
    } else if (kind == QLatin1String("friends")) {
        from = QStringLiteral("contact.q");
        body = QStringLiteral("<x xmlns='contact.vane' dataid='0003' action='negotiate'/>");
    } else if (kind == QLatin1String("conference")) {
        from = QStringLiteral("conference.q");
        QString children = QStringLiteral("<operator>%1</operator><roomjid>%2</roomjid>")
                               .arg(esc(o.value(QStringLiteral("operator"))),
                                    esc(o.value(QStringLiteral("room"))));
        // Testing for the option and not for its value lets "subject=" send an empty subject,
        // while leaving it out sends none.
        for (const char* name : {"subject", "avatar", "invite", "privacy", "needaudit", "notice"}) {
            const QString n = QString::fromLatin1(name);
            if (o.contains(n))
                children += QStringLiteral("<%1>%2</%1>").arg(n, esc(o.value(n)));
        }
        if (o.contains(QStringLiteral("member")))
            children += QStringLiteral("<item jid='%1' affiliation='%2'/>")
                            .arg(esc(o.value(QStringLiteral("member"))),
                                 esc(o.value(QStringLiteral("affiliation"))));
        // One arg call fills both places, so a "%2" typed in an option stays plain text. The
        // children were escaped value by value and must not be escaped again.
        body = QStringLiteral("<x xmlns='conference.vane' action='%1'>%2</x>")
                   .arg(esc(o.value(QStringLiteral("action"))), children);
    } else if (kind == QLatin1String("changepassword")) {
        from = QStringLiteral("q");
        body = QStringLiteral("<query xmlns='jabber:iq:register'><x xmlns='jabber:x:data' "
                              "type='submit'><field var='FORM_TYPE'><value>jabber:iq:register:"
                              "changepassword</value></field><field var='username'><value>%1"
                              "</value></field></x></query>")
                   .arg(esc(stream->phone()));
    } else if (kind == QLatin1String("bind-mobile") || kind == QLatin1String("member-all")) {
        from = QStringLiteral("group.q");
        const QString attribute = kind == QLatin1String("bind-mobile")
                                      ? QStringLiteral("ser='bind-mobile'")
                                      : QStringLiteral("oper='modify-member-all'");
        body = QStringLiteral("<notify xmlns='jabber:iq:group' %1><item><table><h>profile-id</h>"
                              "<r>%2</r></table></item></notify>")
                   .arg(attribute, esc(o.value(QStringLiteral("profile"))));
    } else if (kind == QLatin1String("service-content")) {
        from = QStringLiteral("group.q");
        body =
            QStringLiteral("<notify xmlns='jabber:iq:group' oper='notifyContentUpdate'><serviceID>"
                           "%1</serviceID><updateStatus>%2</updateStatus></notify>")
                .arg(esc(o.value(QStringLiteral("id"))),
                     esc(o.value(QStringLiteral("status"), QStringLiteral("1"))));
    } else if (kind == QLatin1String("service-change")) {
        from = QStringLiteral("group.q");
        body = QStringLiteral("<notify xmlns='jabber:iq:group' oper='notifyServiceChange' "
                              "synType='partScale'/>");
    } else if (kind == QLatin1String("action")) {
        from = QStringLiteral("group.q");
        body = QStringLiteral("<notify xmlns='jabber:iq:group'><item action-code='%1'/></notify>")
                   .arg(esc(o.value(QStringLiteral("code"))));
    } else if (kind == QLatin1String("log") || kind == QLatin1String("workline")) {
        // The kind gives both names: "log" is sent from log.q with the namespace log.vane.
        from = kind + QStringLiteral(".q");
        body = QStringLiteral("<x xmlns='%1.vane'/>").arg(kind);
    } else if (kind == QLatin1String("upgrade")) {
        from = QStringLiteral("upgrade.q");
        body = QStringLiteral("<upgrade xmlns='upgrade.vane'/>");
    } else if (kind == QLatin1String("command")) {
        from = QStringLiteral("command.q");
        body = QStringLiteral("<command xmlns='command.vane' action='notify'/>");
    } else {
        return {err(QStringLiteral("unknown push: ") + kind)};
    }
    // "-" or an empty value drops the attribute; other text replaces the kind's default sender.
    if (o.contains(QStringLiteral("from")))
        from = o.value(QStringLiteral("from")) == QLatin1String("-")
                   ? QString()
                   : o.value(QStringLiteral("from"));
    // One counter serves all kinds and streams. The id goes back in the OK line, so the caller can
    // find the client's reply to this push.
    const QString id = QStringLiteral("push-%1").arg(m_nextPush++);
    QString text = QStringLiteral("<iq type='%1' id='%2'").arg(type, id);
    if (!from.isEmpty())
        text += QStringLiteral(" from='%1'").arg(esc(from));
    if (!stream->jid().isEmpty())
        text += QStringLiteral(" to='%1'").arg(esc(stream->jid()));
    text += u'>' + body + QStringLiteral("</iq>");
    // The text goes out as built, not through XMLElement, so a value added above has to be escaped
    // where it is put in.
    stream->sendText(text);
    return {QStringLiteral("OK ") + id};
}
