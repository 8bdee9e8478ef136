#include "Platform/HttpClient.h"

#include "Platform/NetworkHttpClient.h"

QString HttpClient::errorDomain()
{
    return QStringLiteral("HttpClient");
}

std::unique_ptr<HttpClient> HttpClient::create()
{
    return std::make_unique<NetworkHttpClient>();
}

HttpClient::~HttpClient() = default;
