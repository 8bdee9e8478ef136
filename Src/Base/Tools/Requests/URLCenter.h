#pragma once

#include <QtCore/QString>

// Builds the text of the custom IQ requests. Holds no state: each builder returns one IQ for the
// values it is given.
class URLCenter
{
public:
    static URLCenter& sharedInstance();

    // The server's current time, under a new request id.
    QString getServerCurrentTime() const;
    static QString serverCurrentTime(const QString& requestId, const QString& domain);

private:
    URLCenter() = default;
};
