#pragma once

#include <QtCore/QString>
#include <optional>

// Secrets by service and account, kept by the Secret Service. When no Secret Service answers,
// secrets live in this process's memory only (never on disk) and one warning is logged.
class Keychain
{
public:
    static bool setPassword(const QString& service, const QString& account, const QString& secret);
    static std::optional<QString> password(const QString& service, const QString& account);
    static bool deletePassword(const QString& service, const QString& account);
    // False when no Secret Service answered and secrets live in memory.
    static bool isPersistent();
};
