/*
 * Plays the platform's contact, service, configuration, upgrade, command and notice services for
 * connected clients. A request enters through handleIq, which picks a branch by address and
 * namespace and answers on the same stream, while command changes the same state from the control
 * channel. Contact lists are logs of rows with rising anchors, and negotiate sends the rows after
 * the client's last anchor. Friend requests wait in m_requests until the asked account answers;
 * that answer adds rows for both sides and pushes both clients to negotiate again. Seeded
 * friendships must be loaded before a friend list is read or changed.
 */
#include "ContactServices.h"

#include "ControlChannel.h"
#include "ConversationService.h"
#include "FileServer.h"
#include "IqServices.h"
#include "PlatformServer.h"
#include "StreamConnection.h"
#include "WireText.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

#include <algorithm>
#include <limits>

namespace {

const QString kOk = QStringLiteral("OK");

QString err(const QString& message)
{
    return QStringLiteral("ERR ") + message;
}

using WireText::esc;

// A missing word comes back as an empty string, so callers can read optional arguments without
// checking the count first.
QString word(const QStringList& words, int i)
{
    return QString::fromUtf8(ControlChannel::unescape(words.value(i)));
}

using WireText::childText;

// The wire form of a list: one header naming the columns, then a row per entry with its values
// joined by commas in that same order. Each row is escaped as a whole, after joining.
QString table(const QString& header, const QList<QStringList>& rows)
{
    QString out = QStringLiteral("<table><h>%1</h>").arg(esc(header));
    for (const QStringList& row : rows)
        out += QStringLiteral("<r>%1</r>").arg(esc(row.join(u',')));
    return out + QStringLiteral("</table>");
}

// Local time with no zone in the text.
QString now(const char* format)
{
    return QDateTime::currentDateTime().toString(QString::fromLatin1(format));
}

// Accepts a bare or a full jid, but only in the q domain; the part before the @ is compared with
// the profile id. Null means that no seeded account has it.
const Seed::Account* accountForJid(const PlatformServer& server, const QString& jid)
{
    const QString profileId = jid.section(u'@', 0, 0);
    for (const Seed::Account& account : server.seed().accounts()) {
        if (account.profileId == profileId && jid.section(u'/', 0, 0).endsWith(u"@q"))
            return &account;
    }
    return nullptr;
}

// One phone can be signed in on several terminals, so this gives a list. Streams that are
// connected but have not finished signing in are left out.
QList<StreamConnection*> signedIn(const PlatformServer& server, const QString& phone)
{
    QList<StreamConnection*> found;
    for (StreamConnection* stream : server.streams()) {
        if (stream->state() == StreamConnection::State::SignedIn && stream->phone() == phone)
            found << stream;
    }
    return found;
}

// The form that ends a headline message. The field named status carries the number of unread
// messages.
QString dataForm(qint64 sequence, const QString& date, qint64 unread)
{
    return QStringLiteral("<x xmlns='jabber:x:data' type='result'><field var='sequence'><value>%1"
                          "</value></field><field var='date'><value>%2</value></field><field "
                          "var='status'><value>%3</value></field></x>")
        .arg(sequence)
        .arg(esc(date))
        .arg(unread);
}

} // namespace

// A single object serves the whole process, so lists, counters and anchors are shared by every
// server and stream that uses it.
ContactServices& ContactServices::instance()
{
    static ContactServices services;
    return services;
}

// Ends refusing and holding of uploads. Answers still held are dropped unsent, but the rows of
// accepted uploads are already in the phone book and stay there.
void ContactServices::resetSwitches()
{
    m_refuseUploads = 0;
    m_holdUploads = false;
    m_heldUploadAnswers.clear();
}

// Looks in three places, the first hit winning: a value set by config-set, the seed document, then
// a built-in default. No value at all means that the name is left out of the answer.
std::optional<QString> ContactServices::configValue(const PlatformServer& server,
                                                    const QString& name) const
{
    // Asks for presence, not for content, so a name set to an empty string still hides the seeded
    // value.
    if (m_config.contains(name))
        return m_config.value(name);
    const QJsonValue seeded =
        server.seed().document().value(QLatin1String("systemConfig")).toObject().value(name);
    // Strings and numbers are taken from the seed; a value of another JSON type falls through to
    // the defaults.
    if (seeded.isString())
        return seeded.toString();
    if (seeded.isDouble())
        return QString::number(seeded.toInteger());
    // Without it a client allows no mention of everybody at all.
    if (name == QLatin1String("atmax-count"))
        return QString::number(kDefaultAtMaxCount);
    // The group service's own size limit, which the create-group window counts against.
    if (name == QLatin1String("conferenceMaxMember"))
        return QString::number(kDefaultConferenceMaxMember);
    return std::nullopt;
}

// The request's id is repeated so that the client can match the answer to it. The payload goes in
// as it is, so callers must pass finished XML with its values already escaped; an empty payload is
// a plain acknowledgement.
void ContactServices::answer(StreamConnection& stream, const XMLElementPtr& iq, const QString& from,
                             const QString& payload)
{
    QString text = QStringLiteral("<iq type='result' id='%1' from='%2'")
                       .arg(esc(iq->attribute(QStringLiteral("id"))), esc(from));
    // A stream has no jid until it is signed in far enough to be given one, and then the attribute
    // is left out.
    if (!stream.jid().isEmpty())
        text += QStringLiteral(" to='%1'").arg(esc(stream.jid()));
    stream.sendText(text + u'>' + payload + QStringLiteral("</iq>"));
}

