#include "Seed.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

std::optional<Seed> Seed::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read seed %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!json.isObject()) {
        *error =
            QStringLiteral("seed %1 is not a JSON object: %2").arg(path, parseError.errorString());
        return std::nullopt;
    }

    Seed seed;
    seed.m_document = json.object();
    const QJsonArray accounts = seed.m_document.value(QLatin1String("accounts")).toArray();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const QJsonObject object = accounts.at(i).toObject();
        Account account;
        account.fields = object;
        account.phone = object.value(QLatin1String("phone")).toString();
        account.password = object.value(QLatin1String("password")).toString();
        account.profileId = object.value(QLatin1String("profileId")).toString(account.phone);
        account.nickName = object.value(QLatin1String("nickName")).toString();
        account.sex = object.value(QLatin1String("sex")).toInt();
        account.areaNumber = object.value(QLatin1String("areaNumber")).toInt();
        account.disabled = object.value(QLatin1String("disabled")).toBool();
        if (account.phone.isEmpty() || account.password.isEmpty()) {
            *error =
                QStringLiteral("seed %1: account %2 needs a phone and a password").arg(path).arg(i);
            return std::nullopt;
        }
        // The JID travels inside the encrypted token result, which must be ASCII.
        bool ascii = true;
        for (QChar c : account.profileId)
            ascii = ascii && c.unicode() < 0x80;
        if (!ascii) {
            *error =
                QStringLiteral("seed %1: profileId %2 is not ASCII").arg(path, account.profileId);
            return std::nullopt;
        }
        if (seed.accountForPhone(account.phone)) {
            *error = QStringLiteral("seed %1: phone %2 appears twice").arg(path, account.phone);
            return std::nullopt;
        }
        seed.m_accounts << account;
    }
    return seed;
}

const Seed::Account* Seed::accountForPhone(const QString& phone) const
{
    for (const Account& account : m_accounts) {
        if (account.phone == phone)
            return &account;
    }
    return nullptr;
}
