#include "Platform/MultipartUpload.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>
#include <sys/socket.h>

namespace {

// A file is read in pieces of this size, and the socket is kept this full: large enough that a
// 200 MiB body takes a few hundred turns of the event loop, small enough to stay out of memory.
constexpr qint64 kReadChunkBytes = 256 * 1024;
constexpr qint64 kSocketHighWater = 1024 * 1024;
// Progress is told every this many bytes, and once at the end.
constexpr qint64 kProgressStepBytes = 256 * 1024;

// The quoted-string form of a Content-Disposition parameter.
QByteArray quoted(const QString& value)
{
    QByteArray out = value.toUtf8();
    out.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    return '"' + out + '"';
}

QByteArray newBoundary()
{
    quint32 words[6];
    QRandomGenerator::system()->fillRange(words);
    return "tessel-" + QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

} // namespace

MultipartUpload::MultipartUpload(const QUrl& url, int timeoutMs, qint64 maxAnswerBytes,
                                 HttpClient::Progress progress, Finished finished, QObject* parent)
    : QObject(parent), m_url(url), m_timeoutMs(timeoutMs), m_progress(std::move(progress)),
      m_finished(std::move(finished)), m_boundary(newBoundary()), m_answer(maxAnswerBytes)
{}

MultipartUpload::~MultipartUpload() = default;

bool MultipartUpload::prepare(const QList<HttpFormPart>& parts, QString* error)
{
    for (const HttpFormPart& part : parts) {
        QByteArray head =
            "--" + m_boundary + "\r\nContent-Disposition: form-data; name=" + quoted(part.name);
        if (!part.fileName.isEmpty())
            head += "; filename=" + quoted(part.fileName);
        head += "\r\n";
        if (!part.contentType.isEmpty())
            head += "Content-Type: " + part.contentType.toUtf8() + "\r\n";
        head += "\r\n";
        if (part.filePath.isEmpty()) {
            head += part.data;
            head += "\r\n";
            m_pieces.push_back({std::move(head), nullptr, 0});
            continue;
        }
        auto file = std::make_unique<QFile>(part.filePath);
        // Unbuffered: the pieces are large, a second copy through QFile's buffer buys nothing.
        if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            *error = QStringLiteral("cannot read ") + part.filePath;
            return false;
        }
        const qint64 size = file->size();
        m_pieces.push_back({std::move(head), nullptr, 0});
        m_pieces.push_back({{}, std::move(file), size});
        m_pieces.push_back({"\r\n", nullptr, 0});
    }
    m_pieces.push_back({"--" + m_boundary + "--\r\n", nullptr, 0});
    m_bodySize = 0;
    for (const Piece& piece : m_pieces)
        m_bodySize += piece.file ? piece.fileSize : piece.bytes.size();
    return true;
}

void MultipartUpload::start()
{
    const bool secure = m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (secure && !QSslSocket::supportsSsl()) {
        fail(HttpClient::NetworkFailure, QStringLiteral("TLS is not available"));
        return;
    }
    m_socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
    // The answer is taken in pieces as it comes; the socket holds no more than one of them.
    m_socket->setReadBufferSize(kReadChunkBytes);
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(m_timeoutMs);
    connect(m_idle, &QTimer::timeout, this,
            [this] { fail(HttpClient::NetworkFailure, QStringLiteral("the transfer timed out")); });

    const auto begin = [this] {
        QByteArray target =
            m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!target.startsWith('/'))
            target.prepend('/');
        QByteArray head =
            "POST " + target + " HTTP/1.1\r\nHost: " +
            m_url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toUtf8() +
            "\r\nContent-Type: multipart/form-data; boundary=" + m_boundary +
            "\r\nContent-Length: " + QByteArray::number(m_bodySize) +
            "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
        m_socket->write(head);
        m_idle->start();
        sendMore();
    };
    if (secure)
        connect(static_cast<QSslSocket*>(m_socket), &QSslSocket::encrypted, this, begin);
    else
        connect(m_socket, &QTcpSocket::connected, this, begin);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        m_idle->start();
        reportProgress(false);
        sendMore();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        m_idle->start();
        readAnswer();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, &MultipartUpload::socketClosed);
    connect(m_socket, &QTcpSocket::disconnected, this, &MultipartUpload::socketClosed);

    const quint16 port = quint16(m_url.port(secure ? 443 : 80));
    m_idle->start();
    if (secure)
        static_cast<QSslSocket*>(m_socket)->connectToHostEncrypted(m_url.host(), port);
    else
        m_socket->connectToHost(m_url.host(), port);
}

