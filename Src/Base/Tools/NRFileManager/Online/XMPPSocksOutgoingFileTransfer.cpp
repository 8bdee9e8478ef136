/*
 * Drives the sending side of one file transfer. sendFile checks the request, records it and hands
 * start to the transfer's queue, which sends a stream-initiation offer; the method named in the
 * answer then leads either to the SOCKS5 stream hosts or to the in-band path. Answer and timer
 * callbacks hold weak pointers, so a pending one doesn't keep the transfer alive. While a file is
 * being sent, a timer reports progress to the delegates. Success and failure both go through
 * cleanUp, which puts the state back to Idle so that the object accepts another sendFile.
 */
#include "Base/Tools/NRFileManager/Online/XMPPSocksOutgoingFileTransfer.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/Online/Socks5ClientSession.h"
#include "Base/Tools/NRFileManager/Online/Socks5ServerSession.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNamespaces.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkInterface>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <cmath>
#include <limits>

namespace NS = XMPPFileNamespaces;

namespace {

XMLElementPtr element(const QString& name, const QString& xmlns = {})
{
    return XMLElement::create(name, xmlns);
}

} // namespace

const QString XMPPSocksOutgoingFileTransfer::ErrorDomain =
    QStringLiteral("XMPPSocksOutgoingFileTransferErrorDomain");

// The queue is allocated once and deliberately outlives static destruction, so a transfer released
// during shutdown can still run its destructor's work on it.
DispatchQueue& XMPPSocksOutgoingFileTransfer::sendingQueue()
{
    static DispatchQueue* queue = new DispatchQueue(QStringLiteral("com.tessel.socks.outgoing"));
    return *queue;
}

// A null queue selects the shared one. The constructor is private, which rules out make_shared,
// and the sid is set before the pointer is handed out because sendFile refuses an empty one.
XMPPSocksOutgoingFileTransferPtr XMPPSocksOutgoingFileTransfer::create(DispatchQueue* queue,
                                                                       const QString& sid)
{
    XMPPSocksOutgoingFileTransferPtr transfer(
        new XMPPSocksOutgoingFileTransfer(queue ? queue : &sendingQueue()));
    transfer->setSid(sid);
    return transfer;
}

XMPPSocksOutgoingFileTransfer::XMPPSocksOutgoingFileTransfer(DispatchQueue* queue)
    : XMPPSocksFileTransfer(queue)
{}

// Sockets and timers belong to the transfer's queue, so they are released there. The isCurrent
// check is needed because a sync from a serial queue onto itself would wait forever; sync rather
// than a posted block is needed because the lambda uses this, whose members must exist until it
// has run.
XMPPSocksOutgoingFileTransfer::~XMPPSocksOutgoingFileTransfer()
{
    auto release = [this] {
        deactivate();
        dropSockets(false);
        delete m_progressTimer;
        delete m_inactivity;
        clearTracked();
    };
    if (transferQueue().isCurrent())
        release();
    else
        transferQueue().sync(release);
}

// Requires a living shared owner: shared_from_this throws in the destructor, where the last owner
// is already gone.
XMPPSocksOutgoingFileTransferPtr XMPPSocksOutgoingFileTransfer::self()
{
    return std::static_pointer_cast<XMPPSocksOutgoingFileTransfer>(shared_from_this());
}

void XMPPSocksOutgoingFileTransfer::addDelegate(XMPPSocksOutgoingFileTransferDelegate* delegate,
                                                DispatchQueue* queue)
{
    m_delegates.add(delegate, queue);
}

void XMPPSocksOutgoingFileTransfer::removeDelegate(XMPPSocksOutgoingFileTransferDelegate* delegate)
{
    m_delegates.remove(delegate);
}

Error XMPPSocksOutgoingFileTransfer::localErrorWithMessage(const QString& message, qint64 code)
{
    return Error(ErrorDomain, code, message);
}

