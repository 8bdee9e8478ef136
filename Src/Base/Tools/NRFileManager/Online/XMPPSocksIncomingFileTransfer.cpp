/*
 * Receives one offered file, either over a SOCKS5 stream host or as in-band Base64 blocks, and
 * writes it straight into a hidden part file. The usual path is an accepted offer, then the
 * sender's host list, then a proxy session whose socket is drained until the offered size is
 * reached; an in-band open takes the place of the last two steps. Both paths end in the same
 * success or failure routine, which reports to the delegates. Acceptance has to come before the
 * host list. Peer replies echo the request's id, and clean-up resets the object between transfers.
 */
#include "Base/Tools/NRFileManager/Online/XMPPSocksIncomingFileTransfer.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/Online/Socks5ClientSession.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNamespaces.h"
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>
#include <cmath>
#include <limits>

namespace NS = XMPPFileNamespaces;

namespace {

// Caps one socket read at 1 MiB, so the memory used per step does not grow with the size of the
// file.
constexpr qint64 ReadChunk = 1024 * 1024;

XMLElementPtr element(const QString& name, const QString& xmlns = {})
{
    return XMLElement::create(name, xmlns);
}

// Null at either level gives null, so callers test only the final result. The file element must
// also carry the file-transfer namespace; one without it counts as absent.
XMLElementPtr fileOf(const XMLElementPtr& offer)
{
    const XMLElementPtr si = offer ? offer->elementForName(QStringLiteral("si")) : nullptr;
    return si ? si->elementForName(QStringLiteral("file"), NS::fileTransfer()) : nullptr;
}

} // namespace

const QString XMPPSocksIncomingFileTransfer::ErrorDomain =
    QStringLiteral("XMPPSocksIncomingFileTransferErrorDomain");

// Shared by the transfers created without a queue of their own. The queue is allocated once and
// never deleted, so it stays usable while other statics are being destroyed at exit.
DispatchQueue& XMPPSocksIncomingFileTransfer::receivingQueue()
{
    static DispatchQueue* queue = new DispatchQueue(QStringLiteral("com.tessel.socks.incoming"));
    return *queue;
}

// The constructor is private because self() and the weak callbacks need an object that is already
// owned by a shared_ptr.
XMPPSocksIncomingFileTransferPtr XMPPSocksIncomingFileTransfer::create(DispatchQueue* queue)
{
    return XMPPSocksIncomingFileTransferPtr(
        new XMPPSocksIncomingFileTransfer(queue ? queue : &receivingQueue()));
}

XMPPSocksIncomingFileTransfer::XMPPSocksIncomingFileTransfer(DispatchQueue* queue)
    : XMPPSocksFileTransfer(queue)
{}

// The release runs on the transfer queue whichever thread drops the last reference, since the
// session, socket and timers are used there. When already on that queue it runs directly, because
// a synchronous wait on the queue from inside itself could not finish. A part file that was never
// handed over is deleted as well.
XMPPSocksIncomingFileTransfer::~XMPPSocksIncomingFileTransfer()
{
    auto release = [this] {
        deactivate();
        dropConnection();
        delete m_progressTimer;
        delete m_inactivity;
        delete m_ibbTimer;
        clearTracked();
    };
    if (transferQueue().isCurrent())
        release();
    else
        transferQueue().sync(release);
}

XMPPSocksIncomingFileTransferPtr XMPPSocksIncomingFileTransfer::self()
{
    return std::static_pointer_cast<XMPPSocksIncomingFileTransfer>(shared_from_this());
}

void XMPPSocksIncomingFileTransfer::addDelegate(XMPPSocksIncomingFileTransferDelegate* delegate,
                                                DispatchQueue* queue)
{
    m_delegates.add(delegate, queue);
}

void XMPPSocksIncomingFileTransfer::removeDelegate(XMPPSocksIncomingFileTransferDelegate* delegate)
{
    m_delegates.remove(delegate);
}

