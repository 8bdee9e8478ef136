#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>

class AppGroup;
class AppUser;
class QWidget;

// Windows that open one another meet here, so that each can be built and tested alone. The real
// window registers its opener once at start-up; an open call with nothing registered logs an
// error and returns false. Main thread only.
namespace WindowOpeners {

// The chat-side details window of a group (by JID), brought to the front.
using GroupPage = std::function<void(const QString& groupJid)>;
void setGroupPageOpener(GroupPage opener);
bool openGroupPage(const QString& groupJid);

// The create-group and invite window in one of its modes (0 a new discussion group, 2 invite into
// a discussion or department group, 6 a new custom group, 7 invite into a custom group), with the
// users fixed before it opens and, for an invite, the group.
using SetGroupWindow =
    std::function<void(int type, const QList<std::shared_ptr<AppUser>>& foreSelected,
                       const std::shared_ptr<AppGroup>& group)>;
void setSetGroupWindowOpener(SetGroupWindow opener);
bool openSetGroupWindow(int type, const QList<std::shared_ptr<AppUser>>& foreSelected,
                        const std::shared_ptr<AppGroup>& group);
bool hasSetGroupWindow();

// The recipient picker in a mode (0: one recipient for a forward or a share), placed over a
// window; `confirmed` gets the chosen recipients (a group has a non-zero `infoType`) each time
// the user confirms. The picker holds `confirmed` until it is next opened.
using RecipientPicker =
    std::function<void(int type, QWidget* above,
                       std::function<void(const QList<std::shared_ptr<AppUser>>&)> confirmed)>;
void setRecipientPickerOpener(RecipientPicker opener);
bool openRecipientPicker(int type, QWidget* above,
                         std::function<void(const QList<std::shared_ptr<AppUser>>&)> confirmed);
bool hasRecipientPicker();

// The stock-avatar chooser: for a group's avatar (type 1, with the group) or the user's own
// (type 0, no group).
using AvatarChooser = std::function<void(const std::shared_ptr<AppGroup>& group, int type)>;
void setAvatarChooserOpener(AvatarChooser opener);
bool openAvatarChooser(const std::shared_ptr<AppGroup>& group, int type);
bool hasAvatarChooser();

// The create-group window for a new custom group (mode 6), with the custom-group form's name and
// approval setting (`auditType` 1: joining needs the owner's approval, 0: it does not).
using CustomGroupWindow = std::function<void(const QList<std::shared_ptr<AppUser>>& foreSelected,
                                             qint64 auditType, const QString& customGroupName)>;
void setCustomGroupWindowOpener(CustomGroupWindow opener);
bool openCustomGroupWindow(const QList<std::shared_ptr<AppUser>>& foreSelected, qint64 auditType,
                           const QString& customGroupName);

} // namespace WindowOpeners
