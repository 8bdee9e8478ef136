#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>

class AppDepartment;

// The server requests of the contact pages. Completions run on the main thread. The program
// uses the session's requests; window tests install a scripted one with a guard.
class ContactRequests
{
public:
    using Done = std::function<void(bool ok)>;

    virtual ~ContactRequests();

    // Asks for the relations of the phone-book contacts and stores them; true when the answer
    // brought at least one row.
    virtual void getPhoneBookRelation(Done done);
    // A friend request to a platform user, an SMS invitation to a number, a friend's removal.
    virtual void inviteNBUser(const QString& jid, Done done);
    virtual void inviteNoneNBUser(const QString& mobile, Done done);
    virtual void deleteFriend(const QString& jid, Done done);
    // The presence probe of a department's members.
    virtual void detectPresence(const QStringList& jids, const QString& type,
                                const QString& objectId);
    // Fetches a department's summary and stores it; true when its version tag changed and the
    // directory cache's tree was rebuilt from the new data.
    virtual void refreshDeptSummary(const std::shared_ptr<AppDepartment>& department, Done done);

    // The installed requests (never none). Main thread only.
    static ContactRequests& shared();
    // Not owned; none restores the session's requests.
    static void setShared(ContactRequests* requests);
};