// Returns a copy taken under the lock, so other threads may call it. The mutex is not recursive:
// never call this while holding m_mutex.
QString XMPPSocksIncomingFileTransfer::senderJID() const
{
    std::lock_guard lock(m_mutex);
    return m_sender;
}

QString XMPPSocksIncomingFileTransfer::receivedFileName() const
{
    std::lock_guard lock(m_mutex);
    return m_fileName;
}

// Leaves *size untouched on failure, and size may be null when only the verdict matters. For
// example "2147483648" passes as exactly MaximumSize, "2147483649" fails the range test, and an
// empty or overflowing text fails the conversion.
bool XMPPSocksIncomingFileTransfer::offerSize(const XMLElementPtr& offer, qint64* size)
{
    const XMLElementPtr file = fileOf(offer);
    if (!file)
        return false;
    const QString text = file->attribute(QStringLiteral("size"));
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Only plain decimal digits: no sign, no blanks.
    for (const QChar c : text) {
        // toLongLong alone would accept "+5" or " 5"; this test turns both down.
        if (!c.isDigit())
            ok = false;
    }
    if (!ok || value < 0 || value > MaximumSize)
        return false;
    if (size)
        *size = value;
    return true;
}

bool XMPPSocksIncomingFileTransfer::isSIOfferIQ(const XMLElementPtr& iq)
{
    return XMPPFileNegotiation::isSIOfferIQ(iq);
}

bool XMPPSocksIncomingFileTransfer::isDiscoInfoIQ(const XMLElementPtr& iq)
{
    const XMLElementPtr first = XMPPFileNegotiation::childAt(iq, 0);
    return first && first->xmlns() == NS::discoInfo();
}

bool XMPPSocksIncomingFileTransfer::isIBBOpenRequestIQ(const XMLElementPtr& iq)
{
    const XMLElementPtr first = XMPPFileNegotiation::childAt(iq, 0);
    return iq && iq->attribute(QStringLiteral("type")) == QLatin1String("set") && first &&
           first->xmlns() == NS::ibb();
}

bool XMPPSocksIncomingFileTransfer::isIBBDataIQ(const XMLElementPtr& iq)
{
    return isIBBOpenRequestIQ(iq);
}

// Matches a list to this transfer by the session id on the first child and asks for at least one
// host. The sender is not compared here; attemptStreamhostsConnection does that.
bool XMPPSocksIncomingFileTransfer::isStreamhostsListIQ(const XMLElementPtr& iq) const
{
    const XMLElementPtr first = XMPPFileNegotiation::childAt(iq, 0);
    return iq && iq->attribute(QStringLiteral("type")) == QLatin1String("set") && first &&
           first->attribute(QStringLiteral("sid")) == sid() &&
           !first->elementsForName(QStringLiteral("streamhost")).isEmpty();
}

// Shared by setFileElement and sendSIOfferAcceptance. The lock covers just the two texts and is
// released before the remaining steps.
void XMPPSocksIncomingFileTransfer::readOffer(const XMLElementPtr& offer)
{
    const XMLElementPtr si = offer->elementForName(QStringLiteral("si"));
    const XMLElementPtr file = fileOf(offer);
    {
        std::lock_guard lock(m_mutex);
        m_sender = offer->attribute(QStringLiteral("from"));
        m_fileName = file ? file->attribute(QStringLiteral("name")) : QString();
    }
    if (si)
        setSid(si->attribute(QStringLiteral("id")));
    qint64 size = 0;
    // -1 marks a missing or unacceptable size, which keeps it apart from 0, a valid empty file.
    // The acceptance refuses on a negative value.
    m_totalSize = offerSize(offer, &size) ? size : -1;
}

// Records the offer without answering the peer. A bad size is stored as -1 here and leads to a
// refusal only when the offer is accepted.
void XMPPSocksIncomingFileTransfer::setFileElement(const XMLElementPtr& offer)
{
    if (!offer)
        return;
    perform([this, offer] {
        readOffer(offer);
        m_state = OfferKnown;
    });
}

