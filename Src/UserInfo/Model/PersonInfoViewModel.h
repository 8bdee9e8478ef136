#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>

class OrgMember;

// The request side of the person card: fetches one person's profile with his memberships and
// department links, stores what arrives, then fetches the organisations of those memberships that
// the store lacks. Each operation carries its own block, so two operations in flight each get
// exactly one report; every report runs on the main thread.
class PersonInfoViewModel
{
public:
    enum class Outcome {
        Stored,   // the profile and every missing organisation are stored
        NotFound, // the server says there is no such person; nothing was changed
        Failed    // no usable answer (offline, timed out, refused); nothing was changed
    };
    using DetailBlock = std::function<void(Outcome)>;

    // `text` is a profile id, or a mobile number when it reads as one.
    void getPersonDetailInfo(const QString& text, DetailBlock block);
    void getOrgInfoDetail(const QStringList& orgIds, std::function<void(bool)> block);

    // Changes one field of the signed-in user's profile; on success only, his record, its saved
    // copy and its stored row take the value. A refused value (one the table form cannot carry)
    // is reported as a failure without a request.
    static void sendModifyMyInfoRequestWithKey(const QString& key, const QString& value,
                                               std::function<void(bool)> block);
    // Changes one field of one of his memberships; the caller redraws what it shows.
    static void sendModifyMyMemberInfoRequestWithOrgMember(const std::shared_ptr<OrgMember>& member,
                                                           const QString& key, const QString& value,
                                                           std::function<void(bool)> block);

    // -1 the signed-in user, 1 a friend, 2 shares an organisation with him, 3 otherwise.
    static qint64 getUserTypeWithAccount(const QString& account);
    static bool isFriendWithAccount(const QString& account);
    static bool hasCommonOrgWithAccount(const QString& account);
};
