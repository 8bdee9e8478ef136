/*
 * Gives the search one replaceable access point to the server requests, the user cache and the
 * session list. The people search and the phone-book relation request deliver their results
 * through the main queue, including when a request could not be sent. The remaining calls pass
 * straight to the object that does the work. Callers reach the instance through shared(), which
 * prefers one set with setShared() over the built-in one.
 */
#include "Search/SearchServices.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "UserInfo/Model/PersonInfoViewModel.h"

namespace {

SearchServices* g_shared = nullptr;

// Queues the failure rather than calling it directly, so a caller's callback does not run while
// its own request call is still on the stack.
void searchFailLater(std::function<void()> fail)
{
    DispatchQueue::main().async(std::move(fail));
}

// An authenticated stream alone is not enough: the account must also be loaded and have a profile
// id.
bool searchSessionReady()
{
    const XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return stream && stream->isAuthenticated() && user && !user->profileId.isEmpty();
}

} // namespace

SearchServices::~SearchServices() = default;

// An empty request string means URLCenter refused the search, with the reason in `refusal`; the
// block then gets false and an empty list. Otherwise the reply is parsed in the request's
// callback, and just the finished list moves to the main queue. A failed request also yields an
// empty list.
void SearchServices::searchUser(const QString& name, int startIndex, SearchUserBlock block)
{
    AppError refusal;
    const QString iq = URLCenter::sharedInstance().searchUser(name, startIndex, &refusal);
    if (iq.isEmpty()) {
        TLOG_WARN(QStringLiteral("search-profile not sent: %1").arg(refusal.errorString));
        searchFailLater([block = std::move(block)] { block(false, {}); });
        return;
    }
    XMPPManager::sharedInstance().sendIQRequestWithData(
        iq, std::any(), [block = std::move(block)](const XmppRequestPtr& request, bool ok) {
            QList<AppUserPtr> users;
            if (ok && request)
                users = AppCenter::sharedInstance().parseSearchUserProfile(request->myIQ);
            DispatchQueue::main().async([block, ok, users] { block(ok, users); });
        });
}

void SearchServices::getPhoneBookRelation(ResultBlock block)
{
    // Before the sign-in there is no one to ask for.
    if (!searchSessionReady()) {
        searchFailLater([block = std::move(block)] { block(false); });
        return;
    }
    XMPPManager::sharedInstance().getPhoneBookRelationAndBlock(
        [block = std::move(block)](const XmppRequestPtr&, bool rows) {
            DispatchQueue::main().async([block, rows] { block(rows); });
        });
}

void SearchServices::getPersonDetailInfo(const QString& accountOrMobile, ResultBlock block)
{
    // Static, so the view model outlives this call and is shared by later ones.
    static PersonInfoViewModel viewModel;
    viewModel.getPersonDetailInfo(accountOrMobile,
                                  [block = std::move(block)](PersonInfoViewModel::Outcome outcome) {
                                      // Any outcome other than Stored reaches the caller as false.
                                      block(outcome == PersonInfoViewModel::Outcome::Stored);
                                  });
}

void SearchServices::modifyUserInfoDic(const QList<AppUserPtr>& users, bool refresh)
{
    NBCacheManager::sharedInstance().modifyUserInfoDic(users, refresh);
}

qint64 SearchServices::temporarySetToTop(const QString& jid)
{
    return NBSessionMgr::defaultMgr().temporarySetToTop(jid);
}

// The override is looked up on each call, so setShared(nullptr) brings back the built-in instance.
// The override is not owned and must stay alive while it is set.
SearchServices& SearchServices::shared()
{
    static SearchServices builtIn;
    return g_shared ? *g_shared : builtIn;
}

void SearchServices::setShared(SearchServices* services)
{
    g_shared = services;
}

// Drops ASCII commas without leaving a space: "ab,c" becomes "abc". The full-width "，" is a
// different character and stays.
QString SearchServices::searchTerm(const QString& text)
{
    QString term = text;
    term.remove(QLatin1Char(','));
    return term;
}