// An explicit acceptance takes effect only while auto-accept is off; otherwise this call sends
// nothing.
void XMPPSocksIncomingFileTransfer::acceptSIOffer(const XMLElementPtr& offer)
{
    if (!m_autoAccept)
        sendSIOfferAcceptance(offer);
}

// Reads the offer again, so setFileElement need not have been called first. The size is checked
// before any reply goes out: a bad one sends the peer an error and fails the transfer, and
// m_accepted stays as it was.
void XMPPSocksIncomingFileTransfer::sendSIOfferAcceptance(const XMLElementPtr& offer)
{
    if (!offer)
        return;
    perform([this, offer] {
        readOffer(offer);
        if (m_totalSize < 0) {
            rejectOffer(offer);
            failWithReason(QStringLiteral("The offered file size is not acceptable."));
            return;
        }
        // Opens the gate in attemptStreamhostsConnection, which ignores host lists until this is
        // set.
        m_accepted = true;
        XMLElementPtr iq = element(QStringLiteral("iq"));
        iq->setAttribute(QStringLiteral("type"), QStringLiteral("result"));
        iq->setAttribute(QStringLiteral("to"), offer->attribute(QStringLiteral("from")));
        iq->setAttribute(QStringLiteral("id"), offer->attribute(QStringLiteral("id")));
        XMLElementPtr si = element(QStringLiteral("si"), NS::si());
        XMLElementPtr feature = element(QStringLiteral("feature"), NS::featureNeg());
        XMLElementPtr x = element(QStringLiteral("x"), NS::dataForms());
        x->setAttribute(QStringLiteral("type"), QStringLiteral("submit"));
        XMLElementPtr field = element(QStringLiteral("field"));
        field->setAttribute(QStringLiteral("var"), QStringLiteral("stream-method"));
        XMLElementPtr value = element(QStringLiteral("value"));
        // The submitted form names SOCKS5 bytestreams as the stream method, so the sender's next
        // step is to send its list of stream hosts.
        value->setStringValue(NS::bytestreams());
        field->addChild(value);
        x->addChild(field);
        feature->addChild(x);
        si->addChild(feature);
        iq->addChild(si);
        send(iq);
    });
}

void XMPPSocksIncomingFileTransfer::rejectItemNotFoundSid(const QString& sid)
{
    // The manager's tables belong to the main queue, where this is called from.
    rejectOffer(NRFileManager::shareInstance().getXmppInFileSocktsIQDic().value(sid));
}

// Changes no transfer state and tells no delegate; a caller that wants a failure reported calls
// failWithReason as well.
void XMPPSocksIncomingFileTransfer::rejectOffer(const XMLElementPtr& offer)
{
    if (!offer)
        return;
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    iq->setAttribute(QStringLiteral("to"), offer->attribute(QStringLiteral("from")));
    iq->setAttribute(QStringLiteral("id"), offer->attribute(QStringLiteral("id")));
    XMLElementPtr error = element(QStringLiteral("error"));
    error->setAttribute(QStringLiteral("code"), QStringLiteral("404"));
    error->setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
    error->addChild(element(QStringLiteral("forbidden"), NS::stanzas()));
    iq->addChild(error);
    // Sent at once: the transfer is often released right after it refuses.
    send(iq);
}

// Expects a list that passed isStreamhostsListIQ: the session id is not compared again, and the
// first child is used as the query.
void XMPPSocksIncomingFileTransfer::attemptStreamhostsConnection(const XMLElementPtr& list)
{
    if (!list)
        return;
    perform([this, list] {
        // Hosts count only from the peer whose offer was accepted, once.
        if (!m_accepted || m_state == Connecting || m_state == Connected ||
            list->attribute(QStringLiteral("from")).compare(senderJID(), Qt::CaseInsensitive) !=
                0) {
            TLOG_INFO(QStringLiteral("stream hosts for %1 from %2 ignored")
                          .arg(sid(), list->attribute(QStringLiteral("from"))));
            return;
        }
        const XMLElementPtr query = XMPPFileNegotiation::childAt(list, 0);
        // Kept because the later answer, whether the host used or a refusal, must carry the id of
        // this list and not that of the offer.
        m_listId = list->attribute(QStringLiteral("id"));
        // Set before the first attempt so that a repeated list is ignored while hosts are being
        // tried.
        m_state = Connecting;
        m_hosts = query->elementsForName(QStringLiteral("streamhost"));
        tryHost(0);
    });
}

