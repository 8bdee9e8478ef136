// The profile fields a person card shows, as a seed gives them.

#include "OrgServices+Private.h"

#include "PlatformServer.h"
#include "StreamConnection.h"

#include <QtCore/QJsonObject>

// A key the seed lacks comes back as an empty string and overwrites the field. No tag is set here,
// so the caller has to stamp the profile; loadSeed() gets its stamp from addProfile() just before
// this call.
void OrgServices::readProfileFields(Profile& profile, const QJsonObject& fields)
{
    // Birthdays travel as "yyyy-MM-dd HH:mm:ss.SSS"; places as province@/city@/district, an
    // address optionally followed by @/ and the street.
    profile.birthday = fields.value(QLatin1String("birthday")).toString();
    profile.address = fields.value(QLatin1String("address")).toString();
    profile.hometown = fields.value(QLatin1String("hometown")).toString();
    profile.area = fields.value(QLatin1String("area")).toString();
    profile.avatar = fields.value(QLatin1String("avatar")).toString();
}

// The header row must be "member-id" plus one field name. "member-id,tel-office" over "m3,555"
// sets the office number of m3, while a value with a comma of its own splits into three cells and
// is refused as a bad request.
void OrgServices::modifyMember(StreamConnection& stream, const XMLElementPtr& iq,
                               const XMLElementPtr& op)
{
    // The item holds an empty table, then the one with the change.
    const XMLElementPtr item = op->elementForName(QStringLiteral("item"));
    // Only a child with both an "h" and an "r" fills these, so the empty table leaves them alone;
    // if several qualify, the last one wins.
    QStringList header, values;
    if (item) {
        for (const XMLElementPtr& t : item->children()) {
            const XMLElementPtr h = t->elementForName(QStringLiteral("h"));
            const XMLElementPtr r = t->elementForName(QStringLiteral("r"));
            if (h && r) {
                header = h->stringValue().split(u',');
                values = r->stringValue().split(u',');
            }
        }
    }
    const QString sender = stream.jid().section(u'@', 0, 0);
    const QString user = op->attribute(QStringLiteral("user")).section(u'@', 0, 0);
    if (header.size() != 2 || values.size() != 2 ||
        header.at(0).trimmed() != QLatin1String("member-id")) {
        error(stream, iq, QStringLiteral("0070001"), QStringLiteral("bad request"));
        return;
    }
    const QString memberId = values.at(0).trimmed();
    const QString key = header.at(1).trimmed();
    // This points into m_members, so nothing may be appended to that list before the last use
    // below. Removed memberships are passed over and end in the refusal.
    Member* member = nullptr;
    for (Member& m : m_members) {
        if (m.memberId == memberId && !m.removed)
            member = &m;
    }
    // Only one's own membership, named as oneself.
    if (user != sender || !member || member->profileId != sender) {
        error(stream, iq, QStringLiteral("0070002"), QStringLiteral("not allowed"));
        m_server.record(QStringLiteral("org modify-member %1 refused").arg(memberId));
        return;
    }
    const QString value = values.at(1).trimmed();
    if (key == QLatin1String("tel-office"))
        member->telOffice = value;
    else if (key == QLatin1String("email"))
        member->email = value;
    else if (key == QLatin1String("name"))
        member->name = value;
    // The new tag makes the row newer than any tag handed out before, which is what lets item()
    // list it as changed.
    member->tag = nextTag();
    answer(stream, iq,
           operate(QStringLiteral("status='200'"), QStringLiteral("<item status='200'/>")));
    m_server.record(QStringLiteral("org modify-member %1 %2").arg(memberId, key));
}
