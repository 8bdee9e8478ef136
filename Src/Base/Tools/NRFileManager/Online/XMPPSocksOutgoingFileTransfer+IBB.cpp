/*
 * Sends the file in-band, as Base64 text inside iq stanzas, one block at a time. Once the open
 * request is accepted, sendIBBData and handleIBBDataAnswer take turns: a block goes out, its
 * acknowledgement moves m_ibbSent forward, and the next block follows. When m_ibbSent reaches
 * m_ibbTotal, success is reported and the stream is closed. Offsets and block sizes count Base64
 * characters, not file bytes, and base64Slice maps them back to positions in the file.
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

// Callers fetch the named child with children().first() to add their own attributes or text, so it
// has to stay the first child of the request.
XMLElementPtr XMPPSocksOutgoingFileTransfer::ibbRequest(const QString& name)
{
    XMLElementPtr iq = element(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    iq->setAttribute(QStringLiteral("to"), m_recipient);
    iq->setAttribute(QStringLiteral("id"), newStreamId());
    XMLElementPtr child = element(name, NS::ibb());
    child->setAttribute(QStringLiteral("sid"), sid());
    iq->addChild(child);
    return iq;
}

// Also runs again after a refused block size, which is why it builds a new request and resets the
// progress each time.
void XMPPSocksOutgoingFileTransfer::beginIBBTransfer()
{
    XMLElementPtr iq = ibbRequest(QStringLiteral("open"));
    const XMLElementPtr open = iq->children().first();
    open->setAttribute(QStringLiteral("block-size"), QString::number(m_blockSize));
    open->setAttribute(QStringLiteral("stanza"), QStringLiteral("iq"));
    // Length of the padded Base64 text: groups of 3 bytes, rounded up, at 4 characters each. A
    // file of 10 bytes gives (10 + 2) / 3 = 4 groups and 16 characters. An empty file gives 0, so
    // the first call of sendIBBData goes straight to success.
    m_ibbTotal = (m_fileSize + 2) / 3 * 4;
    m_ibbSent = 0;
    m_nextSeq = 0;
    sendTrackedTo(iq, limits().requestMs, &XMPPSocksOutgoingFileTransfer::handleIBBOpenAnswer);
}

void XMPPSocksOutgoingFileTransfer::handleIBBOpenAnswer(const XMLElementPtr& answer)
{
    if (!answer) {
        failWithReason(QStringLiteral("Timeout waiting for response to IBB intiation."));
        return;
    }
    if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
        const QString type = error->attribute(QStringLiteral("type"));
        const XMLElementPtr first = XMPPFileNegotiation::childAt(error, 0);
        const QString name = first ? first->name() : QString();
        if (type == QLatin1String("cancel")) {
            failWithReason(QStringLiteral("Error initiating IBB: %1").arg(name));
        } else if (type == QLatin1String("modify") &&
                   name == QLatin1String("resource-constraint") && m_blockSize > 1) {
            // The recipient cannot take blocks of this size, so the stream is opened again with
            // half of it: 4096, then 2048, then 1024. The test for a size above 1 keeps it from
            // ever reaching 0.
            m_blockSize /= 2;
            beginIBBTransfer();
        }
        return;
    }
    if (answer->children().isEmpty())
        sendIBBData();
}

// Returns count characters of the file's Base64 text from offset, or less if the file cannot be
// opened, positioned or read that far; the caller has to compare the length. The file is opened on
// first use and stays open for the following blocks.
QString XMPPSocksOutgoingFileTransfer::base64Slice(qint64 offset, qint64 count)
{
    // The Base64 text is made in groups of 4 characters per 3 bytes; only the groups this block
    // touches are read, so the whole text never exists at once.
    if (!m_file) {
        m_file = new QFile(m_path);
        if (!m_file->open(QIODevice::ReadOnly))
            return {};
    }
    // For offset 10 and count 10, the groups run from 2 up to but not including (10 + 10 + 3) / 4
    // = 5. That reads 9 bytes from byte 6, which encode to characters 8 to 19, and mid(2, 10) cuts
    // out 10 to 19.
    const qint64 firstGroup = offset / 4;
    const qint64 lastGroup = (offset + count + 3) / 4;
    if (!m_file->seek(firstGroup * 3))
        return {};
    const QByteArray bytes = m_file->read((lastGroup - firstGroup) * 3);
    // The read starts on a 3-byte boundary and spans whole groups, so the piece encodes to the
    // same characters as it would within the whole file. Padding can appear only in the file's
    // last group.
    const QByteArray text = bytes.toBase64();
    return QString::fromLatin1(text.mid(offset - firstGroup * 4, count));
}

// Sending does not move m_ibbSent; the acknowledgement does. Each call must therefore follow
// either the accepted open or one acknowledged block, or the same text would go out twice.
void XMPPSocksOutgoingFileTransfer::sendIBBData()
{
    if (m_ibbSent >= m_ibbTotal) {
        // Every block is acknowledged.
        const auto me = self();
        m_delegates.invoke([me](XMPPSocksOutgoingFileTransferDelegate* delegate) {
            delegate->xmppSocksOutgoingFileTransferDidSucceed(me);
        });
        closeIBB();
        return;
    }
    // The last block may be shorter: with 16 characters in total and a block size of 10, the
    // blocks are 10 and 6.
    const qint64 count = qMin<qint64>(m_blockSize, m_ibbTotal - m_ibbSent);
    const QString text = base64Slice(m_ibbSent, count);
    // A short slice means the file is unreadable or has shrunk since its size was taken. Sending
    // it would leave the recipient with a gap, because progress is counted in full blocks.
    if (text.size() != count) {
        failWithReason(QStringLiteral("Unable to read the file."));
        return;
    }
    XMLElementPtr iq = ibbRequest(QStringLiteral("data"));
    const XMLElementPtr data = iq->children().first();
    data->setAttribute(QStringLiteral("seq"), QString::number(m_nextSeq++));
    data->setStringValue(text);
    sendTrackedTo(iq, limits().requestMs, &XMPPSocksOutgoingFileTransfer::handleIBBDataAnswer);
}

void XMPPSocksOutgoingFileTransfer::handleIBBDataAnswer(const XMLElementPtr& answer)
{
    if (!answer) {
        failWithReason(QStringLiteral("Timeout waiting for response to IBB sent data."));
        return;
    }
    if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
        const XMLElementPtr first = XMPPFileNegotiation::childAt(error, 0);
        TLOG_WARN(QStringLiteral("The recipient might be offline, the connection was interrupted, "
                                 "or the transfer was canceled."));
        failWithReason({}, localErrorWithMessage(QStringLiteral("Error transferring with IBB: %1")
                                                     .arg(first ? first->name() : QString())));
        return;
    }
    if (answer->elementForName(QStringLiteral("close"))) {
        const auto me = self();
        if (m_ibbSent >= m_ibbTotal) {
            m_delegates.invoke([me](XMPPSocksOutgoingFileTransferDelegate* delegate) {
                delegate->xmppSocksOutgoingFileTransferDidSucceed(me);
                delegate->xmppSocksOutgoingFileTransferIBBClosed(me);
            });
            XMLElementPtr result = element(QStringLiteral("iq"));
            result->setAttribute(QStringLiteral("type"), QStringLiteral("result"));
            result->setAttribute(QStringLiteral("to"), m_recipient);
            // The result repeats the id of the close, which is how the peer matches it with its
            // own request.
            result->setAttribute(QStringLiteral("id"), answer->attribute(QStringLiteral("id")));
            send(result);
            cleanUp();
        } else {
            failWithReason(QStringLiteral("Recipient closed IBB stream."));
            m_delegates.invoke([me](XMPPSocksOutgoingFileTransferDelegate* delegate) {
                delegate->xmppSocksOutgoingFileTransferIBBClosed(me);
            });
        }
        return;
    }
    // The sum can overshoot on a short last block: 10 + 10 is cut to a total of 16, and the next
    // call then sees the end.
    m_ibbSent = qMin(m_ibbTotal, m_ibbSent + m_blockSize);
    sendIBBData();
}

// Whatever the answer, a timeout included, the transfer ends up Finished and cleaned up. The
// closed callback goes out only for an answer without an error.
void XMPPSocksOutgoingFileTransfer::closeIBB()
{
    XMLElementPtr iq = ibbRequest(QStringLiteral("close"));
    const auto weak = weakAs<XMPPSocksOutgoingFileTransfer>();
    sendTracked(iq, limits().requestMs, [weak](const XMLElementPtr& answer) {
        const auto self = weak.lock();
        if (!self)
            return;
        // Success has been reported already; a bad close is logged, not reported a second time.
        if (!answer) {
            TLOG_WARN(QStringLiteral("Timeout waiting for close IBB response."));
        } else if (const XMLElementPtr error = answer->elementForName(QStringLiteral("error"))) {
            TLOG_WARN(QStringLiteral("IBB close refused: %1 (%2)")
                          .arg(XMPPFileNegotiation::errorText(error),
                               error->attribute(QStringLiteral("code"))));
        } else {
            const auto me = self->self();
            self->m_delegates.invoke([me](XMPPSocksOutgoingFileTransferDelegate* delegate) {
                delegate->xmppSocksOutgoingFileTransferIBBClosed(me);
            });
        }
        self->m_state = Finished;
        self->cleanUp();
    });
}
