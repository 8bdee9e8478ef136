#pragma once

#include "Platform/XMLElement.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <optional>

class PlatformServer;
class StreamConnection;

// The organisation service of group.q: login status, member profiles, organisations, the
// department tree and profile summaries, searching, applying to, creating and joining
// organisations. Every record carries the version tag of its last change; removed records stay
// as tombstones so that answers to an older tag can list them with "modify-flag" -1.
namespace OrgWire {
struct Table;
}

class OrgServices : public QObject
{
    Q_OBJECT

public:
    static OrgServices& of(PlatformServer& server);

    struct Profile
    {
        QString profileId, phone, name, avatar, email, birthday, address, hometown, school, area;
        int sex = 0;
        int type = 0;
        int loginStatus = 3;
        QString tag;
    };

    bool handleIq(StreamConnection& stream, const XMLElementPtr& iq);
    std::optional<QStringList> command(const QString& verb, const QString& rest);

    // The switch of the `reset` command: the organisation limit back to its start.
    void resetSwitches();

    // For the account service.
    Profile* profile(const QString& profileId);
    Profile* profileForPhone(const QString& phone);
    Profile& addProfile(const QString& profileId, const QString& phone, const QString& name);
    void touch(Profile& profile) { profile.tag = nextTag(); }
    QString nextProfileId();

private:
    explicit OrgServices(PlatformServer& server);

    struct Org
    {
        QString id, name, abbr, logo, email, web, description, joinCode;
        int type = 0;
        int agreeType = 0;
        int auth = 1;
        QString tag;
    };
    struct Dept
    {
        QString id, orgId, parentId, name;
        int weight = 0;
        QString tag;
        bool removed = false;
    };
    struct Member
    {
        QString memberId, orgId, profileId, name, email, telOffice, identity;
        // A parent's or family member's child, and the relationship to the child.
        QString childrenName, relationship;
        QString tag;
        bool removed = false;
    };
    struct Place
    {
        QString id, orgId, memberId, profileId, deptId, duty;
        int weight = 0;
        QString tag;
        bool removed = false;
    };
    struct Application
    {
        QString id, orgId, profileId;
        int joinStatus = 0;
    };
    struct Row
    {
        QStringList values;
        QString tag;
        bool removed = false;
    };

    void loadSeed();
    // The person-card fields of a seeded account (OrgServices+Profiles.cpp).
    static void readProfileFields(Profile& profile, const QJsonObject& fields);
    // "modify-member": one field of one of the sender's own memberships.
    void modifyMember(StreamConnection& stream, const XMLElementPtr& iq, const XMLElementPtr& op);
    QString nextTag();
    static bool validTag(const QString& tag);
    // One item of rows against the tag the client sent: "200" all live rows, "204" nothing new,
    // "206" the rows changed since the tag, each with "modify-flag".
    static QString item(const QString& header, const QList<Row>& rows, const QString& sentTag,
                        QString* status);
    static QString table(const QString& header, const QList<QStringList>& rows);
    void answer(StreamConnection& stream, const XMLElementPtr& iq, const QString& payload);
    void error(StreamConnection& stream, const XMLElementPtr& iq, const QString& code,
               const QString& text);
    QString operate(const QString& attributes, const QString& items) const;

    QStringList subtree(const QString& deptId) const;
    Member* membership(const QString& orgId, const QString& profileId);
    Member& join(const QString& orgId, const QString& profileId, const QString& name,
                 const QString& identity);
    Place& place(const QString& orgId, const QString& deptId, const QString& profileId,
                 const QString& duty);
    QString rootOf(const QString& orgId) const;
    int memberCount(const QString& orgId) const;

    Row profileRow(const Profile& p) const;
    Row memberRow(const Member& m) const;
    Row placeRow(const Place& p) const;
    Row deptRow(const Dept& d) const;
    Row orgRow(const Org& o) const;