bool XMPPSocksOutgoingFileTransfer::sendFile(const QString& path, const QString& name,
                                             const QString& recipient, const QString& description,
                                             Error* error)
{
    auto refuse = [error](const QString& message) {
        if (error)
            *error = localErrorWithMessage(message);
        return false;
    };
    // Checked before the fields below are assigned, so a refused call leaves the path and
    // recipient of the running transfer alone. The later refusals do keep the new values, but the
    // state stays Idle and the caller can try again.
    if (m_state != Idle)
        return refuse(QStringLiteral("Transfer already in progress."));
    m_path = path;
    // An empty name with the path "/tmp/a.txt" gives "a.txt".
    m_name = name.isEmpty() && !path.isEmpty() ? QFileInfo(path).fileName() : name;
    m_recipient = recipient;
    m_description = description;

    XMPPStream* stream = xmppStream();
    if (!stream || !stream->isAuthenticated())
        return refuse(QStringLiteral("You must be connected to send a file"));
    const QFileInfo info(m_path);
    if (m_path.isEmpty() || !info.isFile() || !info.isReadable())
        return refuse(QStringLiteral("You must provide data to be sent."));
    // Both sides of the slash must be non-empty. "bob@host/phone" has its slash at 8 of 14
    // characters and passes; "bob@host" (-1), "/phone" (0) and "bob@host/" (8, the last index) are
    // refused.
    const qsizetype slash = m_recipient.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == m_recipient.size() - 1)
        return refuse(QStringLiteral("You must provide a recipient (including a resource)."));
    if (disableSOCKS5() && disableIBB())
        return refuse(QStringLiteral("Both SOCKS5 and IBB transfers are disabled."));
    if (msgId().isEmpty())
        return refuse(QStringLiteral("msgId is nil"));
    if (sid().isEmpty())
        return refuse(QStringLiteral("sid is nil"));
    // The size is fixed here, and the offer, the progress and the speed all use this value, even
    // if the file on disk changes later.
    m_fileSize = info.size();
    // Set before start is queued, so a second sendFile arriving before the queue gets to it is
    // already refused.
    m_state = Started;
    perform([this] { start(); });
    return true;
}

void XMPPSocksOutgoingFileTransfer::start()
{
    m_state = Started;
    querySIOffer();
}

// XEP-0065 derives the SOCKS5 destination address from the stream ID, the requester's JID and the
// target's JID, in that order. Both ends compute it on their own, so changing the order or the
// form of a JID would stop them from matching.
QString XMPPSocksOutgoingFileTransfer::hash() const
{
    return sha1Hash(sid(), ownJID(), m_recipient);
}

void XMPPSocksOutgoingFileTransfer::querySIOffer()
{
    m_offeredName = m_name;
    if (m_offeredName.isEmpty())
        m_offeredName = newStreamId();
    // Only the last extension survives: "archive.tar.gz" is offered as a new ID followed by ".gz".
    // m_name itself stays unchanged, so outgoingFileName still returns the real name.
    if (m_randomName) {
        const qsizetype dot = m_name.lastIndexOf(QLatin1Char('.'));
        m_offeredName =
            QStringLiteral("%1.%2").arg(newStreamId(), dot < 0 ? m_name : m_name.mid(dot + 1));
    }
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    iq->setAttribute(QStringLiteral("to"), m_recipient);
    iq->setAttribute(QStringLiteral("id"), msgId());
    iq->setAttribute(QStringLiteral("from"), ownJID());
    XMLElementPtr si = element(QStringLiteral("si"), NS::si());
    si->setAttribute(QStringLiteral("id"), sid());
    si->setAttribute(QStringLiteral("profile"), NS::fileTransfer());
    XMLElementPtr file = element(QStringLiteral("file"), NS::fileTransfer());
    file->setAttribute(QStringLiteral("name"), m_offeredName);
    file->setAttribute(QStringLiteral("size"), QString::number(quint64(m_fileSize)));
    if (!m_description.isEmpty()) {
        XMLElementPtr desc = element(QStringLiteral("desc"));
        desc->setStringValue(m_description);
        file->addChild(desc);
    }
    si->addChild(file);
    // The stream methods travel as a data form with a single-choice list, from which the recipient
    // picks one. sendFile has refused the case of both methods being disabled, so the list
    // normally holds at least one option, SOCKS5 first.
    XMLElementPtr feature = element(QStringLiteral("feature"), NS::featureNeg());
    XMLElementPtr x = element(QStringLiteral("x"), NS::dataForms());
    x->setAttribute(QStringLiteral("type"), QStringLiteral("form"));
    XMLElementPtr field = element(QStringLiteral("field"));
    field->setAttribute(QStringLiteral("var"), QStringLiteral("stream-method"));
    field->setAttribute(QStringLiteral("type"), QStringLiteral("list-single"));
    auto option = [&field](const QString& method) {
        XMLElementPtr opt = element(QStringLiteral("option"));
        XMLElementPtr value = element(QStringLiteral("value"));
        value->setStringValue(method);
        opt->addChild(value);
        field->addChild(opt);
    };
    if (!disableSOCKS5())
        option(NS::bytestreams());
    if (!disableIBB())
        option(NS::ibb());
    x->addChild(field);
    feature->addChild(x);
    si->addChild(feature);
    iq->addChild(si);
    TLOG_DEBUG(QStringLiteral("[%1][%2] querySIOffer->:%3")
                   .arg(QStringLiteral(__FILE_NAME__))
                   .arg(__LINE__)
                   .arg(iq->compactXMLString()));
    sendTrackedTo(iq, -1, &XMPPSocksOutgoingFileTransfer::handleSIOfferAnswer);
}

