/*
 * Builds the notices about applications and joins that go to people as chat messages from the
 * little helper. An item describing the person concerned is wrapped into a message body, which is
 * then handed to the message router once for each recipient. apply() starts this for a stored
 * application, addressed to the administrators, and joinByCode() for a new membership, addressed
 * to the member. Both do so after answering the request.
 */
#include "MessageRouter.h"
#include "OrgServices.h"

#include "Platform/XMLElement.h"

namespace {

// The little helper's interaction body: the organisation service's notify item as the text of
// its "package".
QString helperBody(const XMLElementPtr& item)
{
    // The inner packet is stored as text, first in the package and then in the body. A reader
    // therefore parses the body, then its text, then the package's text; adding them as child
    // elements would change that form.
    auto notify = XMLElement::create(QStringLiteral("notify"));
    notify->addChild(item);
    auto packet = XMLElement::create(QStringLiteral("x"));
    packet->setAttribute(QStringLiteral("from"), QStringLiteral("group.q"));
    packet->addChild(notify);
    auto package = XMLElement::create(QStringLiteral("package"));
    package->setStringValue(packet->compactXMLString());
    auto body = XMLElement::create(QStringLiteral("body"));
    body->setAttribute(QStringLiteral("type"), QStringLiteral("15"));
    body->setStringValue(package->compactXMLString());
    return body->compactXMLString();
}

} // namespace

// A missing profile still gives a complete item: name, phone and avatar are empty and the sex is
// -1. The thread is what ties the notice to its application or membership.
XMLElementPtr OrgServices::helperItem(const QString& actionCode, const QString& thread,
                                      const QString& profileId, const QString& info)
{
    const Profile* person = profile(profileId);
    auto item = XMLElement::create(QStringLiteral("item"));
    item->setAttribute(QStringLiteral("action-code"), actionCode);
    item->setAttribute(QStringLiteral("thread"), thread);
    item->setAttribute(QStringLiteral("profile-id"), profileId);
    item->setAttribute(QStringLiteral("profile-name"), person ? person->name : QString());
    item->setAttribute(QStringLiteral("profile-mobile"), person ? person->phone : QString());
    item->setAttribute(QStringLiteral("profile-sex"), QString::number(person ? person->sex : -1));
    item->setAttribute(QStringLiteral("profile-avatar"), person ? person->avatar : QString());
    item->setAttribute(QStringLiteral("info"), info);
    return item;
}

// A new application reaches every administrator of the organisation as the little helper's
// request, with the application's id as its thread, as the platform relays it.
void OrgServices::relayApplication(const Application& application)
{
    const Profile* applicant = profile(application.profileId);
    // The contains() test keeps [] from inserting an empty organisation. Without one the text
    // falls back to the id.
    const Org* org = m_orgs.contains(application.orgId) ? &m_orgs[application.orgId] : nullptr;
    const QString bodyXml =
        helperBody(helperItem(QStringLiteral("1000021"), application.id, application.profileId,
                              QStringLiteral("%1申请加入%2")
                                  .arg(applicant ? applicant->name : application.profileId,
                                       org ? org->name : application.orgId)));
    // The body is the same for all recipients and is built once above; only the receiver and the
    // message id change.
    for (const Member& member : std::as_const(m_members)) {
        if (member.orgId != application.orgId || member.removed ||
            member.identity != QStringLiteral("管理员"))
            continue;
        // The id joins application and receiver, such as org-apply-A3-p1, so two administrators
        // get different ids for one application.
        MessageRouter::of(m_server).fromHelper(
            member.profileId,
            QStringLiteral("org-apply-%1-%2").arg(application.id, member.profileId), bodyXml);
    }
}

// A join by code is reported to the member by the little helper, as an accepted request.
void OrgServices::relayJoin(const Member& member)
{
    const Org* org = m_orgs.contains(member.orgId) ? &m_orgs[member.orgId] : nullptr;
    // A join by code has no application, so the membership's id serves as the thread.
    const QString bodyXml = helperBody(
        helperItem(QStringLiteral("1001005"), member.memberId, member.profileId,
                   QStringLiteral("您已通过邀请码加入%1").arg(org ? org->name : member.orgId)));
    // The counter keeps message ids apart even if the same membership id is reported more than
    // once.
    MessageRouter::of(m_server).fromHelper(
        member.profileId, QStringLiteral("org-join-%1-%2").arg(member.memberId).arg(m_nextId++),
        bodyXml);
}
