#pragma once

#include "Platform/XMLElement.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

class PlatformServer;
class StreamConnection;

// SMS codes, registration, the account name of a number, password reset and profile changes of
// group.q. The codes are never sent anywhere: tests read them with the control command
// "sms-code".
class AccountServices : public QObject
{
    Q_OBJECT

public:
    static AccountServices& of(PlatformServer& server);

    bool handleIq(StreamConnection& stream, const XMLElementPtr& iq);
    std::optional<QStringList> command(const QString& verb, const QString& rest);
    void resetSwitches()
    {
        m_resetStatus.clear();
        m_completeStatus.clear();
        m_refuseNext.clear();
        m_confirmLifetimeMs = kConfirmLifetimeMs;
        m_newAccountLoginStatus = 0;
    }

private:
    explicit AccountServices(PlatformServer& server);
    void answer(StreamConnection& stream, const XMLElementPtr& iq, const QString& payload);
    void error(StreamConnection& stream, const XMLElementPtr& iq, const QString& code,
               const QString& text);
    bool codeMatches(const QString& phone, const QString& code) const;
    // The signed-in user's own changes (AccountServices+Change.cpp): the password with the old
    // one, and binding another number confirmed by code on the same stream. False when the
    // request is not one of them.
    bool handleAccountChange(StreamConnection& stream, const XMLElementPtr& iq,
                             const XMLElementPtr& operate, const QStringList& header,
                             const QStringList& values);
    void changePassword(StreamConnection& stream, const XMLElementPtr& iq, const QString& ns,
                        const QHash<QString, QString>& row);
    void bindMobile(StreamConnection& stream, const XMLElementPtr& iq, const QString& ns,
                    const QHash<QString, QString>& row);

    // How long a passed confirm-vc lets its stream reset a password or bind the number.
    static constexpr qint64 kConfirmLifetimeMs = 5 * 60 * 1000;
    bool stillConfirmed(const QString& phone, const StreamConnection& stream) const;

    PlatformServer& m_server;
    QHash<QString, QString> m_codes;
    // Numbers whose code was confirmed: their account's password may be reset once, on the stream
    // that confirmed it and for a few minutes.
    struct Confirmation
    {
        QString streamId;
        qint64 atMs = 0;
    };
    QHash<QString, Confirmation> m_confirmed;
    // When set, the next password reset by code is answered as a result with this status and
    // changes nothing, as the platform answers a reset it turned down.
    QString m_resetStatus;
    // When set, the next profile completion is turned down and changes nothing.
    QString m_completeStatus;
    // The next request of this `ser` (or, without one, `oper`) is answered with the error code.
    QString m_refuseNext;
    QString m_refuseNextCode;
    qint64 m_confirmLifetimeMs = kConfirmLifetimeMs;
    // The login status an account made by registration answers until its profile is completed:
    // 0 asks the client to complete it.
    int m_newAccountLoginStatus = 0;
};
