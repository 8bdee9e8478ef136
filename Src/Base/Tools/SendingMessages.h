#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

// The messages this process is still sending before their stanza goes out: pictures, voice
// clips and files whose upload runs. The settling of unsent rows at a sign-in spares them, as it
// spares the messages whose stanza waits for its answer.
class SendingMessages
{
public:
    // The message counts as sending until the last hold of it is let go.
    using Hold = std::shared_ptr<void>;
    static Hold hold(const QString& uuid);
    static QStringList uuids();
    static bool contains(const QString& uuid);
};
