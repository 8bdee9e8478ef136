#pragma once

#include <QtCore/QStringList>
#include <optional>

class PlatformServer;

// Control commands that make the server send the message kinds a conversation shows, as the
// platform delivers them: a voice clip lies on the file server and the message carries its
// address and length.
//   send-voice <to-phone> <from-phone> <seconds> <amr-file>
// The file is copied to the file server; the reply is "OK <message id> <clip address>".
//   send-file <to-phone> <from-phone> <file>
// The file is copied to the file server and offered as an offline file; the reply is
// "OK <message id> <file address>".
namespace MessageKindCommands {

std::optional<QStringList> sendFile(PlatformServer& server, const QString& rest);

std::optional<QStringList> execute(PlatformServer& server, const QString& verb,
                                   const QString& rest);

} // namespace MessageKindCommands
