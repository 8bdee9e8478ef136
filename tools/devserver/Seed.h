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

    static std::optional<Seed> load(const QString& path, QString* error);

    const Account* accountForPhone(const QString& phone) const;
    const QList<Account>& accounts() const { return m_accounts; }
    const QJsonObject& document() const { return m_document; }

private:
    QList<Account> m_accounts;
    QJsonObject m_document;
};
