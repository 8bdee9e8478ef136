#pragma once

#include <QtCore/QString>
#include <optional>

// Secrets by service and account, kept by the Secret Service; with TESSEL_HOME set, the items also
// carry that home, and only runs with the same home see them. When no Secret Service answers, or
// the user turns down making the keyring that would hold them, secrets live in this process's
// memory only (never on disk) for the rest of the session and one warning is logged.
class Keychain
{
public:
    static bool setPassword(const QString& service, const QString& account, const QString& secret);
    static std::optional<QString> password(const QString& service, const QString& account);
    static bool deletePassword(const QString& service, const QString& account);
    // False when secrets live in memory.
    static bool isPersistent();
};
