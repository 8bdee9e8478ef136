/*
 * Builds the requests that synchronise the session list, fetch message history and report the open
 * conversation. The list request carries the user's last anchor, and history can then be asked for
 * many conversations at once or for a single one. addValueDic makes the items of the bulk form.
 * Nothing is sent or remembered here: the anchor is only read, so updating it after a reply is up
 * to other code.
 */
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/URLCenter.h"

namespace {

QString e(const QString& text)
{
    return RequestText::escape(text);
}

QString service(const char* name)
{
    return QString::fromLatin1(name) + QLatin1Char('.') + AppCenter::sharedInstance().domain();
}

} // namespace

QString URLCenter::syncTheSessionList() const
{
    const AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr user = center.appUser();
    // Without a signed-in user, or before an anchor has been stored, lastAnchor is sent as an
    // empty element rather than left out.
    return QStringLiteral("<iq id='%1' type='get' to='%2'><x xmlns='session.vane' "
                          "action='negotiate' dataid='0004'><lastAnchor>%3</lastAnchor></x></iq>")
        .arg(e(center.getRequestID()), e(service("session")),
             e(user ? user->SessionLastAnchor : QString()));
}

QString URLCenter::getSessionHistoryMsgWithArray(const QList<QVariantMap>& rows) const
{
    QString items;
    // Each pass hands the text so far to addValueDic and takes back the longer one, so items keep
    // the order of rows. An empty list gives a query without items.
    for (const QVariantMap& row : rows)
        items = addValueDic(row, items);
    return QStringLiteral("<iq type='get' to='%1' id='%2'><query xmlns='history.vane'>%3</query>"
                          "</iq>")
        .arg(e(service("history")), e(AppCenter::sharedInstance().getRequestID()), items);
}

// Reads the keys jid and maxsequence; a missing key yields an empty element, not an error. Values
// go through toString(), so a number works as well as a text: 42 becomes "42". text is kept as it
// is, and must already be markup.
QString URLCenter::addValueDic(const QVariantMap& row, const QString& text)
{
    return text + QStringLiteral("<item><jid>%1</jid><sequences>%2</sequences></item>")
                      .arg(e(row.value(QStringLiteral("jid")).toString()),
                           e(row.value(QStringLiteral("maxsequence")).toString()));
}

QString URLCenter::getHistoryMsgWithChatUserJid(const QString& jid, const QString& requestId,
                                                const QString& orgId,
                                                const std::optional<QString>& sequences,
                                                const QString& role) const
{
    const QString r = role.isEmpty() ? QStringLiteral("all") : role;
    // The test is for an absent value, not an empty one: a present but empty string takes the
    // second form and sends an empty sequences element. The placeholders differ between the forms,
    // as %5 is the role here and the sequences below.
    if (!sequences)
        return QStringLiteral("<iq type='get' to='%1' id='%2'><query xmlns='history.vane' "
                              "orgid='%3'><item><jid>%4</jid><role>%5</role></item></query></iq>")
            .arg(e(service("history")), e(requestId), e(orgId), e(jid), e(r));
    return QStringLiteral("<iq type='get' to='%1' id='%2'><query xmlns='history.vane' "
                          "orgid='%3'><item><jid>%4</jid><sequences>%5</sequences><role>%6</role>"
                          "</item></query></iq>")
        .arg(e(service("history")), e(requestId), e(orgId), e(jid), e(*sequences), e(r));
}

// Without an organisation. Take care with the overloads: the third argument is the request id here
// but the organisation id in the four-argument form, and both are strings, so the compiler will
// not notice a mix-up.
QString URLCenter::registerConversation(bool open, const QString& jid,
                                        const QString& requestId) const
{
    return QStringLiteral("<iq to='%1' type='set' id='%2'><publish xmlns='publish.vane'><item>"
                          "<jid>%3</jid><action>%4</action></item></publish></iq>")
        .arg(e(service("publish")), e(requestId), e(jid),
             open ? QStringLiteral("1") : QStringLiteral("0"));
}

QString URLCenter::registerConversation(bool open, const QString& jid, const QString& orgId,
                                        const QString& requestId) const
{
    // open becomes the action "1" and closing becomes "0", as in the form without orgid.
    return QStringLiteral("<iq to='%1' type='set' id='%2'><publish xmlns='publish.vane'  "
                          "orgid='%3'><item><jid>%4</jid><action>%5</action></item></publish></iq>")
        .arg(e(service("publish")), e(requestId), e(orgId), e(jid),
             open ? QStringLiteral("1") : QStringLiteral("0"));
}

QString URLCenter::sessionNotifyWithCode(const QString& code, const QString& param) const
{
    // Goes to the session host although its namespace is event.vane. The id is generated here, so
    // the caller sees it only inside the text.
    return QStringLiteral("<iq id='%1' type='set' to='%2'><x xmlns='event.vane' code='%3' "
                          "param='%4'></x></iq>")
        .arg(e(AppCenter::sharedInstance().getRequestID()), e(service("session")), e(code),
             e(param));
}