// The answer callback holds only a weak pointer; the lock then keeps the transfer alive for the
// duration of the member call, even if that call makes others drop their references.
void XMPPSocksOutgoingFileTransfer::sendTrackedTo(const XMLElementPtr& iq, int timeoutMs,
                                                  AnswerMember member)
{
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
    sendTracked(iq, timeoutMs, [weak, member](const XMLElementPtr& answer) {
        if (const auto self = weak.lock())
            (self.get()->*member)(answer);
    });
}

void XMPPSocksOutgoingFileTransfer::handleSIOfferAnswer(const XMLElementPtr& answer)
{
    if (!answer)
        return;
    // A missing or non-numeric code attribute becomes 0 through toLongLong. The peer's own text is
    // kept under "reason" in the error's details.
    if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
        failWithReason({},
                       Error(ErrorDomain, error->attribute(QStringLiteral("code")).toLongLong(),
                             QStringLiteral("There was an issue with the SI offer."),
                             {{QStringLiteral("reason"), XMPPFileNegotiation::errorText(error)}}));
        return;
    }
    // Four first-child steps lead from si through feature, x and field to value, whose text is the
    // chosen method. The walk goes by position, not by name, and a missing level ends it with a
    // null node and thus an empty method.
    XMLElementPtr node = answer->elementForName(QStringLiteral("si"));
    for (int depth = 0; node && depth < 4; ++depth)
        node = XMPPFileNegotiation::childAt(node, 0);
    const QString method = node ? node->stringValue() : QString();
    if (method == NS::bytestreams()) {
        collectStreamHosts();
    } else if (method == NS::ibb()) {
        beginIBBTransfer();
    }
}

// NaN tells "direct connection agreed, nothing written yet" apart from a plain 0 in the other
// states. An empty file counts as complete, which also avoids dividing by zero; 1024 of 4096 bytes
// gives 0.25.
double XMPPSocksOutgoingFileTransfer::getWriteProgress() const
{
    if (!m_writeUnderWay.load())
        return m_state.load() == DirectReplied ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    if (m_fileSize <= 0)
        return 1.0;
    return double(m_written.load()) / double(m_fileSize);
}

// A QTimer fires on the thread that created it, so this must run on the transfer's queue. The
// timer is made once and reused; calling this while it runs restarts the interval.
void XMPPSocksOutgoingFileTransfer::startTimer()
{
    if (!m_progressTimer) {
        m_progressTimer = new QTimer;
        m_progressTimer->setInterval(1000);
        // The timer is its own context object, so deleting it also ends the connection.
        QObject::connect(m_progressTimer, &QTimer::timeout, m_progressTimer,
                         [weak = weakAs<XMPPSocksOutgoingFileTransfer>()] {
                             if (const auto self = weak.lock())
                                 self->tick();
                         });
    }
    m_progressTimer->start();
}

void XMPPSocksOutgoingFileTransfer::pauseTimer()
{
    if (m_progressTimer)
        m_progressTimer->stop();
}

