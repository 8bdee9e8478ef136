/*
 * Turns a JSON file into the server's starting accounts and settings, refusing the whole file on
 * the first error. load() stores the document first, because readSettings() reads from it, and
 * then adds accounts one by one so that each can be compared with those before it. Missing
 * settings keep their defaults, and a missing account list gives a seed with no accounts.
 */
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
    if (!seed.readSettings(path, error))
        return std::nullopt;
    const QJsonArray accounts = seed.m_document.value(QLatin1String("accounts")).toArray();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const QJsonObject object = accounts.at(i).toObject();
        Account account;
        // Keeps the whole object, so keys without a member of their own stay reachable.
        account.fields = object;
        account.phone = object.value(QLatin1String("phone")).toString();
        account.password = object.value(QLatin1String("password")).toString();
        // Falls back to the phone when profileId is absent or not a string.
        account.profileId = object.value(QLatin1String("profileId")).toString(account.phone);
        account.nickName = object.value(QLatin1String("nickName")).toString();
        account.sex = object.value(QLatin1String("sex")).toInt();
        account.areaNumber = object.value(QLatin1String("areaNumber")).toInt();
        account.disabled = object.value(QLatin1String("disabled")).toBool();
        // An entry that is not an object became an empty one above and is refused here. The number
        // in the message counts from 0.
        if (account.phone.isEmpty() || account.password.isEmpty()) {
            *error =
                QStringLiteral("seed %1: account %2 needs a phone and a password").arg(path).arg(i);
            return std::nullopt;
        }
        // The JID travels inside the encrypted token result, which must be ASCII.
        bool ascii = true;
        // Covers the fallback too: a phone written in full-width digits, with no profileId, is
        // refused.
        for (QChar c : account.profileId)
            ascii = ascii && c.unicode() < 0x80;
        if (!ascii) {
            *error =
                QStringLiteral("seed %1: profileId %2 is not ASCII").arg(path, account.profileId);
            return std::nullopt;
        }
        // Lookups go by phone and stop at the first match, so a second account with the same phone
        // could not be reached.
        if (seed.accountForPhone(account.phone)) {
            *error = QStringLiteral("seed %1: phone %2 appears twice").arg(path, account.phone);
            return std::nullopt;
        }
        seed.m_accounts << account;
    }
    return seed;
}

bool Seed::readSettings(const QString& path, QString* error)
{
    const QJsonValue section = m_document.value(QLatin1String("server"));
    // Absent and null differ: without "server" the defaults stand, while a null "server" is
    // defined but not an object and is refused.
    if (section.isUndefined())
        return true;
    if (!section.isObject()) {
        *error = QStringLiteral("seed %1: \"server\" is not an object").arg(path);
        return false;
    }
    const QJsonObject server = section.toObject();
    const QJsonValue needParams = server.value(QLatin1String("needParams"));
    if (!needParams.isUndefined()) {
        if (!needParams.isString()) {
            *error = QStringLiteral("seed %1: needParams is not a text").arg(path);
            return false;
        }
        m_settings.needParams = needParams.toString();
    }
    const QJsonValue unserved = server.value(QLatin1String("unservedIq"));
    if (!unserved.isUndefined()) {
        // A value that is not a string turns into an empty text, matches neither name and is
        // refused.
        const std::optional<UnservedIq> form = unservedIqFromName(unserved.toString());
        if (!form) {
            *error =
                QStringLiteral("seed %1: unservedIq is not \"platform\" or \"cancel\"").arg(path);
            return false;
        }
        m_settings.unservedIq = *form;
    }
    return true;
}

std::optional<Seed::UnservedIq> Seed::unservedIqFromName(const QString& name)
{
    if (name == QLatin1String("platform"))
        return UnservedIq::PlatformError;
    if (name == QLatin1String("cancel"))
        return UnservedIq::CancelError;
    return std::nullopt;
}

const Seed::Account* Seed::accountForPhone(const QString& phone) const
{
    for (const Account& account : m_accounts) {
        if (account.phone == phone)
            return &account;
    }
    return nullptr;
}

// The pointer leads into m_accounts; addAccount() can reallocate the list, so look the account up
// again afterwards.
Seed::Account* Seed::accountForPhone(const QString& phone)
{
    for (Account& account : m_accounts) {
        if (account.phone == phone)
            return &account;
    }
    return nullptr;
}
