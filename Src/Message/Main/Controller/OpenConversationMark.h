#pragma once

#include <QtCore/QString>
#include <memory>

class AppUser;

// The one-to-one conversation a page has told the server is open on this terminal (so that the
// server pushes no notification for it), remembered with the session it was told in.
class OpenConversationMark
{
public:
    enum class Repeat { Always, OnChange };

    // Tells the server `peer`'s conversation is open; nothing without a peer or a session.
    // `OnChange` tells nothing again for the conversation already marked in this session.
    void open(const std::shared_ptr<AppUser>& peer, Repeat repeat);
    // Tells the server the marked conversation is closed. After a sign-out the sign-out has
    // told it already.
    void close();

private:
    QString m_jid;
    // The session the mark was made in.
    QString m_profile;
};