// Built like answer, with an error element in place of the payload. The code is what tells one
// refusal from another, as status and description are fixed.
void ContactServices::answerError(StreamConnection& stream, const XMLElementPtr& iq,
                                  const QString& from, const QString& code)
{
    QString text = QStringLiteral("<iq type='error' id='%1' from='%2'")
                       .arg(esc(iq->attribute(QStringLiteral("id"))), esc(from));
    if (!stream.jid().isEmpty())
        text += QStringLiteral(" to='%1'").arg(esc(stream.jid()));
    stream.sendText(
        text +
        QStringLiteral("><error code='%1' status='403' desp='refused'/></iq>").arg(esc(code)));
}

// True means that the request was taken over here and needs no other answer; false leaves it to
// the caller. Only the first child of the iq is looked at, and its namespace together with the
// address decides the branch.
bool ContactServices::handleIq(PlatformServer& server, StreamConnection& stream,
                               const XMLElementPtr& iq)
{
    const QString to = iq->attribute(QStringLiteral("to"));
    const QString type = iq->attribute(QStringLiteral("type"));
    const XMLElementPtr payload = iq->children().isEmpty() ? nullptr : iq->children().first();
    if (!payload)
        return false;
    const QString ns = payload->xmlns();
    // A canned answer for this address and namespace takes precedence over all the branches below.
    if (IqServices::instance().hasCanned(to, ns))
        return false;
    // This comes before the check for get and set because an upload of the phone book arrives as
    // an iq of type result, which that check would turn away.
    if (to == QLatin1String("contact.q") && ns == QLatin1String("contact.vane")) {
        if (type == QLatin1String("result") &&
            payload->attribute(QStringLiteral("dataid")) == QLatin1String("0001"))
            upload(server, stream, iq, payload);
        else if (payload->name() == QLatin1String("x"))
            negotiate(server, stream, iq, payload);
        else
            contactOperation(server, stream, iq, payload);
        return true;
    }
    if (type != QLatin1String("get") && type != QLatin1String("set"))
        return false;
    // The little helper's profile: "getconfig" asking for the items of type 1.
    const XMLElementPtr helperItem = payload->elementForName(QStringLiteral("item"));
    if (to == QLatin1String("sec.q") && ns == QLatin1String("sec.vane") &&
        payload->attribute(QStringLiteral("action")) == QLatin1String("getconfig") && helperItem &&
        helperItem->attribute(QStringLiteral("type")) == QLatin1String("1")) {
        answer(
            stream, iq, to,
            QStringLiteral("<sec xmlns='sec.vane'><item type='1'>%1</item></sec>")
                .arg(table(QStringLiteral("user-name,name,sex,avator"),
                           {{QStringLiteral("sec"), QStringLiteral("Tessel小助手"),
                             QStringLiteral("0"), FileServer::of(server).helperAvatarAddress()}})));
        return true;
    }
    // One address serves two lists: the oper attribute selects the banners, and any other value
    // gets the service accounts.
    if (to == QLatin1String("service.q") && ns == QLatin1String("service.vane")) {
        if (payload->attribute(QStringLiteral("oper")) == QLatin1String("getAdSpaceDetail"))
            banners(stream, iq, payload);
        else
            services(stream, iq, payload);
        return true;
    }
    // A request for $time is not a configuration value and is passed on by returning false.
    if (to == QLatin1String("system.q") && ns == QLatin1String("systemConfig.vane") &&
        payload->attribute(QStringLiteral("p")) != QLatin1String("$time")) {
        QString items;
        // Several names can be asked for at once, separated by commas. A name without a value gets
        // no item, so asking for one known and one unknown name gives a single item.
        for (const QString& name : payload->attribute(QStringLiteral("p")).split(u',')) {
            if (const std::optional<QString> value = configValue(server, name))
                items += QStringLiteral("<item name='%1' value='%2'/>").arg(esc(name), esc(*value));
        }
        answer(
            stream, iq, to,
            QStringLiteral("<systemConfig xmlns='systemConfig.vane'>%1</systemConfig>").arg(items));
        return true;
    }
    // The entries were escaped and built by proxy-add, so they are joined as they stand.
    if (to == QLatin1String("proxy.q") && ns == QLatin1String("proxy.file.vane")) {
        answer(stream, iq, to,
               QStringLiteral("<query xmlns='proxy.file.vane'>%1</query>")
                   .arg(m_proxies.join(QString())));
        return true;
    }
    if (to == QLatin1String("upgrade.q") && ns == QLatin1String("upgrade.vane")) {
        const QString version = childText(payload, QStringLiteral("version"));
        server.record(QStringLiteral("upgrade-check %1 %2").arg(stream.id(), version));
        QString item;
        // Versions are compared as text for equality, not for order: a client gets the offer
        // whenever its version differs, even if it is the higher one. With no offer, or an equal
        // version, the upgrade element is empty.
        if (m_upgrade && m_upgrade->value(0) != version)
            item = QStringLiteral("<item><target-version>%1</target-version><url>%2</url>"
                                  "<upgrade-mode>%3</upgrade-mode><desc>%4</desc></item>")
                       .arg(esc(m_upgrade->value(0)), esc(m_upgrade->value(2)),
                            esc(m_upgrade->value(1)), esc(m_upgrade->value(3)));
        answer(stream, iq, to,
               QStringLiteral("<upgrade xmlns='upgrade.vane'>%1</upgrade>").arg(item));
        return true;
    }
    // The report changes nothing on the server; it is recorded and acknowledged with an empty
    // result.
    if (to == QLatin1String("collection.q") && ns == QLatin1String("collection.vane")) {
        server.record(QStringLiteral("version-report %1 %2 %3")
                          .arg(stream.id(), childText(payload, QStringLiteral("terminal-type")),
                               childText(payload, QStringLiteral("app-version"))));
        answer(stream, iq, to, QString());
        return true;
    }
    if (to == QLatin1String("command.q") && ns == QLatin1String("command.vane")) {
        const QString action = payload->attribute(QStringLiteral("action"));
        // A query leaves the commands in the queue, so a client that fetches again before
        // acknowledging gets the same ones.
        if (action == QLatin1String("query")) {
            server.record(QStringLiteral("command-query %1").arg(stream.id()));
            QString items;
            for (const Command& c : m_commands) {
                if (c.phone == stream.phone())
                    items += c.xml;
            }
            answer(stream, iq, to,
                   QStringLiteral("<command xmlns='command.vane'>%1</command>").arg(items));
        } else if (action == QLatin1String("ack")) {
            // One ack can settle several commands. Each is recorded with its full XML, which keeps
            // whatever result the client put in it, and then leaves the queue; an id that is not
            // queued removes nothing.
            for (const XMLElementPtr& item : payload->elementsForName(QStringLiteral("item"))) {
                const QString id = item->attribute(QStringLiteral("id"));
                server.record(QStringLiteral("command-ack %1 %2 %3")
                                  .arg(stream.id(), id, item->compactXMLString()));
                m_commands.erase(std::remove_if(m_commands.begin(), m_commands.end(),
                                                [&](const Command& c) { return c.id == id; }),
                                 m_commands.end());
            }
            answer(stream, iq, to, QString());
        } else {
            answerError(stream, iq, to, QStringLiteral("0300001"));
        }
        return true;
    }
    // Only the history of the notices is answered here. A history request about another jid goes
    // back to the caller unanswered.
    if (to == QLatin1String("history.q") && ns == QLatin1String("history.vane") &&
        childText(payload->elementForName(QStringLiteral("item")), QStringLiteral("jid")) ==
            QLatin1String("relnotice.q")) {
        noticeHistory(stream, iq, payload);
        return true;
    }
    if (to == QLatin1String("relnotice.q") && ns == QLatin1String("relnotice.vane")) {
        noticeStatus(stream, iq, payload);
        return true;
    }
    return false;
}

