/*
 * Registers a peer's conversation with the server as 1 while it is open and as 0 once it closes,
 * keeping the JID and the session's profile in between so that closing needs no peer.
 */
#include "Message/Main/Controller/OpenConversationMark.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"

#include <utility>

void OpenConversationMark::open(const std::shared_ptr<AppUser>& peer, Repeat repeat)
{
    const std::shared_ptr<AppUser> me = AppCenter::sharedInstance().appUser();
    if (!peer || peer->Jid.isEmpty() || !me || me->profileId.isEmpty())
        return;
    if (repeat == Repeat::OnChange && m_jid == peer->Jid && m_profile == me->profileId)
        return;
    m_jid = peer->Jid;
    m_profile = me->profileId;
    // The request goes out on the stream's own queue; nothing here waits for it.
    XMPPManager::sharedInstance().registerConversation(m_jid, 1);
}

void OpenConversationMark::close()
{
    // Both fields are emptied before the session check, so a second close sends nothing and a mark
    // from an ended session is dropped as well.
    const QString jid = std::exchange(m_jid, QString());
    const QString profile = std::exchange(m_profile, QString());
    const std::shared_ptr<AppUser> me = AppCenter::sharedInstance().appUser();
    if (jid.isEmpty() || !me || me->profileId != profile)
        return;
    XMPPManager::sharedInstance().registerConversation(jid, 0);
}