    void loginStatus(StreamConnection& stream, const XMLElementPtr& iq, const QVariantMap& row);
    void memberProfile(StreamConnection& stream, const XMLElementPtr& iq, const QString& key,
                       bool byMobile, const QString& sentTag);
    void deptRoot(StreamConnection& stream, const XMLElementPtr& iq, const QString& profileId,
                  const QString& sentTag);
    void deptSummary(StreamConnection& stream, const XMLElementPtr& iq, const QString& deptId,
                     const QString& sentTag);
    void orgDetail(StreamConnection& stream, const XMLElementPtr& iq, const QStringList& ids,
                   bool summary);
    void profileSummary(StreamConnection& stream, const XMLElementPtr& iq);
    void searchOrgs(StreamConnection& stream, const XMLElementPtr& iq, const QStringList& values);
    void searchProfiles(StreamConnection& stream, const XMLElementPtr& iq,
                        const OrgWire::Table& request);
    void apply(StreamConnection& stream, const XMLElementPtr& iq, const QStringList& values);
    void applications(StreamConnection& stream, const XMLElementPtr& iq, const QString& profileId);
    void createOrg(StreamConnection& stream, const XMLElementPtr& iq, const QString& profileId,
                   const QStringList& values);
    void joinByCode(StreamConnection& stream, const XMLElementPtr& iq, const QStringList& values);
    // Leaving and the checks of a join by code (OrgServices+Membership.cpp).
    void quitOrg(StreamConnection& stream, const XMLElementPtr& iq, const XMLElementPtr& op,
                 const QString& memberId);
    void joinByCodeChecked(StreamConnection& stream, const XMLElementPtr& iq,
                           const XMLElementPtr& op, const QStringList& values);
    // org-auth <org-id> <auth>: an organisation's verification state.
    QStringList authCommand(const QStringList& words);
    // An administrator's answer to a pending application: agreed, the applicant joins the root
    // department.
    void decide(StreamConnection& stream, const XMLElementPtr& iq, const QString& applyId,
                bool agree);
    // Decides on a pending application for its administrator `deciderProfileId`; an agreed
    // applicant joins the root department and his terminals are told to pull again. The error
    // code of a refusal, empty when decided (OrgServices+Applying.cpp).
    QString settle(const QString& applyId, const QString& deciderProfileId, bool agree);
    // "org-decide <apply-id> <administrator-profile-id> agree|reject".
    QStringList decideCommand(const QStringList& words);
    // "org-admin <org-id> <profile-id>": the member becomes an administrator of the organisation.
    QStringList adminCommand(const QStringList& words);
    // "org-admin-limit <n>": how many organisations one user may administer and still create.
    QStringList adminLimitCommand(const QStringList& words);
    // Tells every signed-in terminal of the profile to pull all of its data again.
    void dataChanged(const QString& profileId);
    // Why a creation is refused (a bad or foreign request, the administrator of as many
    // organisations as allowed, as many memberships as a join may reach), as an error code;
    // empty when it may go ahead.
    QString creationRefusal(const StreamConnection& stream, const QString& profileId,
                            const QStringList& values) const;
    // Tells the organisation's administrators of a new application (OrgServices+HelperRelay.cpp).
    void relayApplication(const Application& application);
    void relayJoin(const Member& member);
    // The notify item of the little helper's interaction message about that person.
    XMLElementPtr helperItem(const QString& actionCode, const QString& thread,
                             const QString& profileId, const QString& info);

    PlatformServer& m_server;
    QMap<QString, Org> m_orgs;
    QMap<QString, Dept> m_depts;
    QList<Member> m_members;
    QList<Place> m_places;
    QMap<QString, Profile> m_profiles;
    QList<Application> m_applications;
    qint64 m_clock = 0;
    int m_nextId = 1;
    static constexpr int DefaultOrgLimit = 20;
    static constexpr int DefaultApplyLimit = 5;
    // Organisations one user may administer before a creation is refused.
    static constexpr int DefaultAdminLimit = 1;
    int m_orgLimit = DefaultOrgLimit;
    int m_applyLimit = DefaultApplyLimit;
    int m_adminLimit = DefaultAdminLimit;
};
