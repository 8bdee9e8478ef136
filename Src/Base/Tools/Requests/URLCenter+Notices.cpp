/*
 * Builds the IQ texts for notice history, notice registration and the command channel; sending
 * them is left to the caller. Each request goes to one service host under the AppCenter domain,
 * named by service(). Texts supplied by the caller pass through RequestText::escape before they
 * enter an attribute or element, except the finished markup that commandAck takes. Request ids
 * come from the caller, who can therefore match a reply to its request.
 */
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Base/Tools/Requests/URLCenter.h"

namespace {

QString service(const char* name)
{
    return QString::fromLatin1(name) + QLatin1Char('.') + AppCenter::sharedInstance().domain();
}

// Empty when nobody is signed in, so the command requests then carry an empty from attribute. The
// local copy keeps the null test and the read on the same user.
QString ownJid()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return user ? user->Jid : QString();
}

} // namespace

QString URLCenter::getRNoticeWithoutOrgId(const QString& jid, const QString& requestId,
                                          const QString& sequences, const QString& role) const
{
    // This part ends inside an open item element; the last literal below closes item, query and
    // iq, so the three parts only make valid XML together.
    const QString head =
        QStringLiteral("<iq type='get' to='%1' id='%2' from ='%3'><query "
                       "xmlns='history.vane'><item><jid>%4</jid>")
            .arg(RequestText::escape(service("history")), RequestText::escape(requestId),
                 RequestText::escape(XMPPManager::sharedInstance().myJID()),
                 RequestText::escape(jid));
    const QString range =
        sequences.isEmpty()
            ? QString()
            : QStringLiteral("<sequences>%1</sequences>").arg(RequestText::escape(sequences));
    // arg() applies to this last literal alone, so a "%1" inside the jid or range already in the
    // text is not replaced. With empty sequences and an empty role, the item holds just the jid
    // and the role "all".
    return head + range +
           QStringLiteral("<role>%1</role></item></query></iq>")
               .arg(RequestText::escape(role.isEmpty() ? QStringLiteral("all") : role));
}

QString URLCenter::registerRNoticeConversationWithOrgId(const QString& orgId, bool turnOn,
                                                        const QString& jid,
                                                        const QString& requestId) const
{
    return QStringLiteral("<iq to='%1' type='set' id='%2'><publish xmlns='publish.vane' "
                          "orgid='%3'><item><jid>%4</jid><action>%5</action></item></publish></iq>")
        .arg(RequestText::escape(service("publish")), RequestText::escape(requestId),
             RequestText::escape(orgId), RequestText::escape(jid),
             turnOn ? QStringLiteral("1") : QStringLiteral("0"));
}

QString URLCenter::commandQuery(const QString& requestId) const
{
    return QStringLiteral("<iq type='get' id='%1' to='%2' from='%3'><command xmlns='command.vane' "
                          "action='query'>%4</command></iq>")
        .arg(RequestText::escape(requestId), RequestText::escape(service("command")),
             RequestText::escape(ownJid()), QString(26, QLatin1Char(' ')));
}

QString URLCenter::commandAck(const QString& requestId, const QString& resultItem) const
{
    // resultItem is inserted unescaped because it is child markup: it must already be well-formed,
    // with its own values escaped.
    return QStringLiteral("<iq type='set' id='%1' to='%2' from='%3'><command xmlns='command.vane' "
                          "action='ack'>%4</command></iq>")
        .arg(RequestText::escape(requestId), RequestText::escape(service("command")),
             RequestText::escape(ownJid()), resultItem);
}

QString URLCenter::commandRecallAdd(const QString& requestId, const QString& msgId,
                                    const QString& peerJid) const
{
    // The %3 placeholder occurs twice, so the sender in the iq and the from-jid parameter are the
    // same JID by construction.
    return QStringLiteral("<iq type='set' id='%1' to='%2' from='%3'><command xmlns='command.vane' "
                          "action='add'><item name='command-name' value='message-recall'><params "
                          "ptype='pub' name='id'>%4</params><params ptype='pub' name='from-jid'>%3"
                          "</params><params ptype='pub' name='to-jid'>%5</params></item></command>"
                          "</iq>")
        .arg(RequestText::escape(requestId), RequestText::escape(service("command")),
             RequestText::escape(ownJid()), RequestText::escape(msgId),
             RequestText::escape(peerJid));
}
