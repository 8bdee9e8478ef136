/*
 * Answers a client's queries about service accounts, banners and notices from the lists that the
 * control commands fill. Services and banners are synchronised by version: the client sends back
 * the etag it was last given and gets the entries changed since then, or the whole list when it
 * has none. Notices carry a map from recipient account to a read flag, and both the history and
 * the read counts are worked out from that map. The functions here only read this state and send
 * one answer per request.
 */
#include "ContactServices.h"

#include "StreamConnection.h"
#include "WireText.h"

#include <algorithm>
#include <limits>

// The service accounts' list, the banners, and the reliable notices' history and read state.

namespace {

using WireText::childText;
using WireText::esc;

} // namespace

// Shared by the list answer and the service-push command, so a pushed change has the same form as
// a listed one. A deleted service keeps its other fields and differs in its oper.
QString ContactServices::serviceItem(const Service& service) const
{
    return QStringLiteral("<item jid='%1' oper='%2'><serviceName>%3</serviceName><pcUrl>%4"
                          "</pcUrl><iconUrl>%5</iconUrl><sortIndex>%6</sortIndex></item>")
        .arg(esc(service.jid), esc(service.oper), esc(service.name), esc(service.pcUrl),
             esc(service.iconUrl))
        .arg(service.sortIndex);
}

void ContactServices::services(StreamConnection& stream, const XMLElementPtr& iq,
                               const XMLElementPtr& query)
{
    const QString etag = query->attribute(QStringLiteral("etag"));
    // The etag is the letter S and a version: S7 asks for what changed after version 7. A missing
    // etag, or one with another first letter, gives -1 and so the full list.
    const qint64 since = etag.startsWith(u'S') ? etag.mid(1).toLongLong() : -1;
    const bool full = since < 0;
    QString items;
    for (const Service& service : m_services) {
        // A full list leaves deleted services out, as the client has nothing to remove. A partial
        // one includes them, since the delete entry is how the client learns that a service is
        // gone.
        if (full ? service.oper != QLatin1String("delete") : service.version > since)
            items += serviceItem(service);
    }
    answer(stream, iq, QStringLiteral("service.q"),
           QStringLiteral("<service xmlns='service.vane' synType='%1' etag='S%2'>%3</service>")
               .arg(full ? QStringLiteral("fullScale") : QStringLiteral("partScale"))
               .arg(m_serviceVersion)
               .arg(items));
}

void ContactServices::banners(StreamConnection& stream, const XMLElementPtr& iq,
                              const XMLElementPtr& query)
{
    // Here the etag sits on the item child, not on the query itself as it does for services;
    // without that child the full list is sent.
    const XMLElementPtr place = query->elementForName(QStringLiteral("item"));
    const QString etag = place ? place->attribute(QStringLiteral("etag")) : QString();
    const qint64 since = etag.startsWith(u'A') ? etag.mid(1).toLongLong() : -1;
    const bool full = since < 0;
    QString items;
    for (const Banner& banner : m_banners) {
        // The same choice as for services, written as the condition to skip: with A4, a banner of
        // version 4 is left out and one of version 5 is sent, deleted or not.
        if (full ? banner.oper == QLatin1String("delete") : banner.version <= since)
            continue;
        items +=
            QStringLiteral("<item oper='%1'><adPicId>%2</adPicId><forwardUrl>%3</forwardUrl>"
                           "<adUrl>%4</adUrl><sortIndex>%5</sortIndex></item>")
                .arg(esc(banner.oper), esc(banner.id), esc(banner.forwardUrl), esc(banner.adUrl))
                .arg(banner.sortIndex);
    }
    answer(stream, iq, QStringLiteral("service.q"),
           QStringLiteral("<service xmlns='service.vane'><picList etag='A%1' synType='%2' "
                          "intervalTime='5'>%3</picList></service>")
               .arg(m_bannerVersion)
               .arg(full ? QStringLiteral("fullScale") : QStringLiteral("partScale"), items));
}