// With a null list the answer goes to the remembered sender under the remembered list id, which is
// how tryHost calls it once the hosts run out.
void XMPPSocksIncomingFileTransfer::refuseStreamhosts(const XMLElementPtr& list)
{
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    iq->setAttribute(QStringLiteral("to"),
                     list ? list->attribute(QStringLiteral("from")) : senderJID());
    iq->setAttribute(QStringLiteral("id"), list ? list->attribute(QStringLiteral("id")) : m_listId);
    XMLElementPtr error = element(QStringLiteral("error"));
    error->setAttribute(QStringLiteral("type"), QStringLiteral("modify"));
    error->addChild(element(QStringLiteral("not-acceptable"), NS::stanzas()));
    iq->addChild(error);
    send(iq);
}

// Starts at index and skips entries that cannot be dialled: no host, a port that is not a number,
// port 0, or one above 65535 such as "70000". A failed connection calls this again with the next
// index, so the search moves only forward and ends after the last host.
void XMPPSocksIncomingFileTransfer::tryHost(int index)
{
    // Hosts in the sender's order, each with its own connect limit.
    for (; index < m_hosts.size(); ++index) {
        const XMLElementPtr host = m_hosts.at(index);
        bool ok = false;
        const quint32 port = host->attribute(QStringLiteral("port")).toUInt(&ok);
        if (host->attribute(QStringLiteral("host")).isEmpty() || !ok || port == 0 || port > 0xFFFF)
            continue;
        break;
    }
    if (index >= m_hosts.size()) {
        // The refusal goes out before the failure is reported, because a delegate may answer the
        // report with cleanUp, which clears the sender and list id that the refusal needs.
        refuseStreamhosts(nullptr);
        failWithReason(QStringLiteral("Unable to connect to any of the provided streamhosts."));
        return;
    }
    const XMLElementPtr host = m_hosts.at(index);
    // The callbacks hold a weak reference: a strong one would let the session keep alive the
    // transfer that owns it.
    const auto weak = weakAs<XMPPSocksIncomingFileTransfer>();
    Socks5ClientSession::Callbacks callbacks;
    callbacks.connected = [weak] {
        if (const auto self = weak.lock()) {
            self->m_state = Connected;
            // Progress reports start with the connection, before any file byte is read, and show 0
            // until beginReading sets m_reading.
            self->startTimer();
        }
    };
    callbacks.replied = [weak, jid = host->attribute(QStringLiteral("jid"))] {
        if (const auto self = weak.lock()) {
            self->m_usedHost = jid;
            self->sendStreamhostUsed();
        }
    };
    callbacks.ready = [weak] {
        const auto self = weak.lock();
        // The session pointer is empty once dropConnection has run, and there is then no socket to
        // take.
        if (!self || !self->m_session)
            return;
        // The socket is taken out before the session is scheduled for deletion. From here m_socket
        // holds it and dropConnection disposes of it.
        QTcpSocket* socket = self->m_session->takeSocket();
        self->m_session->deleteLater();
        self->m_session = nullptr;
        self->beginReading(socket);
    };
    callbacks.failed = [weak, index](Socks5ClientSession::Failure kind, const QString& message) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (self->m_session) {
            // deleteLater and not delete, since this code runs inside a callback made by the
            // session itself.
            self->m_session->deleteLater();
            self->m_session = nullptr;
        }
        // Only a failure to connect moves on to the next host. Any other kind, such as a failed
        // handshake, ends the transfer.
        if (kind == Socks5ClientSession::Failure::Connect) {
            self->m_state = Connecting;
            self->pauseTimer();
            self->tryHost(index + 1);
        } else {
            self->failWithReason(message);
        }
    };
    // In SOCKS5 bytestreams the destination address is a hash of the session id, the requester's
    // JID and the target's JID. The sender is the requester and this client the target, so
    // swapping the two JIDs would give an address the host does not know.
    const QString hash = sha1Hash(sid(), senderJID(), ownJID());
    m_session =
        new Socks5ClientSession(host->attribute(QStringLiteral("host")),
                                quint16(host->attribute(QStringLiteral("port")).toUInt()), hash,
                                limits().connectMs, limits().handshakeMs, std::move(callbacks));
    m_session->start();
}