// Sends the rows that the client does not have yet. The client names the last anchor it has seen,
// and the answer carries the new one for its next request.
void ContactServices::negotiate(PlatformServer& server, StreamConnection& stream,
                                const XMLElementPtr& iq, const XMLElementPtr& x)
{
    const QString dataid = x->attribute(QStringLiteral("dataid"));
    const qint64 since = childText(x, QStringLiteral("lastAnchor")).toLongLong();
    // 0003 is the friend list and 0002 the relation list; the two have different columns, so this
    // choice also sets the header below.
    const bool friends = dataid == QLatin1String("0003");
    if (!friends && dataid != QLatin1String("0002")) {
        answerError(stream, iq, QStringLiteral("contact.q"), QStringLiteral("0140002"));
        return;
    }
    // Must come before the list is read, or the first negotiation of a friend list would miss the
    // seeded friends.
    seedFriendLists(server);
    const QList<Change>& changes = (friends ? m_friends : m_relations).value(stream.phone());
    QList<QStringList> rows;
    qint64 anchor = since;
    for (const Change& change : changes) {
        // With rows at anchors 4 and 9 and a client at 4, only the row at 9 is sent and 9 becomes
        // the new anchor. With nothing newer the client gets its own anchor back. Gaps are normal,
        // as all accounts draw on one counter.
        if (change.anchor > since) {
            rows.append(change.values);
            anchor = std::max(anchor, change.anchor);
        }
    }
    server.record(QStringLiteral("contact-negotiate %1 %2 since=%3 rows=%4")
                      .arg(stream.id(), dataid)
                      .arg(since)
                      .arg(rows.size()));
    const QString header = friends ? QStringLiteral("jid,name,avatar,sex,mobile,flag")
                                   : QStringLiteral("profileid,mobileName,name,mobile,relation,"
                                                    "flag,avatar,sex");
    // An anchor of 0 is sent as an empty element: the client had none and there were no rows.
    answer(stream, iq, QStringLiteral("contact.q"),
           QStringLiteral("<x xmlns='contact.vane' dataid='%1'><item>%2</item><lastAnchor>%3"
                          "</lastAnchor></x>")
               .arg(dataid, table(header, rows), anchor > 0 ? QString::number(anchor) : QString()));
}