void XMPPSocksOutgoingFileTransfer::tick()
{
    // With a socket that isn't the direct one, progress is reported as 0, since getWriteProgress
    // speaks for the direct connection.
    double progress = m_writingDirect || !m_writing ? getWriteProgress() : 0.0;
    // NaN must not reach m_lastProgress, or the next speed would be NaN as well.
    if (std::isnan(progress))
        progress = 0;
    // The timer ticks once a second, so the bytes gained since the last tick are the bytes per
    // second: for 1000000 bytes, going from 0.25 to 0.30 gives 50000.
    const double speed = double(m_fileSize) * std::abs(progress - m_lastProgress);
    m_lastProgress = progress;
    // The captured shared pointer keeps the transfer alive until each delegate's queue has handled
    // the call.
    const auto me = self();
    m_delegates.invoke([me, progress, speed](XMPPSocksOutgoingFileTransferDelegate* delegate) {
        delegate->xmppSocksOutgoingFileTransferReadProgress(me, progress, speed);
    });
}

void XMPPSocksOutgoingFileTransfer::transferSuccess()
{
    m_state = Finished;
    pauseTimer();
    const auto me = self();
    m_delegates.invoke([me](XMPPSocksOutgoingFileTransferDelegate* delegate) {
        delegate->xmppSocksOutgoingFileTransferDidSucceed(me);
    });
    // Logged before cleanUp, which resets m_written.
    TLOG_INFO(QStringLiteral("online send %1 done, %2 bytes")
                  .arg(sid(), QString::number(m_written.load())));
    // Must precede cleanUp: this drop nulls the socket pointers, so the aborting drop inside
    // cleanUp finds nothing left to abort.
    dropSockets(true);
    cleanUp();
}

// A given error wins, and the reason is used only when the error is empty. Cleaning up is
// requested before the delegates are told.
void XMPPSocksOutgoingFileTransfer::failWithReason(const QString& reason, const Error& error)
{
    Error failure = error;
    if (!failure && !reason.isEmpty())
        failure = localErrorWithMessage(reason);
    TLOG_WARN(QStringLiteral("online send %1 failed: %2").arg(sid(), failure.description));
    cleanUp();
    const auto me = self();
    m_delegates.invoke([me, failure](XMPPSocksOutgoingFileTransferDelegate* delegate) {
        delegate->xmppSocksOutgoingFileTransferDidFail(me, failure);
    });
}

void XMPPSocksOutgoingFileTransfer::dropSockets(bool graceful)
{
    // Takes the pointer by reference so that the member itself becomes null and a repeated drop
    // does nothing.
    auto drop = [graceful](QTcpSocket*& socket) {
        if (!socket)
            return;
        // Signals are cut first, so closing or aborting can't call back into a transfer that is
        // being torn down.
        socket->disconnect();
        if (graceful)
            socket->disconnectFromHost();
        else
            socket->abort();
        // Deletion is deferred because this may run inside a slot called by the same socket.
        socket->deleteLater();
        socket = nullptr;
    };
    // Both members can point to the same socket once the direct connection is the one being
    // written; without this it would be dropped twice, the second time through a stale pointer.
    if (m_writing == m_direct)
        m_direct = nullptr;
    drop(m_writing);
    drop(m_direct);
    if (m_listener) {
        m_listener->disconnect();
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    for (Socks5ServerSession* session : std::as_const(m_pending))
        session->deleteLater();
    m_pending.clear();
    if (m_proxySession) {
        m_proxySession->deleteLater();
        m_proxySession = nullptr;
    }
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
}

// Resets the progress of the transfer but not its description: path, name, recipient and sid
// remain, so the accessors still answer afterwards. It also serves as cancel, and reports nothing
// to the delegates.
void XMPPSocksOutgoingFileTransfer::cleanUp()
{
    perform([this] {
        dropSockets(false);
        pauseTimer();
        if (m_inactivity)
            m_inactivity->stop();
        clearTracked();
        m_streamMethods = 0;
        m_state = Idle;
        m_ibbTotal = 0;
        m_ibbSent = 0;
        m_nextSeq = 0;
        m_lastProgress = 0;
        m_written = 0;
        m_writeUnderWay = false;
        m_directChosen = false;
        m_proxyActivated = false;
        m_proxyReady = false;
        m_writingDirect = false;
        m_proxyJID.clear();
    });
}