void XMPPSocksIncomingFileTransfer::sendStreamhostUsed()
{
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("result"));
    iq->setAttribute(QStringLiteral("to"), senderJID());
    iq->setAttribute(QStringLiteral("id"), m_listId);
    XMLElementPtr query = element(QStringLiteral("query"), NS::bytestreams());
    query->setAttribute(QStringLiteral("sid"), sid());
    XMLElementPtr used = element(QStringLiteral("streamhost-used"));
    used->setAttribute(QStringLiteral("jid"), m_usedHost);
    query->addChild(used);
    iq->addChild(query);
    send(iq);
}

// An already open file is kept and counts as success, so a caller that must start afresh calls
// dropConnection first.
bool XMPPSocksIncomingFileTransfer::openPartFile()
{
    if (m_file)
        return true;
    // By default next to where the file will be kept, so that the final rename stays on one disk.
    const QString folder =
        m_folder.isEmpty()
            ? QFileInfo(AppCenter::sharedInstance().getFullPathWithName(QStringLiteral("file")))
                  .absolutePath()
            : m_folder;
    QDir().mkpath(folder);
    m_partPath =
        folder + QStringLiteral("/.") + XMPPStream::generateUUID() + QStringLiteral(".part");
    m_file = new QFile(m_partPath);
    // NewOnly makes the open fail when the name exists, so no existing file is overwritten. On
    // failure the path is cleared, which keeps dropConnection from deleting a file this transfer
    // did not create.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        delete m_file;
        m_file = nullptr;
        m_partPath.clear();
        return false;
    }
    return true;
}

// A short write counts as failure, as does having no open file. QFile buffers its writes, so a
// disk error may show only at the flush in transferSuccess.
bool XMPPSocksIncomingFileTransfer::appendToFile(const QByteArray& bytes)
{
    return m_file && m_file->write(bytes) == bytes.size();
}

// The file is opened before any byte is read, so a folder that cannot be written fails the
// transfer at once.
void XMPPSocksIncomingFileTransfer::beginReading(QTcpSocket* socket)
{
    m_socket = socket;
    if (!openPartFile()) {
        failWithReason(QStringLiteral("Unable to write the received file."));
        return;
    }
    m_reading = true;
    const auto weak = weakAs<XMPPSocksIncomingFileTransfer>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak] {
        if (const auto self = weak.lock())
            self->readAvailable();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [weak] {
        if (const auto self = weak.lock()) {
            // Bytes may still be buffered when the peer closes, so they are read before the
            // transfer is judged incomplete.
            self->readAvailable();
            TLOG_INFO(QStringLiteral("online receive %1: connection closed after %2 of %3 bytes")
                          .arg(self->sid(), QString::number(self->m_received.load()),
                               QString::number(self->m_totalSize.load())));
            if (self->m_state == Connected)
                self->failWithReason(
                    QStringLiteral("Socket disconnected before transfer complete."));
        }
    });
    // The timer is reused between transfers. Its old connections are removed below, or one timeout
    // would run the handler once for each earlier transfer.
    m_inactivity = m_inactivity ? m_inactivity : new QTimer;
    m_inactivity->setSingleShot(true);
    m_inactivity->setInterval(limits().inactivityMs);
    QObject::disconnect(m_inactivity, nullptr, nullptr, nullptr);
    QObject::connect(m_inactivity, &QTimer::timeout, m_inactivity, [weak] {
        if (const auto self = weak.lock())
            self->failWithReason(
                QStringLiteral("Read timeout. %1 bytes read.").arg(self->m_received.load()));
    });
    m_inactivity->start();
    // Bytes that arrived before the signals were connected would raise no readyRead for them, so
    // they are fetched here. This call also completes an empty file, for which no byte arrives.
    readAvailable();
}