// Takes a client's phone book. Refusing and holding are separate switches: a refused upload
// changes nothing, while a held one is applied at once and only its answer waits.
void ContactServices::upload(PlatformServer& server, StreamConnection& stream,
                             const XMLElementPtr& iq, const XMLElementPtr& x)
{
    const XMLElementPtr item = x->elementForName(QStringLiteral("item"));
    const QString synType = x->attribute(QStringLiteral("synType"));
    QList<QStringList> rows;
    if (item) {
        for (const XMLElementPtr& r : item->elementsForName(QStringLiteral("r")))
            rows.append(r->stringValue().split(u','));
    }
    server.record(
        QStringLiteral("contact-upload %1 %2 rows=%3 %4")
            .arg(stream.id(), synType)
            .arg(rows.size())
            .arg(m_refuseUploads > 0 ? QStringLiteral("refused") : QStringLiteral("accepted")));
    // Read before the counter goes down, as the last refusal would otherwise count as accepted:
    // with a counter of 1 this upload is refused and the next one passes.
    const bool refused = m_refuseUploads > 0;
    if (refused)
        --m_refuseUploads;
    // A held answer can run long after this call, when the stream may be gone. The guarded pointer
    // is null by then and the answer is skipped.
    const QPointer<StreamConnection> to(&stream);
    const auto reply = [this, to, iq, refused] {
        if (!to)
            return;
        if (refused)
            answerError(*to, iq, QStringLiteral("contact.q"), QStringLiteral("0140003"));
        else
            answer(*to, iq, QStringLiteral("contact.q"), QString());
    };
    if (m_holdUploads)
        m_heldUploadAnswers.append(reply);
    else
        reply();
    if (refused)
        return;
    QList<QStringList>& book = m_phoneBook[stream.phone()];
    // A full upload replaces the whole book; any other type is merged into it row by row.
    if (synType == QLatin1String("fullScale"))
        book.clear();
    // The first column identifies a row. The old row with the same value is removed before the new
    // one is appended, so a book holds one row per value and a changed row moves to the end.
    for (const QStringList& row : rows) {
        book.erase(
            std::remove_if(book.begin(), book.end(),
                           [&](const QStringList& kept) { return kept.value(0) == row.value(0); }),
            book.end());
        // This value in the fourth column marks a removal: the old row is already erased above and
        // no new one takes its place.
        if (row.value(3) != QLatin1String("18446744073709551615"))
            book.append(row);
    }
    // Kept as the text the client sent, for contact-phonebook to report; the server does no
    // arithmetic with it.
    m_phoneBookAnchor.insert(stream.phone(), childText(x, QStringLiteral("lastAnchor")));
}

// Carries out add, delete, accept and reject. Every path that is not refused ends in the empty
// result at the bottom, so an action of another name is recorded and acknowledged without effect.
void ContactServices::contactOperation(PlatformServer& server, StreamConnection& stream,
                                       const XMLElementPtr& iq, const XMLElementPtr& contact)
{
    const QString action = contact->attribute(QStringLiteral("action"));
    const XMLElementPtr item = contact->elementForName(QStringLiteral("item"));
    const QString thread = item ? item->attribute(QStringLiteral("thread")) : QString();
    const QString jid = item ? item->attribute(QStringLiteral("jid")) : QString();
    server.record(QStringLiteral("contact-%1 %2 thread=%3 jid=%4 mobile=%5")
                      .arg(action, stream.id(), thread, jid,
                           item ? item->attribute(QStringLiteral("mobile")) : QString()));
    if (action == QLatin1String("add")) {
        // The checks run before the request is stored, so a refused one leaves nothing that could
        // be accepted later.
        if (const QString code = friendRequestRefusal(server, stream, jid); !code.isEmpty()) {
            answerError(stream, iq, QStringLiteral("contact.q"), code);
            server.record(QStringLiteral("contact-refused %1 add %2").arg(stream.id(), code));
            return;
        }
        // Stored with the sender's phone and the jid of the account asked; accept and reject look
        // it up by thread and jid.
        m_requests.append({thread, stream.phone(), jid});
        const Seed::Account* from = server.seed().accountForPhone(stream.phone());
        if (const Seed::Account* to = accountForJid(server, jid); to && from)
            relayFriendRequest(server, to->phone, QStringLiteral("invite"), thread, *from);
    } else if (action == QLatin1String("delete")) {
        // Takes effect on both sides: each account gets a row with flag 2 about the other.
        removeFriendPair(server, stream.phone(), jid);
    } else if (action == QLatin1String("accept") || action == QLatin1String("reject")) {
        // Only the account asked answers, once, with a set.
        const QString answerer = stream.jid().section(u'/', 0, 0);
        // The thread alone is not enough: the jid must be the one asked, so the sender cannot
        // accept his own request.
        const auto found =
            std::find_if(m_requests.begin(), m_requests.end(), [&](const Request& r) {
                return r.thread == thread && r.toJid == answerer;
            });
        if (found == m_requests.end() || iq->attribute(QStringLiteral("type")) != u"set" ||
            contact->name() != u"contact") {
            answerError(stream, iq, QStringLiteral("contact.q"), QStringLiteral("0140004"));
            return;
        }
        // Copied before erasing, which invalidates the iterator. With the entry gone, a second
        // answer to the same thread finds nothing and gets 0140004.
        const Request request = *found;
        m_requests.erase(found);
        const Seed::Account* from = server.seed().accountForPhone(request.fromPhone);
        const Seed::Account* to = server.seed().accountForPhone(stream.phone());
        // The sender is told of the outcome in both cases; only an acceptance goes on to change
        // the friend lists.
        if (from && to)
            relayFriendRequest(server, from->phone, action, thread, *to);
        if (action == QLatin1String("accept")) {
            if (from && to) {
                // Each side gets a row describing the other, in the column order of the friend
                // list header, with flag 1 at the end.
                addFriendChange(to->phone,
                                {from->profileId + QStringLiteral("@q"), from->nickName, QString(),
                                 QString::number(from->sex), from->phone, QStringLiteral("1")});
                addFriendChange(from->phone,
                                {to->profileId + QStringLiteral("@q"), to->nickName, QString(),
                                 QString::number(to->sex), to->phone, QStringLiteral("1")});
                const QString push =
                    QStringLiteral("<x xmlns='contact.vane' dataid='0003' action='negotiate'/>");
                // The push comes after both rows are in place, so a client that negotiates at once
                // already finds its new friend. An account without a stream gets no push and sees
                // the row at its next negotiation.
                for (const QString& phone : {from->phone, to->phone}) {
                    if (server.findStream(phone))
                        sendPush(server, phone, QStringLiteral("contact.q"), push);
                }
            }
        }
    }
    answer(stream, iq, QStringLiteral("contact.q"), QString());
}

