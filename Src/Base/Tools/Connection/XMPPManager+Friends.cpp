/*
 * Requests the friend list, keeps the phone book in step with the server and sends friend
 * invitations and their answers. A phone-book upload takes two calls: uploadPhoneBook files the
 * anchor and contacts under the request id and sends the text, and phoneBookUploadAnswered later
 * matches the server's answer to that id. Only an accepted answer stores the anchor and closes the
 * change marks. The table of pending uploads is shared by both and belongs to the main queue.
 */
#include "Base/Model/AppError.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Tools/Connection/XMPPManager+Private.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/XMLElement.h"

#include <QtCore/QHash>

namespace {

// A phone-book upload sent and not answered yet: the anchor it would store and the contacts it
// carried, whose change marks its acceptance closes.
struct PhoneBookUpload
{
    // Becomes the user's PhoneBookLastAnchor once the server accepts the upload, not when it is
    // sent.
    QString anchor;
    QList<AppPhoneUserPtr> carried;
};

// By request id. Main queue only.
QHash<QString, PhoneBookUpload>& pendingUploads()
{
    // An entry leaves the table when writing the request fails or when a matching answer arrives,
    // whichever way that answer turns out.
    static QHash<QString, PhoneBookUpload> uploads;
    return uploads;
}

void report(const PullReporter& reporter, const QString& text)
{
    if (reporter)
        reporter(text);
}

// For requests whose outcome no caller waits for. The name is captured by value because the
// handler runs after the call that made it has returned.
XmppRequest::Handler logOnly(const QString& name)
{
    return [name](const XmppRequestPtr& request, bool ok) {
        if (ok)
            TLOG_INFO(QStringLiteral("%1 request success !").arg(name));
        else
            XMPPManager::sharedInstance().showFailedRequestAlert(name, request);
    };
}

} // namespace

// Reports after a failure as well as after parsing, so the first step of the pull can go on to the
// second without a friend list. The success text is sent once parseFriendList has returned, so
// whoever continues from it finds the parsing done.
void XMPPManager::getFriendList(PullReporter reporter)
{
    sendIQRequestWithData(URLCenter::sharedInstance().getFriendList(), std::any(),
                          [this, reporter](const XmppRequestPtr& request, bool ok) {
                              if (!ok) {
                                  showFailedRequestAlert(QStringLiteral("getFriendList"), request);
                                  report(reporter, QStringLiteral("获取好友请求失败！ "));
                                  return;
                              }
                              TLOG_INFO(QStringLiteral("getFriendList request success !"));
                              const XMLElementPtr answer = request->myIQ;
                              DispatchQueue::global().async([answer, reporter] {
                                  AppCenter::parseFriendList(answer);
                                  report(reporter, QStringLiteral("完成获取好友请求！ "));
                              });
                          });
}

// The block runs directly in the request's handler, on whatever thread that is. Its false has two
// sources: the request failed, or parsePhoneBookRelation returned false for an answer that did
// arrive.
void XMPPManager::getPhoneBookRelationAndBlock(
    std::function<void(const XmppRequestPtr&, bool)> block)
{
    sendIQRequestWithData(URLCenter::sharedInstance().getPhoneBookRelation(), std::any(),
                          [this, block](const XmppRequestPtr& request, bool ok) {
                              if (!ok) {
                                  showFailedRequestAlert(QStringLiteral("getPhoneBookRelation"),
                                                         request);
                                  if (block)
                                      block(request, false);
                                  return;
                              }
                              // The answer lists phone numbers: it stays out of the log.
                              TLOG_INFO(QStringLiteral("getPhoneBookRelation request success !"));
                              const bool rows = AppCenter::parsePhoneBookRelation(request->myIQ);
                              if (block)
                                  block(request, rows);
                          });
}

// Only the exact text "partScale" selects the partial contact list; another value, an empty one
// too, sends the full list. The list is read once and used both for the rows and for the pending
// entry, so the marks closed later are those of the contacts actually sent.
void XMPPManager::uploadPhoneBook(const QString& synType, const QString& lastAnchor)
{
    DBserver& store = DBserver::sharedInstance();
    const QList<AppPhoneUserPtr> contacts = synType == QLatin1String("partScale")
                                                ? store.getPartScaleContact()
                                                : store.getFullScaleContact();
    QString rows;
    // Each call gets the text so far and returns the new one. With no contacts rows stays empty,
    // and the request is still sent.
    for (const AppPhoneUserPtr& contact : contacts)
        rows = URLCenter::addPhoneMemberStr(contact, rows);
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString text =
        URLCenter::sharedInstance().uploadPhoneBookByType(synType, lastAnchor, rows, id);
    // Queued ahead of the send, so that an answer handled on the main queue afterwards finds its
    // entry.
    DispatchQueue::main().async([id, lastAnchor, contacts] {
        pendingUploads().insert(id, PhoneBookUpload{lastAnchor, contacts});
    });
    // An IQ of type "result" is written once and never answered by the pool: the server's own
    // answer under the same id closes the upload (phoneBookUploadAnswered).
    sendIQRequestWithData(text, std::any(lastAnchor), [id](const XmppRequestPtr&, bool written) {
        // A successful write says nothing about acceptance, so the entry then stays in place for
        // phoneBookUploadAnswered.
        if (!written) {
            pendingUploads().remove(id);
            TLOG_INFO(QStringLiteral("uploadPhoneBook request faild !"));
        }
    });
}

