/*
 * Runs peer-to-peer file transfers over an XMPP session: it sorts incoming IQs into offers,
 * cancels, switches, stream hosts and refusals, then starts, tracks or ends the transfer
 * concerned. Stanzas come in through OnlineModule and transfer reports through OnlineDelegate,
 * both on the main queue, and both call the shared manager. Transfers are stored by sid in
 * m_inTransfers and m_outTransfers, their callbacks by transfer address in m_inHandlers and
 * m_outHandlers. m_offerIqs keeps the offer behind an incoming sid and so decides which peer may
 * act on it. setOnlineStream has to come first, as transfers are activated on the stream it sets.
 */
#include "Base/Tools/NRFileManager/NRFileManager.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBFileNumber.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPModule.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/NRFileManagerDelegate.h"
#include "Base/Tools/NRFileManager/NRFileStateCache.h"
#include "Base/Tools/NRFileManager/NRFileStatus.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNamespaces.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksIncomingFileTransfer.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksOutgoingFileTransfer.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/XMLElement.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace NS = XMPPFileNamespaces;

namespace {

// Sent as the description of outgoing offers. It must differ from "cancelsend" and "switchsend",
// which fileDescTypeIQ takes as signals.
const QString OfferDescription = QStringLiteral("Baal's Soulstone, obviously.");

// The fraction of a byte is cut off before formatting: 1536.9 is passed on as 1536.
QString speedText(double bytesPerSecond)
{
    return QStringLiteral("%1/S").arg(AppCenter::getFileSizeByte(qint64(bytesPerSecond)));
}

// Cuts at the first slash, since a resource may itself hold slashes: "a@b/c/d" gives "a@b". A JID
// without a slash comes back unchanged.
QString bareOf(const QString& jid)
{
    const qsizetype slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? jid : jid.left(slash);
}

// Full JIDs are compared, resource included, so a second device of the same account does not
// match. Two empty JIDs count as different, which keeps a stanza without a sender from matching an
// offer without one.
bool sameJid(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first child of the first child (the `file` of an offer's `si`).
XMLElementPtr offerFile(const XMLElementPtr& iq)
{
    return XMPPFileNegotiation::childAt(XMPPFileNegotiation::childAt(iq, 0), 0);
}

// 0 cancel, 1 switch, 2 new file, 3 other.
int fileDescTypeIQ(const XMLElementPtr& iq)
{
    // Elements are found by position, not by name. sendCancelOrSwitch therefore adds file before
    // feature and gives file a single desc child, so that this walk ends at the signal text.
    const XMLElementPtr si = XMPPFileNegotiation::childAt(iq, 0);
    if (!si || si->children().isEmpty())
        return 3;
    const XMLElementPtr desc = XMPPFileNegotiation::childAt(si->children().first(), 0);
    // An offer without a description is still a new file; 3 is kept for an IQ whose si is missing
    // or empty.
    if (!desc)
        return 2;
    const QString text = desc->stringValue();
    if (text == QLatin1String("cancelsend"))
        return 0;
    if (text == QLatin1String("switchsend"))
        return 1;
    return 2;
}

// In a cancel or switch the sid concerned travels in the name of file, because the id of si is a
// fresh request id there. Without a file element the result is an empty sid.
QString getSidByChangeFileInfo(const XMLElementPtr& iq)
{
    const XMLElementPtr file = offerFile(iq);
    return file ? file->attribute(QStringLiteral("name")) : QString();
}

// Builds the chat message for an offer and keeps the IQ id and sid in it for later lookups. Null
// comes back when si or file is missing, or when the created message is not an NBChatFileMsg.
NRFileManager::FileMsgPtr parseFileInfo(const XMLElementPtr& iq)
{
    const XMLElementPtr si = iq->elementForName(QStringLiteral("si"));
    const XMLElementPtr file = si ? si->elementForName(QStringLiteral("file")) : nullptr;
    if (!file)
        return nullptr;
    auto message = std::dynamic_pointer_cast<NBChatFileMsg>(
        AppMessage::getFileMsgWithfromUser(iq->attribute(QStringLiteral("from"))));
    if (!message)
        return nullptr;
    message->fileIQId = iq->attribute(QStringLiteral("id"));
    message->fileSid = si->attribute(QStringLiteral("id"));
    // toLongLong gives 0 for text that is no number; handleOffer calls offerSize first, so such an
    // offer does not get this far.
    message->fileSize = file->attribute(QStringLiteral("size")).toLongLong();
    message->fileName = file->attribute(QStringLiteral("name"));
    return message;
}

} // namespace

// Hears the session stream for the manager, on the main queue.
class NRFileManager::OnlineModule : public XMPPModule
{
public:
    OnlineModule() : XMPPModule(&DispatchQueue::main()) {}
    bool xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr& iq) override
    {
        return NRFileManager::shareInstance().xmppStreamDidReceiveIQ(iq);
    }
};

// The manager as the delegate of every online transfer, on the main queue.
class NRFileManager::OnlineDelegate : public XMPPSocksOutgoingFileTransferDelegate,
                                      public XMPPSocksIncomingFileTransferDelegate
{
public:
    void xmppSocksOutgoingFileTransferReadProgress(const XMPPSocksOutgoingFileTransferPtr& t,
                                                   double progress, double speed) override
    {
        NRFileManager::shareInstance().sendProgress(t, progress, speed);
    }
    void xmppSocksOutgoingFileTransferDidFail(const XMPPSocksOutgoingFileTransferPtr& t,
                                              const Error& error) override
    {
        NRFileManager::shareInstance().sendFailed(t, error);
    }
    void xmppSocksOutgoingFileTransferDidSucceed(const XMPPSocksOutgoingFileTransferPtr& t) override
    {
        NRFileManager::shareInstance().sendSucceeded(t);
    }
    void XMPPSocksIncomingFileTransferDidFail(const XMPPSocksIncomingFileTransferPtr& t,
                                              const Error& error) override
    {
        NRFileManager::shareInstance().receiveFailed(t, error);
    }
    void XMPPSocksIncomingFileTransferDidReceiveSIOffer(const XMPPSocksIncomingFileTransferPtr& t,
                                                        const XMLElementPtr& offer) override
    {
        NRFileManager& manager = NRFileManager::shareInstance();
        // Copied out of the table, so the callback may remove its own entry while it runs. A
        // transfer without an entry yields empty handlers, and the offer is passed to nobody.
        const InHandlers handlers = manager.m_inHandlers.value(t.get());
        if (handlers.accept)
            handlers.accept(t, offer);
    }
    void XMPPSocksIncomingFileTransferDidSucceed(const XMPPSocksIncomingFileTransferPtr& t,
                                                 const QString& path, const QString& name) override
    {
        NRFileManager::shareInstance().receiveSucceeded(t, path, name);
    }
    void XMPPSocksIncomingFileTransferReadProgress(const XMPPSocksIncomingFileTransferPtr& t,
                                                   double progress, double speed) override
    {
        NRFileManager::shareInstance().receiveProgress(t, progress, speed);
    }
};

// Moves the manager to another stream, or to none when stream is null. The module and the delegate
// are created once and kept, and transfers already in the tables are left as they are.
void NRFileManager::setOnlineStream(XMPPStream* stream)
{
    if (!m_onlineModule)
        m_onlineModule = new OnlineModule;
    if (!m_onlineDelegate)
        m_onlineDelegate = new OnlineDelegate;
    // The module leaves the old stream before it joins the new one, so it does not hear two
    // sessions.
    m_onlineModule->deactivate();
    m_onlineStream = stream;
    if (stream)
        m_onlineModule->activate(stream);
}

QString NRFileManager::myJID() const
{
    return m_onlineStream ? m_onlineStream->myJID() : QString();
}

bool NRFileManager::isSIOfferIQ(const XMLPtr& iq)
{
    return XMPPFileNegotiation::isSIOfferIQ(iq);
}

// A bytestreams query without a mode counts as TCP, the protocol's default. "TCP" in capitals
// passes as well, "udp" does not.
bool NRFileManager::isTURNRequest(const XMLPtr& iq)
{
    const XMLElementPtr query =
        iq ? iq->elementForName(QStringLiteral("query"), NS::bytestreams()) : nullptr;
    if (!query)
        return false;
    const QString mode = query->attribute(QStringLiteral("mode"));
    return !query->hasAttribute(QStringLiteral("mode")) ||
           mode.compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0;
}

// Both marks are needed: an error of type cancel, and forbidden inside it in the stanza error
// namespace. A cancel error with another condition, such as item-not-found, does not count.
bool NRFileManager::isRejectSocket(const XMLPtr& iq)
{
    const XMLElementPtr error = iq ? iq->elementForName(QStringLiteral("error")) : nullptr;
    return error && error->attribute(QStringLiteral("type")) == QLatin1String("cancel") &&
           error->elementForName(QStringLiteral("forbidden"), NS::stanzas());
}

// The table holds plain tasks, so the cast gives null both for an unknown sid and for a task of
// another kind.
NRFileManager::InTransferPtr NRFileManager::inTransfer(const QString& sid) const
{
    return std::dynamic_pointer_cast<XMPPSocksIncomingFileTransfer>(m_inTransfers.value(sid));
}

NRFileManager::OutTransferPtr NRFileManager::outTransfer(const QString& sid) const
{
    return std::dynamic_pointer_cast<XMPPSocksOutgoingFileTransfer>(m_outTransfers.value(sid));
}

// The stored offer names the owner of a sid. With no offer under it the answer is false, so
// switches and stream hosts for an unknown sid are dropped.
bool NRFileManager::isFromOfferSender(const QString& sid, const QString& from) const
{
    const XMLElementPtr offer = m_offerIqs.value(sid);
    return offer && sameJid(offer->attribute(QStringLiteral("from")), from);
}

// Tries SI requests first, then stream host lists, then refusals. The first two return true even
// when the stanza is ignored, so once recognised it counts as handled.
bool NRFileManager::xmppStreamDidReceiveIQ(const XMLPtr& iq)
{
    if (!iq)
        return false;
    const QString type = iq->attribute(QStringLiteral("type"));
    if (type == QLatin1String("set") && XMPPFileNegotiation::isSIOfferIQ(iq)) {
        switch (fileDescTypeIQ(iq)) {
        case 0:
            handleCancel(iq);
            break;
        case 1:
            handleSwitch(iq);
            break;
        case 2:
            handleOffer(iq);
            break;
        default:
            TLOG_INFO(QStringLiteral("FileDEscOther:%1").arg(iq->compactXMLString()));
            break;
        }
        return true;
    }
    if (type == QLatin1String("set") && XMPPFileNegotiation::isStreamhostsListIQ(iq)) {
        const XMLElementPtr query = XMPPFileNegotiation::childAt(iq, 0);
        const QString sid = query->attribute(QStringLiteral("sid"));
        const QString from = iq->attribute(QStringLiteral("from"));
        // Stream hosts are addresses to connect to, so they are taken up only for a known transfer
        // and only from the peer who offered it.
        const InTransferPtr transfer = inTransfer(sid);
        if (transfer && isFromOfferSender(sid, from))
            transfer->attemptStreamhostsConnection(iq);
        else
            TLOG_INFO(QStringLiteral("stream hosts for %1 from %2 ignored").arg(sid, from));
        return true;
    }
    if (type == QLatin1String("error") && isRejectSocket(iq)) {
        const QString id = iq->attribute(QStringLiteral("id"));
        const QString peer = bareOf(iq->attribute(QStringLiteral("from")));
        // The refusal of a send noted by addFileSwitchArray uses up its entry and goes no further,
        // so the delegate is not told of a cancel.
        if (m_fileSwitchArray.removeAll(id) > 0)
            return true;
        bool ok = false;
        // For other refusals the IQ id has to be the message id in decimal: "1024" is looked up in
        // the chat with the bare peer JID, while "a1024" returns false.
        const qint64 msgId = id.toLongLong(&ok);
        if (!ok)
            return false;
        const auto message = std::dynamic_pointer_cast<NBChatFileMsg>(
            DBserver::sharedInstance().fetchMessageWithUser(peer, msgId));
        if (message && m_delegate)
            m_delegate->nrRecipentCancelSendFile(message);
        // A message that was found counts as handled even when no delegate is set.
        return message != nullptr;
    }
    return false;
}

// Withdraws an offer made earlier: ends the transfer, takes the message out of the lists and tells
// the delegate. A sid without a transfer is ignored.
void NRFileManager::handleCancel(const XMLPtr& iq)
{
    const QString sid = getSidByChangeFileInfo(iq);
    const QString from = iq->attribute(QStringLiteral("from"));
    const InTransferPtr transfer = inTransfer(sid);
    if (!transfer)
        return;
    // Only the peer who made the offer may withdraw it.
    if (!isFromOfferSender(sid, from)) {
        TLOG_INFO(QStringLiteral("cancel of %1 from %2 ignored").arg(sid, from));
        return;
    }
    transfer->rejectItemNotFoundSid(sid);
    transfer->cleanUp();
    // The lookup has to come before removeAll, since fileMsgBySid searches m_singleIn.
    // removeFileMsg then clears the transfer, its handlers and the offer through the message's
    // sid.
    if (const FileMsgPtr message = fileMsgBySid(sid)) {
        m_singleIn.removeAll(message);
        removeFileMsg(message);
        if (m_delegate)
            m_delegate->nrReceiveCancelSendFile(message);
    }
}

// Unlike a cancel, this goes on when there is no transfer, as the stored offer is enough to check
// the sender, and it deletes the message from the database too.
void NRFileManager::handleSwitch(const XMLPtr& iq)
{
    const QString sid = getSidByChangeFileInfo(iq);
    const QString from = iq->attribute(QStringLiteral("from"));
    if (!isFromOfferSender(sid, from)) {
        TLOG_INFO(QStringLiteral("switch of %1 from %2 ignored").arg(sid, from));
        return;
    }
    if (const InTransferPtr transfer = inTransfer(sid)) {
        transfer->rejectItemNotFoundSid(sid);
        transfer->cleanUp();
        m_inHandlers.remove(transfer.get());
    }
    m_inTransfers.remove(sid);
    const FileMsgPtr message = fileMsgBySid(sid);
    if (message) {
        m_singleIn.removeAll(message);
        cancelInSingleOnLineMsg(message);
        DBserver::sharedInstance().deleteMessage(message);
    }
    // The delegate is told even when m_singleIn held no message for the sid; message is null then.
    if (m_delegate)
        m_delegate->nrReceiveSwitchSendFile(message);
}

// Takes in a new file offer. Owner and size are checked before anything is stored, so an offer
// that fails them changes none of the lists. After that the transfer is set up, the message is
// built and listed, and the unread count, the session and the windows are updated.
void NRFileManager::handleOffer(const XMLPtr& iq)
{
    TLOG_INFO(QStringLiteral("FileDescFileCome:%1").arg(iq->compactXMLString()));
    const XMLElementPtr si = XMPPFileNegotiation::childAt(iq, 0);
    const QString sid = si->attribute(QStringLiteral("id"));
    const QString from = iq->attribute(QStringLiteral("from"));
    // Without a sid the transfer could not be found again, and without a sender its owner could
    // not be checked.
    if (sid.isEmpty() || bareOf(from).isEmpty())
        return;
    if (const XMLElementPtr earlier = m_offerIqs.value(sid)) {
        // A sid belongs to the peer who offered it first.
        if (!sameJid(earlier->attribute(QStringLiteral("from")), from)) {
            TLOG_INFO(QStringLiteral("offer %1 from %2 reuses another peer's sid").arg(sid, from));
            return;
        }
    }
    // Sizes that do not parse or are above the online limit are refused before anything else.
    if (!XMPPSocksIncomingFileTransfer::offerSize(iq, nullptr)) {
        TLOG_WARN(QStringLiteral("offer %1 from %2 refused: size").arg(sid, from));
        // This transfer serves just to send the refusal. It gets no delegate and no table entry,
        // so nothing is reported to the windows.
        const InTransferPtr refusing = XMPPSocksIncomingFileTransfer::create();
        refusing->activate(m_onlineStream);
        refusing->rejectOffer(iq);
        return;
    }
    // The same peer offering the sid again: its older offer leaves the lists with its transfer.
    if (m_offerIqs.contains(sid)) {
        // This has to happen before the new offer is stored: removeFileMsg works by sid and would
        // otherwise take the new transfer and offer away.
        if (const FileMsgPtr older = fileMsgBySid(sid)) {
            m_singleIn.removeAll(older);
            removeFileMsg(older);
            if (m_delegate)
                m_delegate->nrReceiveCancelSendFile(older);
        }
    }
    // The transfer may be set up before its message is listed, because the callbacks look the
    // message up by sid when they run.
    setInComingFileManager(iq);
    const FileMsgPtr message = parseFileInfo(iq);
    if (!message)
        return;
    XMPPFileNegotiation::sharedInstance().setStream(m_onlineStream, {});
    m_singleIn.append(message);
    if (NBFileNumberPtr number = NBFileNumber::getFileNumberWithMsg(message)) {
        // The count goes up in memory for each offer, but is written to the database only when the
        // sender is not the current chat user.
        number->unReadNum += 1;
        if (message->fromUser != XMPPManager::sharedInstance().nowChatUserJID)
            DBserver::sharedInstance().insertFileNumber(number);
    }
    NBSessionMgr::defaultMgr().onReviceveP2PMsg(message);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(QStringLiteral("refreshChatCellUnRead"),
                QVariant::fromValue<AppMessagePtr>(message));
    center.post(QStringLiteral("tableRefresh"));
    center.post(QStringLiteral("refreshBadge"));
    if (m_delegate)
        m_delegate->nrNewFileIncoming(message);
}

// Creates the transfer for an offer and stores both under the sid. The four callbacks capture
// nothing and look up the manager and message afresh at each call, so a report that comes after
// the message was removed does nothing.
void NRFileManager::setInComingFileManager(const XMLPtr& iq)
{
    const XMLElementPtr si = XMPPFileNegotiation::childAt(iq, 0);
    const QString sid = si ? si->attribute(QStringLiteral("id")) : QString();
    // The same peer offering the same sid again: the older transfer goes first.
    if (const InTransferPtr older = inTransfer(sid)) {
        older->cleanUp();
        m_inHandlers.remove(older.get());
    }
    const InTransferPtr transfer = fileSocks5InComingTag(
        AppCenter::sharedInstance().getMsgID(),
        [](const InTransferPtr& t, const XMLPtr&) {
            NRFileManager& manager = NRFileManager::shareInstance();
            if (manager.getMsgBySid(t->sid()) && manager.m_delegate)
                manager.m_delegate->nrRefreshFileTableView();
        },
        [](const InTransferPtr& t, double progress, double speed) {
            NRFileManager& manager = NRFileManager::shareInstance();
            const FileMsgPtr message = manager.getMsgBySid(t->sid());
            if (!message)
                return;
            const QString text = speedText(speed);
            if (manager.m_delegate)
                manager.m_delegate->nrInComingFileProgress(progress, text, message);
            NRFileStateCache::shareInstance().addOrUpdateFileMsg(message, float(progress), text);
        },
        [](const QString&, const InTransferPtr& t) {
            NRFileManager& manager = NRFileManager::shareInstance();
            const QString sid = t->sid();
            const FileMsgPtr message = manager.getMsgBySid(sid);
            if (!message)
                return;
            // The message is held in a local by now, so it can leave m_singleIn before its status
            // changes and the delegate hears of it.
            manager.m_singleIn.removeAll(message);
            message->setFileStatus(NRFileStatus::OnlineFinished);
            if (manager.m_delegate) {
                message->msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
                manager.m_delegate->nrInComingFileSuccess(message);
            }
            NRFileStateCache::shareInstance().removeFileMsg(message);
            // With the offer gone the sid has no owner, and another peer may offer it again.
            manager.m_offerIqs.remove(sid);
            manager.m_inTransfers.remove(sid);
        },
        [](const InTransferPtr& t, const Error&) {
            NRFileManager& manager = NRFileManager::shareInstance();
            const QString sid = t->sid();
            const FileMsgPtr message = manager.getMsgBySid(sid);
            if (!message)
                return;
            manager.m_singleIn.removeAll(message);
            NRFileStateCache::shareInstance().removeFileMsg(message);
            manager.m_offerIqs.remove(sid);
            manager.m_inTransfers.remove(sid);
            // stored stays empty when the database has no copy of the message. It goes to
            // failedReceiveState along with the status in memory, as the two may differ.
            std::optional<int> stored;
            if (const auto copy = std::dynamic_pointer_cast<NBChatFileMsg>(
                    DBserver::sharedInstance().fetchMessageWithUser(message->fromUser,
                                                                    message->msgId.load())))
                stored = copy->fileStatus();
            message->setFileStatus(NRFileStatus::failedReceiveState(stored, message->fileStatus()));
            if (manager.m_delegate) {
                message->msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
                manager.m_delegate->nrInComingFileFailure(message);
            }
        });
    // The callbacks read the sid back from the transfer, so it has to be set for them to find
    // their message.
    transfer->setSid(sid);
    if (m_offerIqs.contains(sid))
        transfer->setFileElement(m_offerIqs.value(sid));
    // Replaces an earlier offer under the sid; from here on isFromOfferSender judges by the sender
    // of this one.
    m_offerIqs.insert(sid, iq);
    m_inTransfers.insert(sid, transfer);
}

// Makes an incoming transfer that reports to the manager and files its callbacks. The caller still
// has to set the sid and put the transfer into m_inTransfers, because m_inHandlers is keyed by a
// raw pointer and keeps nothing alive.
NRFileManager::InTransferPtr NRFileManager::fileSocks5InComingTag(qint64 tag, InAccept accept,
                                                                  InProgress progress,
                                                                  InSuccess success,
                                                                  InFailure failure)
{
    if (!m_onlineDelegate)
        m_onlineDelegate = new OnlineDelegate;
    const InTransferPtr transfer = XMPPSocksIncomingFileTransfer::create();
    transfer->addDelegate(m_onlineDelegate, &DispatchQueue::main());
    transfer->activate(m_onlineStream);
    transfer->setTag(tag);
    if (!m_receiveFolder.isEmpty())
        transfer->setReceiveFolder(m_receiveFolder);
    // A later transfer may be given the same address, so an entry has to be removed when its
    // transfer goes.
    m_inHandlers.insert(transfer.get(), InHandlers{std::move(accept), std::move(progress),
                                                   std::move(success), std::move(failure)});
    return transfer;
}

// Progress leaves the handlers in the table, as more reports follow; the success and failure
// reports take them out.
void NRFileManager::receiveProgress(const InTransferPtr& transfer, double progress, double speed)
{
    const InHandlers handlers = m_inHandlers.value(transfer.get());
    if (handlers.progress)
        handlers.progress(transfer, progress, speed);
}

// Moves the finished file from path to its final place and then runs a callback. A file that
// arrived whole but cannot be moved ends in the failure callback.
void NRFileManager::receiveSucceeded(const InTransferPtr& transfer, const QString& path,
                                     const QString& name)
{
    // Taking the entry out lets a transfer report its end once; a second report finds empty
    // handlers.
    const InHandlers handlers = m_inHandlers.take(transfer.get());
    // The peer's name becomes one safe component of the download folder, never an existing file.
    QString fullPath;
    bool moved = false;
    // A path is asked for anew on each try, because another file can take the name between the
    // choice and the rename. QFile::rename does not overwrite: it returns false when the target
    // exists. Together with the next loop there are ten tries at most.
    for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
        fullPath = AppCenter::sharedInstance().getFullPathWithName(name);
        moved = QFile::rename(path, fullPath);
    }
    // The whole file is never thrown away for want of a place: it stays where it arrived, under
    // its own name.
    for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
        fullPath = AppCenter::freePathWithName(QFileInfo(path).absolutePath(), name);
        moved = QFile::rename(path, fullPath);
    }
    TLOG_INFO(QStringLiteral("fullPath:%1").arg(moved ? fullPath : path));
    if (!moved) {
        TLOG_WARN(QStringLiteral("received file kept at ") + path);
        if (handlers.failure)
            handlers.failure(transfer, Error(XMPPSocksIncomingFileTransfer::ErrorDomain, -1,
                                             QStringLiteral("Unable to write the received file.")));
        return;
    }
    // Set before the success callback, so the delegate already finds the local path in the
    // message.
    if (const FileMsgPtr message = getMsgBySid(transfer->sid()))
        message->localFileName = fullPath;
    // The name passed on is that of the file on disk, which can differ from the one the peer gave.
    if (handlers.success)
        handlers.success(QFileInfo(fullPath).fileName(), transfer);
}