void XMPPSocksIncomingFileTransfer::readAvailable()
{
    if (!m_socket || !m_reading)
        return;
    while (m_received < m_totalSize && m_socket->bytesAvailable() > 0) {
        // Never asks for more than the offer still owes. With 2621440 bytes offered, full reads
        // take 1048576, 1048576 and 524288 bytes; anything sent beyond that is left unread.
        const QByteArray bytes = m_socket->read(qMin(ReadChunk, m_totalSize - m_received));
        if (bytes.isEmpty())
            break;
        if (!appendToFile(bytes)) {
            failWithReason(QStringLiteral("Unable to write the received file."));
            return;
        }
        m_received += bytes.size();
        // Restarts the countdown on each piece, so the limit applies to silence and not to the
        // length of the whole transfer.
        if (m_inactivity)
            m_inactivity->start();
    }
    if (m_received >= m_totalSize)
        transferSuccess();
}

double XMPPSocksIncomingFileTransfer::getReadProgress() const
{
    if (!m_reading.load())
        return std::numeric_limits<double>::quiet_NaN();
    const qint64 total = m_totalSize.load();
    // An empty file counts as complete, which also avoids dividing by zero.
    return total <= 0 ? 1.0 : double(m_received.load()) / double(total);
}

// The timer is created once and reused. The direct tick gives delegates a first report without
// waiting for the interval.
void XMPPSocksIncomingFileTransfer::startTimer()
{
    if (!m_progressTimer) {
        m_progressTimer = new QTimer;
        m_progressTimer->setInterval(1000);
        QObject::connect(m_progressTimer, &QTimer::timeout, m_progressTimer,
                         [weak = weakAs<XMPPSocksIncomingFileTransfer>()] {
                             if (const auto self = weak.lock())
                                 self->tick();
                         });
    }
    m_progressTimer->start();
    tick();
}

// Also forgets the last progress, so the next start measures its speed from zero.
void XMPPSocksIncomingFileTransfer::pauseTimer()
{
    if (m_progressTimer)
        m_progressTimer->stop();
    m_lastProgress = 0;
}

void XMPPSocksIncomingFileTransfer::tick()
{
    double progress = getReadProgress();
    if (std::isnan(progress))
        progress = 0;
    // The tick comes once a second, so the gain in progress times the size is bytes per second:
    // 1000000 bytes going from 0.25 to 0.40 gives 150000. The lower bound of 0 covers progress
    // that starts over.
    const double speed = double(m_totalSize.load()) * std::max(0.0, progress - m_lastProgress);
    m_lastProgress = progress;
    // The strong reference keeps the transfer alive until the delegates have been called.
    const auto me = self();
    m_delegates.invoke([me, progress, speed](XMPPSocksIncomingFileTransferDelegate* delegate) {
        delegate->XMPPSocksIncomingFileTransferReadProgress(me, progress, speed);
    });
}