// Returns true when the stanza was the answer to a pending upload, accepted or refused, and false
// when it belongs to something else. Call it on the main queue, where the table lives.
bool XMPPManager::phoneBookUploadAnswered(const XMLElementPtr& iq)
{
    const QString id = iq ? iq->attribute(QStringLiteral("id")) : QString();
    QHash<QString, PhoneBookUpload>& uploads = pendingUploads();
    const auto found = uploads.constFind(id);
    if (found == uploads.constEnd())
        return false;
    const QString from = iq->attribute(QStringLiteral("from"));
    // A matching id is not enough: a sender that is named must be the contact service, compared
    // without regard to case. With the domain example.org that is contact.example.org. A stanza
    // from elsewhere leaves the entry pending for the real answer, while a missing sender is
    // accepted.
    const QString contact = QStringLiteral("contact.") + AppCenter::sharedInstance().domain();
    if (!from.isEmpty() && from.compare(contact, Qt::CaseInsensitive) != 0)
        return false;
    // Copied before the erase, which invalidates the iterator. As the entry goes before the type
    // is looked at, a second answer under the same id finds nothing and returns false.
    const PhoneBookUpload upload = *found;
    uploads.erase(found);
    if (iq->attribute(QStringLiteral("type")) != QLatin1String("result")) {
        // The changes stay marked and the anchor stays: the next query sends them again.
        const AppError error = AppCenter::parseErrorCode(iq);
        TLOG_INFO(QStringLiteral("uploadPhoneBook request faild ! error code= %1").arg(error.code));
        return true;
    }
    TLOG_INFO(QStringLiteral("uploadPhoneBook request success !"));
    AppCenter& center = AppCenter::sharedInstance();
    if (const AppUserPtr user = center.appUser()) {
        user->PhoneBookLastAnchor = upload.anchor;
        center.addCurrentUser(user);
    }
    // A mark set while the answer was on its way belongs to the next upload.
    DBserver::sharedInstance().cleanAndRestorePhoneBookTable(upload.carried);
    return true;
}

void XMPPManager::syncThePhoneBook()
{
    sendIQRequestWithData(URLCenter::sharedInstance().syncThePhoneBook(), std::any(),
                          logOnly(QStringLiteral("syncThePhoneBook")));
}

// The block goes to the request as it is, so a failure is neither logged nor shown here; that is
// left to the caller. The same holds for the next four methods.
void XMPPManager::inviteNBUser(const QString& jid, XmppRequest::Handler block)
{
    sendIQRequestWithData(URLCenter::sharedInstance().inviteNBUser(jid), std::any(),
                          std::move(block));
}

void XMPPManager::inviteNoneNBUser(const QString& mobile, XmppRequest::Handler block)
{
    sendIQRequestWithData(URLCenter::sharedInstance().inviteNoneNBUser(mobile), std::any(),
                          std::move(block));
}

void XMPPManager::deleteFriend(const QString& jid, XmppRequest::Handler block)
{
    sendIQRequestWithData(URLCenter::sharedInstance().deleteFriend(jid), std::any(),
                          std::move(block));
}

void XMPPManager::acceptFriendInvite(const QString& thread, XmppRequest::Handler block)
{
    sendIQRequestWithData(URLCenter::sharedInstance().acceptFriendInvite(thread), std::any(),
                          std::move(block));
}

void XMPPManager::rejectFriendInvite(const QString& thread, XmppRequest::Handler block)
{
    sendIQRequestWithData(URLCenter::sharedInstance().rejectFriendInvite(thread), std::any(),
                          std::move(block));
}

// Passes no handler, so the caller learns nothing about the outcome; use acceptFriendInvite where
// it matters.
void XMPPManager::acceptInvite(const QString& thread)
{
    acceptFriendInvite(thread, nullptr);
}

void XMPPManager::rejectInvite(const QString& thread)
{
    rejectFriendInvite(thread, nullptr);
}
