/*
 * Holds the parts shared by HTTP clients: the factory, the address check and a process-wide scale
 * for time limits.
 */
#include "Platform/HttpClient.h"

#include "Platform/NetworkHttpClient.h"

#include <QtCore/QUrl>

#include <atomic>
#include <cmath>

namespace {

std::atomic<double> limitScale{1.0};

} // namespace

QString HttpClient::errorDomain()
{
    return QStringLiteral("HttpClient");
}

std::unique_ptr<HttpClient> HttpClient::create()
{
    return std::make_unique<NetworkHttpClient>();
}

HttpClient::~HttpClient() = default;

bool HttpClient::isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void HttpClient::setTimeLimitScaleForTesting(double scale)
{
    // Zero, negative and NaN scales fall back to 1.0.
    limitScale = scale > 0 ? scale : 1.0;
}

int HttpClient::scaledLimitMs(int ms)
{
    // At least 1 ms remains: 60000 at a scale of 0.001 gives 60, and 10 gives 1, not 0.
    return qMax(1, int(std::lround(ms * limitScale.load())));
}
