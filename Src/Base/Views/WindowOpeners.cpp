/*
 * Keeps one callback for each kind of window and forwards open calls to it, so that callers need
 * not know the window's class. The setters fill the slots of one shared record, and the open
 * functions check their slot before passing the arguments on. The "has" functions read the same
 * slots, so a caller can learn beforehand whether an open call would get through. A true result
 * means that the opener was called, not that a window appeared.
 */
#include "Base/Views/WindowOpeners.h"

#include "Platform/Log.h"

namespace WindowOpeners {

namespace {

struct Registered
{
    GroupPage groupPage;
    SetGroupWindow setGroupWindow;
    RecipientPicker recipientPicker;
    AvatarChooser avatarChooser;
    CustomGroupWindow customGroupWindow;
};

Registered& registered()
{
    // Created on first use, so a setter may run at any point of start-up. The openers stay until
    // replaced, and whatever they capture must live as long.
    static Registered openers;
    return openers;
}

// Always returns false, so an open function can log and answer in one statement.
bool missing(const char* what)
{
    TLOG_ERROR(QStringLiteral("no %1 window is registered").arg(QLatin1String(what)));
    return false;
}

} // namespace

void setGroupPageOpener(GroupPage opener)
{
    registered().groupPage = std::move(opener);
}

bool openGroupPage(const QString& groupJid)
{
    // Calling an empty std::function throws, hence the check first.
    if (!registered().groupPage)
        return missing("group page");
    registered().groupPage(groupJid);
    return true;
}

void setSetGroupWindowOpener(SetGroupWindow opener)
{
    registered().setGroupWindow = std::move(opener);
}

bool openSetGroupWindow(int type, const QList<std::shared_ptr<AppUser>>& foreSelected,
                        const std::shared_ptr<AppGroup>& group)
{
    if (!registered().setGroupWindow)
        return missing("create-group");
    registered().setGroupWindow(type, foreSelected, group);
    return true;
}

bool hasSetGroupWindow()
{
    return static_cast<bool>(registered().setGroupWindow);
}

void setRecipientPickerOpener(RecipientPicker opener)
{
    registered().recipientPicker = std::move(opener);
}

bool openRecipientPicker(int type, QWidget* above,
                         std::function<void(const QList<std::shared_ptr<AppUser>>&)> confirmed)
{
    // Without a picker, `confirmed` is dropped and never called; the false result is the caller's
    // one sign.
    if (!registered().recipientPicker)
        return missing("recipient picker");
    registered().recipientPicker(type, above, std::move(confirmed));
    return true;
}

bool hasRecipientPicker()
{
    return static_cast<bool>(registered().recipientPicker);
}

void setAvatarChooserOpener(AvatarChooser opener)
{
    registered().avatarChooser = std::move(opener);
}

bool openAvatarChooser(const std::shared_ptr<AppGroup>& group, int type)
{
    if (!registered().avatarChooser)
        return missing("avatar chooser");
    registered().avatarChooser(group, type);
    return true;
}

bool hasAvatarChooser()
{
    return static_cast<bool>(registered().avatarChooser);
}

void setCustomGroupWindowOpener(CustomGroupWindow opener)
{
    registered().customGroupWindow = std::move(opener);
}

bool openCustomGroupWindow(const QList<std::shared_ptr<AppUser>>& foreSelected, qint64 auditType,
                           const QString& customGroupName)
{
    if (!registered().customGroupWindow)
        return missing("custom-group");
    registered().customGroupWindow(foreSelected, auditType, customGroupName);
    return true;
}

} // namespace WindowOpeners