void MultipartUpload::cancel()
{
    fail(HttpClient::Cancelled, QStringLiteral("cancelled"));
}

void MultipartUpload::sendMore()
{
    while (!m_done && m_current < m_pieces.size() && m_socket->bytesToWrite() < kSocketHighWater) {
        Piece& piece = m_pieces[m_current];
        if (!piece.file) {
            m_socket->write(piece.bytes);
            m_queued += piece.bytes.size();
            ++m_current;
            continue;
        }
        const qint64 wanted = qMin(kReadChunkBytes, piece.fileSize - m_fileOffset);
        if (wanted <= 0) {
            piece.file.reset();
            m_fileOffset = 0;
            ++m_current;
            continue;
        }
        if (m_buffer.size() < kReadChunkBytes)
            m_buffer.resize(kReadChunkBytes);
        const qint64 got = piece.file->read(m_buffer.data(), wanted);
        if (got <= 0) {
            // The length is already on the wire: a file cut short cannot be sent as it was.
            fail(HttpClient::BadInput,
                 QStringLiteral("%1 changed while it was sent").arg(piece.file->fileName()));
            return;
        }
        m_socket->write(m_buffer.constData(), got);
        m_queued += got;
        m_fileOffset += got;
    }
}

void MultipartUpload::reportProgress(bool force)
{
    if (!m_progress || m_done)
        return;
    const qint64 sent = qBound<qint64>(0, m_queued - m_socket->bytesToWrite(), m_bodySize);
    if (sent == m_reported)
        return;
    // The first bytes out are told at once: a cancel that answers them stops the transfer
    // before much of it is in flight.
    if (!force && m_reported >= 0 && sent < m_bodySize && sent - m_reported < kProgressStepBytes)
        return;
    m_reported = sent;
    m_progress(sent, m_bodySize);
}

void MultipartUpload::readAnswer()
{
    if (m_done)
        return;
    // Read a piece at a time: the reader holds no more of the answer than its limit.
    constexpr qint64 kReadBytes = 64 * 1024;
    while (!m_done && m_socket->bytesAvailable() > 0 &&
           m_answer.state() == HttpAnswerReader::State::Reading) {
        const QByteArray bytes = m_socket->read(kReadBytes);
        if (bytes.isEmpty())
            break;
        m_answer.feed(bytes);
    }
    answerRead();
}

void MultipartUpload::answerRead()
{
    if (m_answer.state() == HttpAnswerReader::State::Done)
        finish(m_answer.status(), {});
    else if (m_answer.state() == HttpAnswerReader::State::Failed)
        fail(m_answer.tooLarge() ? HttpClient::TooLarge : HttpClient::NetworkFailure,
             m_answer.error());
}

void MultipartUpload::socketClosed()
{
    if (m_done)
        return;
    // What the server said before it closed still counts.
    readAnswer();
    if (m_done)
        return;
    const QString reason = m_socket->error() == QAbstractSocket::UnknownSocketError
                               ? QStringLiteral("the server closed the connection")
                               : m_socket->errorString();
    if (m_answer.finish() == HttpAnswerReader::State::Done) {
        finish(m_answer.status(), {});
        return;
    }
    fail(HttpClient::NetworkFailure, reason);
}

void MultipartUpload::fail(HttpClient::ErrorCode code, const QString& text)
{
    finish(0, Error(HttpClient::errorDomain(), code, text));
}

void MultipartUpload::finish(int status, const Error& error)
{
    if (m_done)
        return;
    if (!error)
        reportProgress(true);
    m_done = true;
    if (m_idle)
        m_idle->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        // A plain close would still send all the kernel holds of the body (megabytes on a fast
        // link): an ended upload resets the connection instead.
        const qintptr fd = m_socket->socketDescriptor();
        if (error && fd >= 0) {
            const linger reset{1, 0};
            ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        m_socket->abort();
    }
    for (Piece& piece : m_pieces)
        piece.file.reset();
    const Finished finished = std::move(m_finished);
    m_finished = nullptr;
    if (finished)
        finished(status, m_answer.contentType(), error ? QByteArray() : m_answer.body(), error);
    deleteLater();
}