// The file is closed before its path is handed out, so a delegate can move it. Path and name are
// copied into locals first because cleanUp clears the members.
void XMPPSocksIncomingFileTransfer::transferSuccess()
{
    cancelIBBTimer();
    pauseTimer();
    if (m_file) {
        const bool flushed = m_file->flush();
        m_file->close();
        const bool ok = flushed && m_file->error() == QFileDevice::NoError;
        delete m_file;
        m_file = nullptr;
        // m_partPath is still set here, so failWithReason also deletes the damaged file through
        // dropConnection.
        if (!ok) {
            failWithReason(QStringLiteral("Unable to write the received file."));
            return;
        }
    } else if (!openPartFile()) {
        // An empty file still becomes a file.
        failWithReason(QStringLiteral("Unable to write the received file."));
        return;
    } else {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    const QString path = m_partPath;
    m_partPath.clear(); // handed over: the clean-up leaves it alone
    const QString name = receivedFileName();
    const auto me = self();
    m_delegates.invoke([me, path, name](XMPPSocksIncomingFileTransferDelegate* delegate) {
        delegate->XMPPSocksIncomingFileTransferDidSucceed(me, path, name);
    });
    cleanUp();
}

// An error passed in wins over the text; otherwise the text becomes an error with code -1 in this
// class's domain. The sender and the acceptance are kept, since resetting them is left to cleanUp.
void XMPPSocksIncomingFileTransfer::failWithReason(const QString& reason, const Error& error)
{
    Error failure = error;
    if (!failure && !reason.isEmpty())
        failure = Error(ErrorDomain, -1, reason);
    TLOG_WARN(QStringLiteral("online receive %1 failed: %2").arg(sid(), failure.description));
    m_state = Idle;
    m_reading = false;
    pauseTimer();
    cancelIBBTimer();
    if (m_inactivity)
        m_inactivity->stop();
    // The connection goes at once: a failed transfer must not keep reading.
    dropConnection();
    const auto me = self();
    m_delegates.invoke([me, failure](XMPPSocksIncomingFileTransferDelegate* delegate) {
        delegate->XMPPSocksIncomingFileTransferDidFail(me, failure);
    });
}

void XMPPSocksIncomingFileTransfer::dropConnection()
{
    if (m_session) {
        m_session->deleteLater();
        m_session = nullptr;
    }
    if (m_socket) {
        // Signals are cut before the abort, which would otherwise raise disconnected and run its
        // failure handler in the middle of this clean-up.
        m_socket->disconnect();
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_file) {
        // Closed before the removal below, as some platforms will not delete an open file.
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    // A file not handed over is a partial one.
    if (!m_partPath.isEmpty()) {
        QFile::remove(m_partPath);
        m_partPath.clear();
    }
}

// Stops everything and returns to Idle without telling the delegates, which is also what cancel()
// does. Delegates, receive folder, auto-accept setting and timer objects survive for the next
// transfer.
void XMPPSocksIncomingFileTransfer::cleanUp()
{
    perform([this] {
        dropConnection();
        pauseTimer();
        cancelIBBTimer();
        if (m_inactivity)
            m_inactivity->stop();
        clearTracked();
        m_streamMethods = 0;
        m_state = Idle;
        m_accepted = false;
        m_reading = false;
        {
            std::lock_guard lock(m_mutex);
            m_sender.clear();
            m_fileName.clear();
        }
        m_listId.clear();
        m_usedHost.clear();
        m_hosts.clear();
        m_totalSize = 0;
        m_received = 0;
        m_lastProgress = 0;
    });
}

// Builds an empty success reply by turning the request's sender into the recipient. The request
// must not be null; the callers check it.
XMLElementPtr XMPPSocksIncomingFileTransfer::result(const XMLElementPtr& request) const
{
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("result"));
    iq->setAttribute(QStringLiteral("to"), request->attribute(QStringLiteral("from")));
    iq->setAttribute(QStringLiteral("id"), request->attribute(QStringLiteral("id")));
    return iq;
}

void XMPPSocksIncomingFileTransfer::sendIdentity(const XMLElementPtr& query)
{
    if (!query)
        return;
    // Sent at once: it needs nothing of the transfer's state, and an answering transfer may be
    // released right after.
    {
        XMLElementPtr iq = result(query);
        iq->setAttribute(QStringLiteral("from"), ownJID());
        XMLElementPtr info = element(QStringLiteral("query"), NS::discoInfo());
        XMLElementPtr identity = element(QStringLiteral("identity"));
        identity->setAttribute(QStringLiteral("category"), QStringLiteral("client"));
        identity->setAttribute(QStringLiteral("type"), QStringLiteral("ios-osx"));
        info->addChild(identity);
        // The list follows the settings: with SOCKS5 disabled and in-band allowed, the peer sees
        // stream initiation, file transfer and in-band bytestreams.
        QStringList features{NS::si(), NS::fileTransfer()};
        if (!disableSOCKS5())
            features << NS::bytestreams();
        if (!disableIBB())
            features << NS::ibb();
        for (const QString& var : features) {
            XMLElementPtr feature = element(QStringLiteral("feature"));
            feature->setAttribute(QStringLiteral("var"), var);
            info->addChild(feature);
        }
        iq->addChild(info);
        send(iq);
    }
}

void XMPPSocksIncomingFileTransfer::sendIBBAcceptance(const XMLElementPtr& open)
{
    if (!open)
        return;
    perform([this, open] {
        // Another peer's open is dropped without an answer.
        if (open->attribute(QStringLiteral("from")).compare(senderJID(), Qt::CaseInsensitive) != 0)
            return;
        send(result(open));
        // Ends any SOCKS5 attempt and deletes its partial file. Without this, openPartFile would
        // keep the old file and the blocks would land after stale bytes.
        dropConnection();
        m_received = 0;
        if (!openPartFile()) {
            failWithReason(QStringLiteral("Unable to write the received file."));
            return;
        }
        m_reading = true;
        m_state = Connected;
        // An empty file is complete with the open: no block will come.
        if (m_totalSize <= 0) {
            transferSuccess();
            return;
        }
        resetIBBTimer(limits().ibbInactivityMs / 1000.0);
    });
}

// A block counts only while a read is under way, from the offer's sender and with this session's
// id; others are dropped unanswered.
void XMPPSocksIncomingFileTransfer::processReceivedIBBDataIQ(const XMLElementPtr& data)
{
    if (!data)
        return;
    perform([this, data] {
        const XMLElementPtr block = XMPPFileNegotiation::childAt(data, 0);
        if (!m_reading || !block ||
            data->attribute(QStringLiteral("from")).compare(senderJID(), Qt::CaseInsensitive) !=
                0 ||
            block->attribute(QStringLiteral("sid")) != sid())
            return;
        resetIBBTimer(limits().ibbInactivityMs / 1000.0);
        const auto decoded = QByteArray::fromBase64Encoding(
            block->stringValue().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Decoding stops at the first invalid character, so a damaged block fails the transfer and
        // does not put altered bytes into the file.
        if (!decoded) {
            failWithReason(QStringLiteral("The in-band block is not Base64."));
            return;
        }
        // The bytes decoded, not the text length: padding would miscount the last block.
        const QByteArray bytes = decoded.decoded.left(qMax<qint64>(0, m_totalSize - m_received));
        if (!appendToFile(bytes)) {
            failWithReason(QStringLiteral("Unable to write the received file."));
            return;
        }
        m_received += bytes.size();
        // Acknowledged only after the write succeeded, so the sender gets no confirmation for a
        // block that was lost.
        send(result(data));
        if (m_received >= m_totalSize)
            transferSuccess();
    });
}

// Starting a running single-shot timer restarts it, so each block pushes the deadline back. The
// argument is in seconds: 30.0 becomes 30000 milliseconds.
void XMPPSocksIncomingFileTransfer::resetIBBTimer(double seconds)
{
    perform([this, seconds] {
        if (!m_ibbTimer) {
            m_ibbTimer = new QTimer;
            m_ibbTimer->setSingleShot(true);
            QObject::connect(m_ibbTimer, &QTimer::timeout, m_ibbTimer,
                             [weak = weakAs<XMPPSocksIncomingFileTransfer>()] {
                                 if (const auto self = weak.lock())
                                     self->failWithReason(QStringLiteral(
                                         "The IBB transfer timed out. It's likely that the sender "
                                         "canceled the transfer or has gone offline."));
                             });
        }
        m_ibbTimer->start(int(seconds * 1000));
    });
}

// Stops the countdown but keeps the timer for reuse; harmless when no in-band transfer ever
// created it.
void XMPPSocksIncomingFileTransfer::cancelIBBTimer()
{
    perform([this] {
        if (m_ibbTimer)
            m_ibbTimer->stop();
    });
}
