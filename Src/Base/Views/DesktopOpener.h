#pragma once

#include <QtCore/QUrl>

class QWidget;

// Hands a file, a folder or an address to the desktop. When the desktop has nothing to open it
// with, an alert over `window` says so: at once, with false for the answer, or once the desktop's
// opener has given up.
namespace DesktopOpener {

bool open(const QUrl& url, QWidget* window);
// The alert's text for what could not be opened.
QString failureText(const QUrl& url);

} // namespace DesktopOpener
