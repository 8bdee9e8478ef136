#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

// A failure handed to a completion: a domain, a numeric code, a readable description and details.
// A default-constructed Error means "no error".
struct Error {
    QString domain;
    qint64 code = 0;
    QString description;
    QVariantMap userInfo;

    Error() = default;
    Error(QString errorDomain, qint64 errorCode, QString text = QString(), QVariantMap info = {})
        : domain(std::move(errorDomain)), code(errorCode), description(std::move(text)),
          userInfo(std::move(info))
    {
    }

    bool isNull() const { return domain.isEmpty() && code == 0; }
    explicit operator bool() const { return !isNull(); }
};
