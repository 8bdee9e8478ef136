#pragma once

#include "Platform/XMLElement.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

class PlatformServer;
class StreamConnection;

// The custom IQ services: the server time, answers that tests set per service (table payloads with
// their statuses, the platform's error form, silence, a wrong sender), and the server's pushes
// sent on command.
class IqServices
{
public:
    static IqServices& instance();

    // Answers a get or set IQ this part serves; false leaves it to the stream's own answer.
    bool handleIq(PlatformServer& server, StreamConnection& stream, const XMLElementPtr& iq);
    // The reply lines of a control command this part knows, else nullopt.
    std::optional<QStringList> command(PlatformServer& server, const QString& verb,
                                       const QString& rest);

    // Whether a test set the answer of this service (it then wins over the built-in one).
    bool hasCanned(const QString& to, const QString& xmlns) const
    {
        return m_canned.contains(key(to, xmlns));
    }
    // How many milliseconds the answer to this get or set IQ is held back (0: not at all).
    int delayFor(const XMLElementPtr& iq) const;
    // "yyyyMMddHHmmssSSS" of the local clock moved by the offset.
    QString serverTimeText() const;

private:
    IqServices() = default;

    enum class Kind { Result, Error, Silent };
    struct Canned
    {
        Kind kind = Kind::Result;
        QString payload; // result: the payload's XML; error: the error element's XML
        std::optional<QString> from;
    };
    static QString key(const QString& to, const QString& xmlns) { return to + u'|' + xmlns; }
    QStringList push(PlatformServer& server, const QString& rest);

    qint64 m_clockOffsetMs = 0;
    QHash<QString, Canned> m_canned;
    // By address, namespace and the payload's `oper` or `action` ("-" for any).
    QHash<QString, int> m_delays;
    int m_nextPush = 1;
};