// The single way friend rows are added outside the control command. The anchor rises with every
// row of every account, which keeps each log sorted; a correction is a newer row, not an edit.
void ContactServices::addFriendChange(const QString& phone, const QStringList& row)
{
    m_friends[phone].append({m_nextAnchor++, row});
}

// Sends one message to all signed-in terminals of a phone and returns how many got it. The inner
// XML must be finished and escaped. With no terminal it returns 0 before any counter moves, so the
// caller may keep the message and send it later.
int ContactServices::sendHeadline(PlatformServer& server, const QString& phone, const QString& from,
                                  const QString& inner)
{
    const QList<StreamConnection*> streams = signedIn(server, phone);
    if (streams.isEmpty())
        return 0;
    // Nothing reads these conversations on the server: every message so far is unread.
    const qint64 sequence = ++m_headlineSequences[phone + u' ' + from];
    const QString messageId = QStringLiteral("hl-%1").arg(m_nextHeadline++);
    const QString form = dataForm(sequence, now("yyyy-MM-dd HH:mm:ss.zzz"), sequence);
    // All terminals get the same message id and sequence, so they can tell that it is one message;
    // only the address differs.
    for (StreamConnection* stream : streams) {
        stream->sendText(QStringLiteral("<message type='headline' id='%1' from='%2' to='%3'>%4%5"
                                        "</message>")
                             .arg(esc(messageId), esc(from), esc(stream->jid()), inner, form));
    }
    server.record(QStringLiteral("headline %1 from=%2 seq=%3 to=%4")
                      .arg(messageId, from)
                      .arg(sequence)
                      .arg(phone));
    return int(streams.size());
}

// Tells an account about a friend request or its outcome, as a headline from the helper. The
// account described is the other party: the one asking for an invite, the one who answered
// otherwise.
void ContactServices::relayFriendRequest(PlatformServer& server, const QString& toPhone,
                                         const QString& action, const QString& thread,
                                         const Seed::Account& about)
{
    const QString info = action == QLatin1String("invite")
                             ? QStringLiteral("%1请求添加您为好友").arg(about.nickName)
                         : action == QLatin1String("accept")
                             ? QStringLiteral("%1已通过您的好友请求").arg(about.nickName)
                             : QStringLiteral("%1拒绝了您的好友请求").arg(about.nickName);
    // The service's packet travels as the text of "package", which is the text of the body.
    const QString packet =
        QStringLiteral("<x from='contact.q'><contact action='%1'><item info='%2' thread='%3' "
                       "jid='%4' profile-mobile='%5' profile-sex='%6' profile-name='%7' "
                       "profile-avatar=''/></contact></x>")
            .arg(esc(action), esc(info), esc(thread), esc(about.profileId + QStringLiteral("@q")),
                 esc(about.phone), QString::number(about.sex), esc(about.nickName));
    // Each layer is escaped before it goes into the next. An ampersand in a nickname is therefore
    // escaped three times, as an attribute, in the package and in the body, and a client must
    // unwrap it as often.
    const QString package = QStringLiteral("<package>%1</package>").arg(esc(packet));
    const QString body = QStringLiteral("<body type='15'>%1</body>").arg(esc(package));
    const int reached = sendHeadline(server, toPhone, QStringLiteral("sec.q"), body);
    // An account without a signed-in terminal finds the request when it signs in.
    if (reached == 0)
        m_waitingHeadlines[toPhone].append({QStringLiteral("sec.q"), body});
    server.record(QStringLiteral("helper-relay %1 %2 thread=%3 terminals=%4")
                      .arg(toPhone, action, thread)
                      .arg(reached));
}

// Delivers what was kept while the account was away, in the order it arrived. The stream must
// already count as signed in: take empties the queue, and sendHeadline drops a message when it
// finds no terminal.
void ContactServices::streamSignedIn(PlatformServer& server, const StreamConnection& stream)
{
    const QList<Waiting> waiting = m_waitingHeadlines.take(stream.phone());
    for (const Waiting& headline : waiting)
        sendHeadline(server, stream.phone(), headline.from, headline.inner);
}