void NRFileManager::receiveFailed(const InTransferPtr& transfer, const Error& error)
{
    const InHandlers handlers = m_inHandlers.take(transfer.get());
    if (handlers.failure)
        handlers.failure(transfer, error);
}

// Offers a local file to jid and registers the transfer under sid. sendFile comes before the
// tables change, so a send that cannot start leaves an older transfer with the same sid in place.
void NRFileManager::fileSocks5OutgoingWithPath(const QString& path, const QString& fileName,
                                               const QString& jid, const QString& msgID,
                                               const QString& sid, OnlineProgress progress,
                                               OnlineSuccess success, OnlineFailure failure)
{
    if (!m_onlineDelegate)
        m_onlineDelegate = new OnlineDelegate;
    const OutTransferPtr transfer = XMPPSocksOutgoingFileTransfer::create(nullptr, sid);
    transfer->setDisableIBB(false);
    transfer->setDisableSOCKS5(false);
    transfer->addDelegate(m_onlineDelegate, &DispatchQueue::main());
    transfer->activate(m_onlineStream);
    transfer->setSid(sid);
    transfer->setMsgId(msgID);
    // The state cache is keyed by this number, so msgID has to be decimal; toLongLong turns other
    // text into 0.
    const qint64 messageId = msgID.toLongLong();
    OutHandlers handlers;
    // The caller's callback takes speed before progress, the reverse of the delegate's order. The
    // cache is updated even without a callback.
    handlers.progress = [progress, messageId](const OutTransferPtr& t, const QString& speed,
                                              double value) {
        if (progress)
            progress(t, speed, value);
        NRFileStateCache::shareInstance().addOrUpdateFileMsgWithId(messageId, float(value), speed);
    };
    // The ids are captured by value, since they are needed after this method has returned. The
    // caller is told first, then the cache entry and the transfer go.
    handlers.success = [success, messageId, sid](const OutTransferPtr& t) {
        if (success)
            success(t);
        NRFileStateCache::shareInstance().removeFileMsgWithID(messageId);
        NRFileManager::shareInstance().m_outTransfers.remove(sid);
    };
    handlers.failure = [failure, messageId, sid](const OutTransferPtr& t, const Error& error) {
        if (failure)
            failure(t, error);
        NRFileStateCache::shareInstance().removeFileMsgWithID(messageId);
        NRFileManager::shareInstance().m_outTransfers.remove(sid);
    };
    Error error;
    if (!transfer->sendFile(path, fileName, jid, OfferDescription, &error)) {
        // The caller hears of it, and nothing waits in the table for a send that never began.
        TLOG_WARN(QStringLiteral("You messed something up: %1").arg(error.description));
        if (failure)
            failure(transfer, error);
        return;
    }
    m_outHandlers.insert(transfer.get(), std::move(handlers));
    // The older transfer loses its handlers without a call to them. They remove by sid, so a late
    // report from it would otherwise take the new transfer out of the table.
    if (const OutTransferPtr older = outTransfer(sid)) {
        older->cleanUp();
        m_outHandlers.remove(older.get());
    }
    m_outTransfers.insert(sid, transfer);
}

