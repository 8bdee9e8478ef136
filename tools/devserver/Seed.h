#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

// The server's starting state, read from a JSON file. Sections and keys it does not know are kept
// in `document` for later features.
class Seed
{
public:
    struct Account
    {
        QString phone;
        QString password;
        QString profileId;
        QString nickName;
        int sex = 0;
        int areaNumber = 0;
        bool disabled = false;
        QJsonObject fields;
    };

    // How the server answers a get or set IQ it does not serve.
    enum class UnservedIq { PlatformError, CancelError };

    // The "server" section: behaviour that tests choose per run.
    struct Settings
    {
        // The parameters the token challenge asks for, in the order the response must carry them.
        QString needParams = QStringLiteral("tel,pwd,res");
        UnservedIq unservedIq = UnservedIq::PlatformError;
    };

    static std::optional<Seed> load(const QString& path, QString* error);

    const Account* accountForPhone(const QString& phone) const;
    // Registration and password changes (AccountServices) change the accounts while running.
    Account* accountForPhone(const QString& phone);
    void addAccount(const Account& account) { m_accounts << account; }
    const QList<Account>& accounts() const { return m_accounts; }
    const Settings& settings() const { return m_settings; }
    static std::optional<UnservedIq> unservedIqFromName(const QString& name);
    const QJsonObject& document() const { return m_document; }

private:
    bool readSettings(const QString& path, QString* error);

    QList<Account> m_accounts;
    Settings m_settings;
    QJsonObject m_document;
};
