#pragma once

#include "Platform/XMLElement.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>

class AppUser;

// The server requests of the create-group window: group creation and invitation, the groups'
// re-pull after them and the directory search. Completions run on the main thread. The program
// uses the session's requests; window tests install scripted ones.
class SetGroupRequests
{
public:
    // The answering IQ is null when none came (a time-out, no connection).
    using Reply = std::function<void(bool ok, const XMLElementPtr& reply)>;
    using Found = std::function<void(bool ok, const QList<std::shared_ptr<AppUser>>& users)>;

    virtual ~SetGroupRequests();

    // Sends a group IQ whose request id is `tag` (the IQ's own id when empty).
    virtual void sendIQ(const QString& iq, const QString& tag, Reply done);
    // Pulls the user's groups and their members again and refreshes the group lists; `done` runs
    // once that has ended, pulled or not.
    virtual void syncGroups(std::function<void()> done);
    // One page of ten of the platform's user directory for a name key.
    virtual void searchUser(const QString& key, int startIndex, Found done);
    // The directory's key for what was typed. A comma would shift the columns of the directory's
    // table row: it is left out.
    static QString directoryKey(const QString& typed);

    // The installed requests (never none). Main thread only.
    static SetGroupRequests& shared();
    // Not owned; none restores the session's requests.
    static void setShared(SetGroupRequests* requests);
};
