#include "MessageRouter.h"
#include "OrgServices.h"

#include "Platform/XMLElement.h"

// A new application reaches every administrator of the organisation as the little helper's
// request, with the application's id as its thread, as the platform relays it.
void OrgServices::relayApplication(const Application& application)
{
    const Profile* applicant = profile(application.profileId);
    const Org* org = m_orgs.contains(application.orgId) ? &m_orgs[application.orgId] : nullptr;
    auto item = XMLElement::create(QStringLiteral("item"));
    item->setAttribute(QStringLiteral("action-code"), QStringLiteral("1000021"));
    item->setAttribute(QStringLiteral("thread"), application.id);
    item->setAttribute(QStringLiteral("profile-id"), application.profileId);
    item->setAttribute(QStringLiteral("profile-name"), applicant ? applicant->name : QString());
    item->setAttribute(QStringLiteral("profile-mobile"), applicant ? applicant->phone : QString());
    item->setAttribute(QStringLiteral("profile-sex"),
                       QString::number(applicant ? applicant->sex : -1));
    item->setAttribute(QStringLiteral("profile-avatar"), applicant ? applicant->avatar : QString());
    item->setAttribute(QStringLiteral("info"),
                       QStringLiteral("%1申请加入%2")
                           .arg(applicant ? applicant->name : application.profileId,
                                org ? org->name : application.orgId));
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
    const QString bodyXml = body->compactXMLString();
    for (const Member& member : std::as_const(m_members)) {
        if (member.orgId != application.orgId || member.removed ||
            member.identity != QStringLiteral("管理员"))
            continue;
        MessageRouter::of(m_server).fromHelper(
            member.profileId,
            QStringLiteral("org-apply-%1-%2").arg(application.id, member.profileId), bodyXml);
    }
}
