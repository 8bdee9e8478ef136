#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// What a conversation page hears from its input pane.
class InputDelegate
{
public:
    virtual ~InputDelegate() = default;
    // Files chosen or dropped for sending: "file://" addresses of absolute paths.
    virtual void chatSendFile(const QStringList& files) { (void)files; }
    // Declared for pages that want them; the input pane never calls these.
    virtual void chatSendMessage(const QString& text) { (void)text; }
    virtual void SendPhoto(const QString& path) { (void)path; }
};