void ContactServices::noticeHistory(StreamConnection& stream, const XMLElementPtr& iq,
                                    const XMLElementPtr& query)
{
    const XMLElementPtr item = query->elementForName(QStringLiteral("item"));
    const QString role = childText(item, QStringLiteral("role"));
    const QString range = childText(item, QStringLiteral("sequences"));
    // These bounds let every sequence through when no range is given; the list is cut to its
    // newest entry further down.
    qint64 first = 1, last = std::numeric_limits<qint64>::max();
    if (!range.isEmpty()) {
        // A range such as [3,7] loses its brackets and is split at the comma, giving 3 and 7, both
        // inclusive.
        const QStringList ends = QString(range).remove(u'[').remove(u']').split(u',');
        first = ends.value(0).toLongLong();
        last = ends.value(1).toLongLong();
    }
    const QString me = stream.jid().section(u'@', 0, 0);
    QList<const Notice*> chosen;
    for (const Notice& notice : m_notices) {
        // A sender sees what he sent. Any other role sees the notices whose map holds his account,
        // read or not.
        const bool mine =
            role == QLatin1String("sender") ? notice.fromAccount == me : notice.read.contains(me);
        // Notices are stored in rising sequence, so prepending puts the newest first, which the
        // cut to one entry below relies on.
        if (mine && notice.sequence >= first && notice.sequence <= last)
            chosen.prepend(&notice);
    }
    // Without a range only the newest is asked for.
    if (range.isEmpty() && chosen.size() > 1)
        chosen = chosen.mid(0, 1);
    QString items;
    for (const Notice* notice : chosen) {
        QString inner;
        // The sender's form has a date cut to 19 characters, which drops the milliseconds; the
        // recipient's form is the message a live delivery would have sent.
        if (role == QLatin1String("sender")) {
            inner = QStringLiteral("<notice id='%1' sequence='%2' date='%3'><subject>%4</subject>"
                                   "<details>%5</details></notice>")
                        .arg(esc(notice->id))
                        .arg(notice->sequence)
                        .arg(esc(notice->date.left(19)), esc(notice->title), esc(notice->details));
        } else {
            inner = noticeMessage(*notice, stream.jid());
        }
        // The notice travels as escaped text inside the item, not as child elements, so its own
        // values are escaped twice.
        items += QStringLiteral("<item>%1</item>").arg(esc(inner));
    }
    answer(stream, iq, QStringLiteral("history.q"),
           QStringLiteral("<query xmlns='history.vane'>%1</query>").arg(items));
}

// Used for live delivery and for the history alike. The message id is derived from the notice id,
// so N3 is m-N3 both times and a client can recognise the copy.
QString ContactServices::noticeMessage(const Notice& notice, const QString& to)
{
    return QStringLiteral("<message id='m-%1' from='relnotice.q' to='%2' type='headline'>"
                          "<relnotice xmlns='relnotice.vane' type='notice'><notice id='%1' "
                          "from='%3'><subject>%4</subject><details>%5</details></notice>"
                          "</relnotice><x xmlns='jabber:x:data'><field var='sequence'><value>%6"
                          "</value></field><field var='date'><value>%7</value></field></x>"
                          "</message>")
        .arg(esc(notice.id), esc(to), esc(notice.fromAccount), esc(notice.title),
             esc(notice.details))
        .arg(notice.sequence)
        .arg(esc(notice.date));
}

void ContactServices::noticeStatus(StreamConnection& stream, const XMLElementPtr& iq,
                                   const XMLElementPtr& query)
{
    const QString id = query->attribute(QStringLiteral("id"));
    const auto found = std::find_if(m_notices.begin(), m_notices.end(),
                                    [&](const Notice& n) { return n.id == id; });
    if (found == m_notices.end()) {
        answerError(stream, iq, QStringLiteral("relnotice.q"), QStringLiteral("0150001"));
        return;
    }
    int read = 0;
    QString users;
    // A map entry exists for each recipient from the moment of sending, so those not read are the
    // remainder: three recipients with one read give 1 and 2.
    for (auto it = found->read.cbegin(); it != found->read.cend(); ++it) {
        if (it.value()) {
            ++read;
            users += QStringLiteral("<user>%1</user>").arg(esc(it.key()));
        }
    }
    const int unread = int(found->read.size()) - read;
    // With oper "users" the answer also names those who have read the notice, under an etag of id
    // and read count, such as N3-1, which changes with each new reader. Otherwise the two counts
    // are enough.
    const QString body =
        query->attribute(QStringLiteral("oper")) == QLatin1String("users")
            ? QStringLiteral("<notice etag='%1'><readnum>%2</readnum><unreadnum>%3</unreadnum>%4"
                             "</notice>")
                  .arg(esc(found->id) + QLatin1Char('-') + QString::number(read))
                  .arg(read)
                  .arg(unread)
                  .arg(users)
            : QStringLiteral("<notice><rnum>%1</rnum><urnum>%2</urnum></notice>")
                  .arg(read)
                  .arg(unread);
    answer(stream, iq, QStringLiteral("relnotice.q"),
           QStringLiteral("<query xmlns='relnotice.vane'>%1</query>").arg(body));
}
