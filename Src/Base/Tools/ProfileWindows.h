#pragma once

#include <QtCore/QString>

// The profile windows as the core sees them: the single own-profile window and the single
// person-card window. The user interface registers its implementation once the windows exist;
// until then, and after it is cleared, requests to show a profile are dropped.
class ProfileWindows
{
public:
    virtual ~ProfileWindows();

    // Loads the signed-in user's own profile (by account) and shows it.
    virtual void loadMineInfoUser(const QString& account) = 0;
    // Loads a person's profile (by account or JID) and shows the card.
    virtual void loadPersonInfoUser(const QString& accountOrJid) = 0;

    // Not owned. Main thread only.
    static ProfileWindows* shared();
    static void setShared(ProfileWindows* windows);
};
