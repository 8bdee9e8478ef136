#include "Search/SearchServices.h"

#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

namespace {

SearchServices* g_shared = nullptr;

void failLater(std::function<void()> fail)
{
    DispatchQueue::main().async(std::move(fail));
}

} // namespace

SearchServices::~SearchServices() = default;

void SearchServices::searchUser(const QString&, int, SearchUserBlock block)
{
    // The profile search request is not available in this build: report it as failed.
    TLOG_WARN(QStringLiteral("search-profile request unavailable"));
    failLater([block = std::move(block)] { block(false, {}); });
}

void SearchServices::getPhoneBookRelation(ResultBlock block)
{
    TLOG_WARN(QStringLiteral("getPhoneBookRelation request unavailable"));
    failLater([block = std::move(block)] { block(false); });
}

void SearchServices::getPersonDetailInfo(const QString&, ResultBlock block)
{
    TLOG_WARN(QStringLiteral("profile request unavailable"));
    failLater([block = std::move(block)] { block(false); });
}

void SearchServices::modifyUserInfoDic(const QList<AppUserPtr>&, bool refresh)
{
    if (refresh)
        DispatchQueue::main().async(
            [] { NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh")); });
}

qint64 SearchServices::temporarySetToTop(const QString& jid)
{
    return NBSessionMgr::defaultMgr().temporarySetToTop(jid);
}

SearchServices& SearchServices::shared()
{
    static SearchServices builtIn;
    return g_shared ? *g_shared : builtIn;
}

void SearchServices::setShared(SearchServices* services)
{
    g_shared = services;
}

QString SearchServices::searchTerm(const QString& text)
{
    QString term = text;
    term.remove(QLatin1Char(','));
    return term;
}
