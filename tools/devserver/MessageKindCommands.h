#pragma once

#include <QtCore/QStringList>
#include <optional>

class PlatformServer;

// Control commands that make the server send the message kinds a conversation shows, as the
// platform delivers them: a voice clip lies on the file server and the message carries its
// address and length.
//   send-voice <to-phone> <from-phone> <seconds> <amr-file>
// The file is copied to the file server; the reply is "OK <message id> <clip address>".
namespace MessageKindCommands {

std::optional<QStringList> execute(PlatformServer& server, const QString& verb,
                                   const QString& rest);

} // namespace MessageKindCommands
