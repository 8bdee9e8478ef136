/*
 * Receives a file in-band, as Base64 blocks inside IQ stanzas. An accepted open resets the byte
 * count, opens the part file and sets `m_reading`; after that each data IQ is decoded, written,
 * counted and acknowledged until `m_totalSize` is reached. An inactivity timer, restarted by the
 * open and by each block of this stream, fails the transfer when the sender goes quiet. All of it
 * runs through `perform()` on the transfer queue, which guards the shared state.
 */
#include "Base/Tools/NRFileManager/Online/XMPPSocksIncomingFileTransfer.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/Online/IBBBlocks.h"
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

void XMPPSocksIncomingFileTransfer::sendIBBAcceptance(const XMLElementPtr& open)
{
    if (!open)
        return;
    perform([this, open] {
        // Only for the offer this transfer holds, from its sender, while it is not refused.
        const XMLElementPtr request = XMPPFileNegotiation::childAt(open, 0);
        // The open may come before the acceptance is recorded, so a known offer is enough.
        const bool known = m_accepted || m_state == OfferKnown;
        if (m_refused || !known || !request || request->attribute(QStringLiteral("sid")) != sid() ||
            open->attribute(QStringLiteral("from")).compare(senderJID(), Qt::CaseInsensitive) !=
                0) {
            // Refusing changes no state: a transfer already under way goes on.
            refuseIBBOpen(open);
            return;
        }
        send(result(open));
        dropConnection();
        // The in-band stream starts at the file's first byte, so bytes counted on an earlier
        // connection must not count towards the total.
        m_received = 0;
        if (!openPartFile()) {
            failWithReason(QStringLiteral("Unable to write the received file."));
            return;
        }
        // Set only once the file is open; until then data blocks are ignored.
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

// `open` must not be null. Its id is echoed so that the sender can match the error to its request.
void XMPPSocksIncomingFileTransfer::refuseIBBOpen(const XMLElementPtr& open)
{
    XMLElementPtr iq = XMLElement::create(QStringLiteral("iq"));
    iq->setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    iq->setAttribute(QStringLiteral("to"), open->attribute(QStringLiteral("from")));
    iq->setAttribute(QStringLiteral("id"), open->attribute(QStringLiteral("id")));
    XMLElementPtr error = XMLElement::create(QStringLiteral("error"));
    error->setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
    error->addChild(XMLElement::create(QStringLiteral("not-acceptable"), NS::stanzas()));
    iq->addChild(error);
    send(iq);
}

void XMPPSocksIncomingFileTransfer::processReceivedIBBDataIQ(const XMLElementPtr& data)
{
    if (!data)
        return;
    perform([this, data] {
        if (!m_reading)
            return;
        // The last argument is the number of bytes still missing: with 10000 expected and 8192
        // received it is 1808.
        const IBBBlocks::Block block =
            IBBBlocks::readData(data, sid(), senderJID(), m_totalSize - m_received);
        // Checked before the timer is restarted, so blocks of other streams can't keep a silent
        // transfer alive.
        if (block.status == IBBBlocks::Block::NotOurs)
            return;
        resetIBBTimer(limits().ibbInactivityMs / 1000.0);
        if (block.status == IBBBlocks::Block::Bad) {
            failWithReason(QStringLiteral("The in-band block is not Base64."));
            return;
        }
        const QByteArray& bytes = block.bytes;
        // Written before it is counted and acknowledged, so a result tells the sender that the
        // block reached appendToFile() successfully.
        if (!appendToFile(bytes)) {
            failWithReason(QStringLiteral("Unable to write the received file."));
            return;
        }
        m_received += bytes.size();
        // Sent before transferSuccess(), so the last block is acknowledged too.
        send(result(data));
        if (m_received >= m_totalSize)
            transferSuccess();
    });
}

// Takes seconds, while the limits are in milliseconds: 20000 / 1000.0 gives 20.0 and starts the
// timer with 20000. A call while it runs begins the full period again.
void XMPPSocksIncomingFileTransfer::resetIBBTimer(double seconds)
{
    perform([this, seconds] {
        if (!m_ibbTimer) {
            // Created on first use and inside perform(), so that it belongs to the transfer
            // queue's thread, where it is started and stopped.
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

// Only stops the timer; the object is kept and the next reset starts it again.
void XMPPSocksIncomingFileTransfer::cancelIBBTimer()
{
    perform([this] {
        if (m_ibbTimer)
            m_ibbTimer->stop();
    });
}