void NRFileManager::sendProgress(const OutTransferPtr& transfer, double progress, double speed)
{
    const OutHandlers handlers = m_outHandlers.value(transfer.get());
    if (handlers.progress)
        handlers.progress(transfer, speedText(speed), progress);
}

void NRFileManager::sendSucceeded(const OutTransferPtr& transfer)
{
    const OutHandlers handlers = m_outHandlers.take(transfer.get());
    TLOG_INFO(QStringLiteral("File transfer successful."));
    if (handlers.success)
        handlers.success(transfer);
}

// The handlers are out of the table before they run, so they may change the tables freely.
void NRFileManager::sendFailed(const OutTransferPtr& transfer, const Error& error)
{
    const OutHandlers handlers = m_outHandlers.take(transfer.get());
    TLOG_WARN(
        QStringLiteral("Outgoing file transfer failed with error: %1").arg(error.description));
    if (handlers.failure)
        handlers.failure(transfer, error);
}

// Sends signal to the recipient of an online send, in the shape of an SI offer that the other side
// tells apart by its desc. It needs the entry in m_outTransfers, so it has to run before
// cancelOutSingleOnLineMsg. Without a message or transfer it returns with nothing sent and block
// not called.
void NRFileManager::sendCancelOrSwitch(const QString& signal, const FileMsgPtr& msg,
                                       SignalDone block)
{
    if (!msg)
        return;
    const OutTransferPtr transfer = outTransfer(msg->fileSid);
    if (!transfer)
        return;
    AppCenter& center = AppCenter::sharedInstance();
    const QString tag = center.getRequestID();
    XMLElementPtr iq = XMLElement::create(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("to"), transfer->recipientJID());
    iq->setAttribute(QStringLiteral("id"), tag);
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    // The receiver compares the sender with that of the stored offer, resource included, so the
    // signal has to leave from the same full JID as the offer.
    iq->setAttribute(QStringLiteral("from"), myJID());
    XMLElementPtr si = XMLElement::create(QStringLiteral("si"), NS::si());
    si->setAttribute(QStringLiteral("id"), center.getRequestID());
    si->setAttribute(QStringLiteral("profile"), NS::fileTransfer());
    XMLElementPtr file = XMLElement::create(QStringLiteral("file"), NS::fileTransfer());
    file->setAttribute(QStringLiteral("name"), msg->fileSid);
    // A filler: handleCancel and handleSwitch do not read the size.
    file->setAttribute(QStringLiteral("size"), QStringLiteral("1"));
    XMLElementPtr desc = XMLElement::create(QStringLiteral("desc"));
    desc->setStringValue(signal);
    file->addChild(desc);
    si->addChild(file);
    XMLElementPtr feature = XMLElement::create(QStringLiteral("feature"), NS::featureNeg());
    XMLElementPtr x = XMLElement::create(QStringLiteral("x"), NS::dataForms());
    x->setAttribute(QStringLiteral("type"), QStringLiteral("form"));
    XMLElementPtr field = XMLElement::create(QStringLiteral("field"));
    field->setAttribute(QStringLiteral("type"), QStringLiteral("list-single"));
    field->setAttribute(QStringLiteral("var"), QStringLiteral("stream-method"));
    field->addChild(XMLElement::create(QStringLiteral("value")));
    x->addChild(field);
    feature->addChild(x);
    si->addChild(feature);
    iq->addChild(si);
    const QString text = iq->compactXMLString();
    TLOG_INFO(QStringLiteral("sendCancelOrSwitch_1:%1").arg(text));
    if (m_onlineStream && m_onlineStream != XMPPManager::sharedInstance().XmppStream()) {
        // A stream of its own (tests): no request pool to answer through.
        m_onlineStream->sendElement(iq);
        // block is not called on this path.
        return;
    }
    XMPPManager::sharedInstance().sendIQRequest(text, tag, std::move(block));
}

