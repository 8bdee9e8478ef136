/*
 * Fetches a person's profile by account or mobile number, stores the reply and then fetches the
 * organisations the store still lacks. A reply is judged first, on the global queue, and only a
 * good one is parsed; the list of missing organisations is read from the database after that,
 * because it depends on what the parse stored. Without missing organisations the result is
 * reported at once, otherwise it waits for getOrgInfoDetail. The static queries at the end pass
 * their question on to AppCenter.
 */
#include "UserInfo/Model/PersonInfoViewModel.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/XMLElement.h"

namespace {

void reportOnMain(const PersonInfoViewModel::DetailBlock& block, PersonInfoViewModel::Outcome o)
{
    if (block)
        DispatchQueue::main().async([block, o] { block(o); });
}

// What the reply says before anything of it is stored.
PersonInfoViewModel::Outcome verdict(const XmppRequestPtr& request)
{
    // A null request gives a null payload and so ends as Failed instead of being dereferenced.
    const XMLElementPtr operate = request ? ReplyReaders::payload(request->myIQ) : nullptr;
    if (!operate || operate->attribute(QStringLiteral("status")) != QLatin1String("200"))
        return PersonInfoViewModel::Outcome::Failed;
    // A reply can succeed as a whole and still say that the person is unknown: the outer status is
    // "200" while the first child carries "404". A "200" without children counts as Stored.
    const QList<XMLElementPtr> items = operate->children();
    if (!items.isEmpty() &&
        items.first()->attribute(QStringLiteral("status")) == QLatin1String("404"))
        return PersonInfoViewModel::Outcome::NotFound;
    return PersonInfoViewModel::Outcome::Stored;
}

} // namespace

// `block` gets one report on whichever path is taken: no request text, a failed reply, a bad
// verdict, nothing missing, or the end of the organisation fetch. A new early return must report
// too.
void PersonInfoViewModel::getPersonDetailInfo(const QString& text, DetailBlock block)
{
    AppCenter& center = AppCenter::sharedInstance();
    const bool byMobile = VerifyUtitle::validateMobile(text);
    QString eTag;
    QString iq;
    if (byMobile) {
        iq = URLCenter::sharedInstance().getMemberProfileByPhone(text, center.getRequestID());
    } else {
        // The tag of the cached profile goes along with an account lookup. The cache is searched
        // by account, so a lookup by mobile number goes out with an empty tag.
        if (const AppUserPtr cached = NBCacheManager::sharedInstance().userInfoDic().value(text))
            eTag = cached->eTag;
        iq = URLCenter::sharedInstance().getMemberProfileByAccount(text, eTag,
                                                                   center.getRequestID());
    }
    if (iq.isEmpty()) {
        reportOnMain(block, Outcome::Failed);
        return;
    }
    XMPPManager::sharedInstance().sendIQRequestWithData(
        iq, eTag, [text, byMobile, block](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                reportOnMain(block, Outcome::Failed);
                return;
            }
            TLOG_INFO(QStringLiteral("person detail info request success !"));
            // Parsing and database reads are moved to the global queue, so they do not hold up the
            // thread that delivered the reply.
            DispatchQueue::global().async([text, byMobile, block, request] {
                // Must come before parsePersonOMDInfo, so that a failed or "404" reply changes
                // nothing in the store.
                const Outcome outcome = verdict(request);
                if (outcome != Outcome::Stored) {
                    reportOnMain(block, outcome);
                    return;
                }
                // The return value only decides whether the friend list is told to refresh; false
                // is not treated as a failure, and the steps below run either way.
                if (AppCenter::sharedInstance().parsePersonOMDInfo(request))
                    NotificationCenter::defaultCenter().post(QStringLiteral("updateFriendList"));
                QString account = text;
                // A mobile number is not an account, so the account is looked up by phone, which
                // can find a new person only after the parse above. If no row matches, the account
                // stays empty and no organisations are asked for.
                if (byMobile) {
                    const AppUserPtr stored =
                        DBserver::sharedInstance().loadUserInfoWithAccountPhone(text);
                    account = stored ? stored->account : QString();
                }
                const QStringList missing =
                    account.isEmpty() ? QStringList()
                                      : DBserver::sharedInstance().newOrgNeedDownloadInfo(account);
                if (missing.isEmpty()) {
                    reportOnMain(block, Outcome::Stored);
                    return;
                }
                TLOG_INFO(
                    QStringLiteral("person detail: %1 organisations to fetch").arg(missing.size()));
                // A temporary object is enough: getOrgInfoDetail captures no `this`, so nothing
                // refers to it when the reply arrives. Its report already runs on the main thread,
                // so the block is called directly.
                PersonInfoViewModel().getOrgInfoDetail(missing, [block](bool stored) {
                    if (block)
                        block(stored ? Outcome::Stored : Outcome::Failed);
                });
            });
        });
}

// Reports true once the reply has been parsed, so the block can read the organisations from then
// on. Without a signed-in user the request is built with an empty account.
void PersonInfoViewModel::getOrgInfoDetail(const QStringList& orgIds,
                                           std::function<void(bool)> block)
{
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr me = center.appUser();
    const QString iq = URLCenter::sharedInstance().getOrgInfoDetail(
        orgIds, me ? me->account : QString(), center.getRequestID());
    // Captured by value in both lambdas below, so it outlives this call.
    const auto report = [block](bool ok) {
        if (block)
            DispatchQueue::main().async([block, ok] { block(ok); });
    };
    XMPPManager::sharedInstance().sendIQRequestWithData(
        iq, std::any(), [report](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                report(false);
                return;
            }
            DispatchQueue::global().async([report, request] {
                AppCenter::sharedInstance().parseOrgsInfoDetail(request->myIQ);
                report(true);
            });
        });
}

qint64 PersonInfoViewModel::getUserTypeWithAccount(const QString& account)
{
    const qint64 type = AppCenter::sharedInstance().getUserTypeWithAccount(account);
    // Type 4 is folded into 3, leaving callers one value for everybody else; other types pass
    // through unchanged.
    return type == 4 ? 3 : type;
}

bool PersonInfoViewModel::isFriendWithAccount(const QString& account)
{
    return AppCenter::sharedInstance().isFriendWithAccount(account);
}

bool PersonInfoViewModel::hasCommonOrgWithAccount(const QString& account)
{
    return AppCenter::sharedInstance().hasCommonOrgWithAccount(account);
}
