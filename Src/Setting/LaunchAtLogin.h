#pragma once

#include <QtCore/QString>

// Starting the program when the user logs in to his desktop: an XDG autostart entry next to the
// program's own configuration folder (~/.config/autostart/). The entry itself is the setting, so
// a desktop that removes it is seen as switched off.
namespace LaunchAtLogin {

QString entryPath();
bool isEnabled();
// Writes or removes the entry; false when the file could not be written or removed.
bool setEnabled(bool enabled);
// The entry's text for a program at this path.
QString entryText(const QString& program);

} // namespace LaunchAtLogin
