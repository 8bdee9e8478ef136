#include "Platform/HttpClient.h"

#include "Platform/NetworkHttpClient.h"

#include <QtCore/QUrl>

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
