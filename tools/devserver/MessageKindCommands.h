#pragma once

#include <QtCore/QStringList>
#include <optional>

class PlatformServer;

// Control commands that make the server send the message kinds a conversation shows, as the
// platform delivers them: a voice clip lies on the file server and the message carries its
// address and length.
//   send-voice <to-phone> <from-phone> <seconds> <amr-file>
// The file is copied to the file server; the reply is "OK <message id> <clip address>".
//   send-article <to-phone> <from-phone> <title> <abstract> <url> [source]
//   send-group-card <to-phone> <from-phone> <group-jid> <group-name>
//   helper-info <to-phone> <title> <abstract> <url>      (from the little helper)
//   feedback-reply <to-phone> <response> <feedback>      (from the little helper)
//   send-record <to-phone> <from-phone> <11|12|13|14>   (work circle, e-mail, phone, meeting)
// Texts take the control escapes ("\x20" for a blank); the reply is "OK <message id>".
//   send-file <to-phone> <from-phone> <file>
// The file is copied to the file server and offered as an offline file; the reply is
// "OK <message id> <file address>".
namespace MessageKindCommands {

std::optional<QStringList> sendFile(PlatformServer& server, const QString& rest);

std::optional<QStringList> execute(PlatformServer& server, const QString& verb,
                                   const QString& rest);

} // namespace MessageKindCommands