// Sends an iq of type set to one stream, unlike sendHeadline, which reaches every terminal. The
// result is a reply for the control channel, OK with the push id or an error; callers within the
// server ignore it. The body is inserted unescaped.
QStringList ContactServices::sendPush(PlatformServer& server, const QString& target,
                                      const QString& from, const QString& body)
{
    StreamConnection* stream = server.findStream(target);
    if (!stream)
        return {err(QStringLiteral("no stream ") + target)};
    const QString id = QStringLiteral("apush-%1").arg(m_nextPush++);
    QString text = QStringLiteral("<iq type='set' id='%1'").arg(id);
    if (!from.isEmpty())
        text += QStringLiteral(" from='%1'").arg(esc(from));
    if (!stream->jid().isEmpty())
        text += QStringLiteral(" to='%1'").arg(esc(stream->jid()));
    stream->sendText(text + u'>' + body + QStringLiteral("</iq>"));
    return {QStringLiteral("OK ") + id};
}

// Handles the control commands that fill or switch the state above. An empty optional means that
// the verb is not one of them; otherwise the lines are the reply, starting with OK or ERR.
std::optional<QStringList> ContactServices::command(PlatformServer& server, const QString& verb,
                                                    const QStringList& words)
{
    if (verb == QLatin1String("contact-friend") || verb == QLatin1String("contact-relation")) {
        // contact-friend <phone> <jid> <name> <avatar> <sex> <mobile> <flag>
        // contact-relation <phone> <profileid> <mobileName> <name> <mobile> <relation> <flag>
        //                  <avatar> <sex>
        const bool friends = verb == QLatin1String("contact-friend");
        const int columns = friends ? 6 : 8;
        // A phone and one column are enough. The loop below still builds all 6 or 8 columns,
        // leaving the missing ones empty, so the later columns keep their places.
        if (words.size() < 2)
            return QStringList{err(QStringLiteral("usage: %1 <phone> <column> …").arg(verb))};
        QStringList row;
        for (int i = 1; i <= columns; ++i) {
            const QString value = word(words, i);
            // A lone dash stands for an empty value, which lets a column be left blank before
            // others that follow.
            row << (value == QLatin1String("-") ? QString() : value);
        }
        (friends ? m_friends : m_relations)[words[0]].append({m_nextAnchor++, row});
        // The counter already points at the next anchor, so the row just added has the one before
        // it.
        return QStringList{QStringLiteral("OK %1").arg(m_nextAnchor - 1)};
    }
    // The number of uploads to refuse from now on; a word that is not a number counts as 0 and
    // ends the refusals.
    if (verb == QLatin1String("contact-refuse-uploads")) {
        m_refuseUploads = words.value(0).toInt();
        return QStringList{kOk};
    }
    if (verb == QLatin1String("contact-hold-uploads")) {
        const QString mode = words.value(0);
        if (mode != QLatin1String("on") && mode != QLatin1String("off"))
            return QStringList{err(QStringLiteral("usage: contact-hold-uploads on|off"))};
        m_holdUploads = mode == QLatin1String("on");
        if (!m_holdUploads) {
            // The list is emptied before the first answer goes out, so the loop runs over its own
            // copy. Answers leave in the order of their uploads.
            const QList<std::function<void()>> held = std::exchange(m_heldUploadAnswers, {});
            for (const std::function<void()>& reply : held)
                reply();
        }
        return QStringList{kOk};
    }
    if (verb == QLatin1String("contact-phonebook")) {
        QStringList rows;
        for (const QStringList& row : m_phoneBook.value(words.value(0)))
            rows << row.join(u',');
        // Rows are separated by a bar and their columns by commas, which keeps the whole book on
        // one line.
        return QStringList{QStringLiteral("OK anchor=%1 rows=%2")
                               .arg(m_phoneBookAnchor.value(words.value(0)), rows.join(u'|'))};
    }
    if (verb == QLatin1String("contact-request")) {
        // contact-request <from-phone> <to-phone>: a friend request waiting for an answer.
        const Seed::Account* to = server.seed().accountForPhone(words.value(1));
        // Both phones must belong to seeded accounts. The refusals that a client's own request
        // meets, such as being friends already, are not checked here.
        if (!server.seed().accountForPhone(words.value(0)) || !to)
            return QStringList{err(QStringLiteral("usage: contact-request <from> <to>"))};
        const QString thread = QStringLiteral("thread-%1").arg(m_nextThread++);
        // The same entry a client's add makes, so accepting or rejecting it runs through the usual
        // path.
        m_requests.append({thread, words.value(0), to->profileId + QStringLiteral("@q")});
        relayFriendRequest(server, to->phone, QStringLiteral("invite"), thread,
                           *server.seed().accountForPhone(words.value(0)));
        return QStringList{QStringLiteral("OK ") + thread};
    }
    if (verb == QLatin1String("service-set") || verb == QLatin1String("service-delete")) {
        // service-set <jid> <name> <pcUrl> <iconUrl> <sortIndex>; service-delete <jid>
        if (words.isEmpty())
            return QStringList{err(QStringLiteral("usage: %1 <jid> …").arg(verb))};
        auto found = std::find_if(m_services.begin(), m_services.end(),
                                  [&](const Service& s) { return s.jid == words[0]; });
        Service service = found == m_services.end() ? Service{} : *found;
        // A deleted service stays in the list but does not count as known. Setting it, setting it
        // again, deleting it and setting it once more gives add, modify, delete, add.
        const bool known = found != m_services.end() && found->oper != QLatin1String("delete");
        service.jid = words[0];
        // Every change takes a new version, which becomes the etag of the next answer and makes
        // the entry appear in partial lists.
        service.version = ++m_serviceVersion;
        if (verb == QLatin1String("service-delete")) {
            // The other fields stay as they were. A jid never set before still gets a delete
            // entry.
            service.oper = QStringLiteral("delete");
        } else {
            service.oper = known ? QStringLiteral("modify") : QStringLiteral("add");
            service.name = word(words, 1);
            service.pcUrl = word(words, 2);
            service.iconUrl = word(words, 3);
            service.sortIndex = words.value(4).toInt();
        }
        // An existing entry is overwritten where it stands, so a service keeps its place and
        // appears once.
        if (found != m_services.end())
            *found = service;
        else
            m_services.append(service);
        return QStringList{QStringLiteral("OK S%1").arg(m_serviceVersion)};
    }
    if (verb == QLatin1String("service-push")) {
        // service-push <conn|phone> <jid>: the change of one service as the server's push.
        const auto found = std::find_if(m_services.begin(), m_services.end(),
                                        [&](const Service& s) { return s.jid == words.value(1); });
        if (found == m_services.end())
            return QStringList{err(QStringLiteral("no service ") + words.value(1))};
        // Sent from the group address with the current version as its etag; the item has the oper
        // of the last change, so a deletion can be pushed too.
        return sendPush(server, words.value(0), QStringLiteral("group.q"),
                        QStringLiteral("<notify xmlns='jabber:iq:group' oper='notifyServiceChange' "
                                       "synType='partScale' etag='S%1'>%2</notify>")
                            .arg(m_serviceVersion)
                            .arg(serviceItem(*found)));
    }
    if (verb == QLatin1String("service-message")) {
        // service-message <phone> <service jid> <text>: a service account's message.
        if (words.size() < 3 || !words[1].endsWith(QLatin1String("@service.q")))
            return QStringList{
                err(QStringLiteral("usage: service-message <phone> <jid@service.q> <text>"))};
        // The text may contain blanks: everything from the third word on is joined again. It is
        // escaped here for the sections and once more with them for the body.
        const QString sections =
            QStringLiteral("<sections><s type=\"0\">%1</s></sections>")
                .arg(esc(QString::fromUtf8(ControlChannel::unescape(words.mid(2).join(u' ')))));
        const int reached =
            sendHeadline(server, words[0], words[1],
                         QStringLiteral("<body type='1'>%1</body>").arg(esc(sections)));
        return QStringList{reached > 0 ? QStringLiteral("OK %1").arg(reached)
                                       : err(QStringLiteral("no stream ") + words[0])};
    }
    if (verb == QLatin1String("banner-set") || verb == QLatin1String("banner-delete")) {
        // banner-set <id> <adUrl> <forwardUrl> <sortIndex>; banner-delete <id>
        if (words.isEmpty())
            return QStringList{err(QStringLiteral("usage: %1 <id> …").arg(verb))};
        auto found = std::find_if(m_banners.begin(), m_banners.end(),
                                  [&](const Banner& b) { return b.id == words[0]; });
        Banner banner = found == m_banners.end() ? Banner{} : *found;
        // Banners follow the same rules as services, with a version counter of their own.
        const bool known = found != m_banners.end() && found->oper != QLatin1String("delete");
        banner.id = words[0];
        banner.version = ++m_bannerVersion;
        if (verb == QLatin1String("banner-delete")) {
            banner.oper = QStringLiteral("delete");
        } else {
            banner.oper = known ? QStringLiteral("modify") : QStringLiteral("add");
            banner.adUrl = word(words, 1);
            banner.forwardUrl = word(words, 2);
            banner.sortIndex = words.value(3).toInt();
        }
        if (found != m_banners.end())
            *found = banner;
        else
            m_banners.append(banner);
        return QStringList{QStringLiteral("OK A%1").arg(m_bannerVersion)};
    }
    if (verb == QLatin1String("config-set")) {
        m_config.insert(words.value(0), word(words, 1));
        return QStringList{kOk};
    }
    if (verb == QLatin1String("proxy-add")) {
        // Escaped and built once here; each call adds an entry and none replaces an earlier one.
        m_proxies << QStringLiteral("<streamhost jid='%1' host='%2' port='%3'/>")
                         .arg(esc(words.value(0)), esc(words.value(1)), esc(words.value(2)));
        return QStringList{kOk};
    }
    // There is one offer at a time, stored as version, mode, url and description. The upgrade
    // answer reads these by position, so the order must stay the same in both places.
    if (verb == QLatin1String("upgrade-offer")) {
        // upgrade-offer <target-version> <mode> <url> [description …]
        m_upgrade =
            QStringList{words.value(0), words.value(1), word(words, 2),
                        QString::fromUtf8(ControlChannel::unescape(words.mid(3).join(u' ')))};
        return QStringList{kOk};
    }
    if (verb == QLatin1String("upgrade-clear")) {
        m_upgrade.reset();
        return QStringList{kOk};
    }
    if (verb == QLatin1String("command-recall") || verb == QLatin1String("command-logs") ||
        verb == QLatin1String("command-raw")) {
        // command-recall <phone> <uuid> [scoped | <from-jid> <to-jid>]: the uuid alone, or also
        // the conversation (those of the archived message with "scoped");
        // command-logs <phone> <start> <end> [level] ("_" stands for the blank of a date);
        // command-raw <phone> <value>: a command of another name.
        const QString id = QStringLiteral("C%1").arg(m_nextCommand++);
        QString params;
        QString value;
        if (verb == QLatin1String("command-recall")) {
            value = QStringLiteral("message-recall");
            params = QStringLiteral("<params name='id'>%1</params>").arg(esc(word(words, 1)));
            QString from;
            QString to;
            // Without "scoped" the two jids come from the command line, and leaving them out
            // recalls by the uuid alone.
            if (words.value(2) != QLatin1String("scoped")) {
                from = word(words, 2);
                to = word(words, 3);
            } else if (const auto archived =
                           ConversationService::of(server).findById(word(words, 1))) {
                // In a group message the archived sender is the group, so the person comes from
                // operatorJid and the group becomes the target. If the message is not found, both
                // stay empty.
                const bool group = archived->type == QLatin1String("groupchat");
                from = group ? archived->operatorJid : archived->from;
                to = group ? archived->from : archived->to;
            }
            // One jid is enough to add both parameters; the other is then sent empty.
            if (!from.isEmpty() || !to.isEmpty())
                params += QStringLiteral("<params ptype='pub' name='from-jid'>%1</params><params "
                                         "ptype='pub' name='to-jid'>%2</params>")
                              .arg(esc(from), esc(to));
        } else if (verb == QLatin1String("command-logs")) {
            value = QStringLiteral("log-collection");
            params = QStringLiteral("<params name='log-level'>%1</params><params "
                                    "name='start-time'>%2</params><params name='end-time'>%3"
                                    "</params>")
                         .arg(esc(words.value(3, QStringLiteral("debug"))),
                              esc(word(words, 1).replace(u'_', u' ')),
                              esc(word(words, 2).replace(u'_', u' ')));
        } else {
            // The name is passed on as given and there are no parameters.
            value = words.value(1);
        }
        // Queuing sends nothing. The client gets the command when it next queries, which
        // command-notify can prompt.
        m_commands.append({id, words.value(0),
                           QStringLiteral("<item id='%1' name='command-name' value='%2'>%3</item>")
                               .arg(id, esc(value), params)});
        return QStringList{QStringLiteral("OK ") + id};
    }
    if (verb == QLatin1String("command-notify")) {
        // command-notify <conn|phone> [sender]: the push that makes the client fetch.
        return sendPush(server, words.value(0), words.value(1, QStringLiteral("command.q")),
                        QStringLiteral("<command xmlns='command.vane' action='notify'/>"));
    }
    if (verb == QLatin1String("notice-send")) {
        // notice-send <from-account> <title> <details> <to-account> …
        if (words.size() < 4)
            return QStringList{err(QStringLiteral("usage: notice-send <from> <title> <details> "
                                                  "<to> …"))};
        Notice notice;
        // The id is built from the sequence, so notice 5 is N5. The notice-read command takes the
        // id, the history range the sequence.
        notice.sequence = m_nextNoticeSequence++;
        notice.id = QStringLiteral("N%1").arg(notice.sequence);
        notice.fromAccount = words[0];
        notice.title = word(words, 1);
        notice.details = word(words, 2);
        notice.date = now("yyyy-MM-dd HH:mm:ss.zzz");
        // The map is filled before anything is sent: it decides who finds the notice in his
        // history and how many count as unread. A recipient without a seeded account is counted as
        // well.
        for (const QString& to : words.mid(3))
            notice.read.insert(to, false);
        m_notices.append(notice);
        // Recipients who are signed in get it at once; the others read it from the history.
        int live = 0;
        for (const QString& to : words.mid(3)) {
            // Recipients are given as bare account names, so the domain is added to look up the
            // phone whose terminals get the message.
            const Seed::Account* account = accountForJid(server, to + QStringLiteral("@q"));
            for (StreamConnection* stream :
                 account ? signedIn(server, account->phone) : QList<StreamConnection*>()) {
                stream->sendText(noticeMessage(notice, stream->jid()));
                ++live;
            }
        }
        // The count is of terminals, not people: one recipient signed in twice adds 2.
        server.record(QStringLiteral("notice-sent %1 live=%2").arg(notice.id).arg(live));
        return QStringList{QStringLiteral("OK %1 %2").arg(notice.id).arg(notice.sequence)};
    }
    if (verb == QLatin1String("notice-read")) {
        for (Notice& notice : m_notices) {
            // Both the notice and the recipient must match. Marking it a second time is accepted
            // and changes nothing.
            if (notice.id == words.value(0) && notice.read.contains(words.value(1))) {
                notice.read[words.value(1)] = true;
                return QStringList{kOk};
            }
        }
        return QStringList{err(QStringLiteral("no such notice or recipient"))};
    }
    return std::nullopt;
}