// Ends an online send quietly: its handlers are dropped, not called, so the caller's failure
// callback does not run. Telling the peer is a separate step, done by sendCancelOrSwitch.
void NRFileManager::cancelOutSingleOnLineMsg(const FileMsgPtr& msg)
{
    if (!msg)
        return;
    if (const OutTransferPtr transfer = outTransfer(msg->fileSid)) {
        transfer->cleanUp();
        m_outHandlers.remove(transfer.get());
    }
    m_outTransfers.remove(msg->fileSid);
    NRFileStateCache::shareInstance().removeFileMsg(msg);
}

// Does the same for an incoming transfer and also forgets the offer. Later switches and stream
// hosts for the sid are then ignored, as isFromOfferSender finds no owner.
void NRFileManager::cancelInSingleOnLineMsg(const FileMsgPtr& msg)
{
    if (!msg)
        return;
    if (const InTransferPtr transfer = inTransfer(msg->fileSid)) {
        transfer->cleanUp();
        m_inHandlers.remove(transfer.get());
    }
    m_inTransfers.remove(msg->fileSid);
    if (!msg->fileSid.isEmpty())
        m_offerIqs.remove(msg->fileSid);
    NRFileStateCache::shareInstance().removeFileMsg(msg);
}

// Stops whatever transfer the message may have, online or offline, in or out. handleCancel and
// handleOffer take the message out of m_singleIn themselves before they call this.
void NRFileManager::removeFileMsg(const FileMsgPtr& msg)
{
    cancelOutOffLineMsg(msg);
    cancelInOffLineMsg(msg);
    cancelOutSingleOnLineMsg(msg);
    cancelInSingleOnLineMsg(msg);
}

// Changes the file states in the database first, then cancels the online transfers in both
// directions. The offers in m_offerIqs and the messages in m_singleIn are not cleared here.
void NRFileManager::networkBroken()
{
    DBserver::sharedInstance().changeFileStatueStop(NRFileStatus::Stopped);
    // exchange empties the member before the loop starts, so a cancel that changes the table
    // cannot disturb the walk.
    for (const TaskPtr& task : std::exchange(m_outTransfers, {}))
        task->cancel();
    for (const TaskPtr& task : std::exchange(m_inTransfers, {}))
        task->cancel();
    // With the handlers gone, a late report from a cancelled transfer runs nothing.
    m_outHandlers.clear();
    m_inHandlers.clear();
}
