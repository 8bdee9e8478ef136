#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

class QWidget;

// Opens what a user clicks in a message text. Only http, https and mailto addresses ever reach
// the desktop; a web link written without a scheme is read as http.
class MessageLinkOpener
{
public:
    // The address a link's text stands for, or an invalid one when it may not be opened.
    static QUrl urlForLink(const QString& link);
    // The mail address an e-mail mark stands for, or an invalid one.
    static QUrl urlForEmail(const QString& address);
    // Hands the address to the desktop; false when it was refused or the desktop could not open
    // it (then an alert over `window` says so).
    static bool openLink(const QString& link, QWidget* window);
    static bool openEmail(const QString& address, QWidget* window);
};
