/*
 * Carries one HTTP exchange through a small state machine driven by socket signals: Head gathers
 * and routes the request, Body feeds upload bytes through the multipart reader to disk, and
 * Sending pumps a stored file out. readSome() works the first two states and sendMore() the third,
 * and both ask allowance() how many bytes they may move in the current time slice. When a slice is
 * used up they return, and the m_turn timer calls them again. An answer or a finished download
 * ends in close(), which sets Closed so that later signals find nothing to do. The object deletes
 * itself when the socket reports the disconnect.
 */
#include "FileConnection.h"

#include "FileServer.h"
#include "PlatformServer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QMimeDatabase>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>
#include <QtNetwork/QTcpSocket>
#include <algorithm>

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qint64 kChunkBytes = 256 * 1024;
// What the socket may hold unsent (or unread) before the server waits for the peer.
constexpr qint64 kSocketBufferBytes = 1 << 20;
// Shorter slices would smooth the flow but wake the timer more often; the quota per slice is
// worked out from this value in allowance().
constexpr qint64 kSliceMs = 50;
constexpr qint64 kMinSlowBufferBytes = 4096;

// Counts from the first call, so that call gives 0. An elapsed timer is used because slice lengths
// must not jump when the wall clock is set.
qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// Codes without a case, such as the 403 from avatarList(), go out with the plain word "Status"; a
// client acts on the number, not on this text.
QByteArray statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// For the report and the log: no token of a query is written out.
QString redactedTarget(const QByteArray& target)
{
    // The name must follow the start of the text, a ? or an &, and the value runs to the next &.
    // So "/list?token=abc&type=avatar" becomes "/list?token=***&type=avatar", while "mytoken=abc"
    // stays as it is.
    static const QRegularExpression secret(
        QStringLiteral("((?:^|[?&])(?:token|password|pwd)=)[^&]*"),
        QRegularExpression::CaseInsensitiveOption);
    return QString::fromUtf8(target).replace(secret, QStringLiteral("\\1***"));
}

// A received name as one harmless path component.
QString safeName(QString name)
{
    // Both separators count whatever the host system, and the later one wins: "a/b\c.txt" gives
    // "c.txt". Without any separator both searches give -1 and the name is kept whole.
    const qsizetype slash =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    // Checked after the cutting, since that can leave nothing or only dots: "dir/" ends up empty
    // and "x/.." ends up as "..", and both become "file". Callers can therefore count on a name
    // that is not empty.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("file");
    return name;
}

// "<width>x<height>" of a stored picture; a file no image reader takes keeps its byte count.
QString pictureSize(const QString& path, qint64 bytes)
{
    const QSize size = QImageReader(path).size();
    if (!size.isValid())
        return QString::number(bytes);
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

FileConnection::FileConnection(QTcpSocket* socket, FileServer& server, QObject* parent)
    : QObject(parent), m_socket(socket), m_server(server), m_turn(new QTimer(this))
{
    // The socket becomes a child, so it lives exactly as long as this object needs it and is
    // destroyed along with it.
    m_socket->setParent(this);
    // With a bounded read buffer Qt stops taking bytes from the system once it is full, so a fast
    // sender is held back by TCP instead of filling memory.
    m_socket->setReadBufferSize(kSocketBufferBytes);
    m_turn->setSingleShot(true);
    // Needed because a used-up slice leaves no other wake-up: bytes already buffered raise no new
    // readyRead, and a socket with nothing left to send raises no bytesWritten.
    connect(m_turn, &QTimer::timeout, this, [this] {
        if (m_state == State::Sending)
            sendMore();
        else
            readSome();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &FileConnection::readSome);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_state == State::Sending)
            sendMore();
    });
    // The state tells whether the peer left early: in Body the partial upload is dropped, in
    // Sending the download is logged as aborted, and in Closed the exchange had already ended
    // here. deleteLater() is used because the signal may be raised from inside one of this
    // object's own methods.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_state == State::Body)
            abortUpload(QStringLiteral("aborted"));
        else if (m_state == State::Sending)
            m_server.platform().record(
                QStringLiteral("http-download %1 aborted").arg(m_downloadId));
        m_state = State::Closed;
        deleteLater();
    });
}

FileConnection::~FileConnection()
{
    // The file is open only while its part is arriving, so this removes a half-written upload when
    // the object goes away in between. A file already handed to the store is closed and stays.
    if (m_upload.isOpen()) {
        m_upload.close();
        m_upload.remove();
    }
}

// Grants up to `wanted` bytes from the quota of the current slice and charges them at once,
// whether or not the caller then moves them all. The quota belongs to this connection alone, so
// two parallel transfers each get the full rate. A rate of 0 means no limit.
qint64 FileConnection::allowance(qint64 wanted)
{
    const qint64 rate = m_server.rate();
    if (rate <= 0)
        return wanted;
    const qint64 now = monotonicMs();
    if (now - m_sliceStart >= kSliceMs) {
        m_sliceStart = now;
        m_sliceBytes = 0;
    }
    // At 100000 bytes per second a slice holds 5000 bytes. At 10 the division gives 0, which the
    // lower bound raises to 1, as otherwise the transfer would never move.
    const qint64 perSlice = qMax<qint64>(1, rate * kSliceMs / 1000);
    const qint64 left = perSlice - m_sliceBytes;
    if (left <= 0) {
        // Sleeps for the rest of the slice plus one millisecond, so that the next call surely
        // finds a new one: 20 ms into a slice the wait is 31 ms. A turn already pending is enough.
        if (!m_turn->isActive())
            m_turn->start(int(kSliceMs - (now - m_sliceStart)) + 1);
        return 0;
    }
    const qint64 granted = qMin(wanted, left);
    m_sliceBytes += granted;
    return granted;
}

void FileConnection::readSome()
{
    // A slowed server holds little unread, as a slow link would: the kernel's buffer is pinned
    // (or it grows to megabytes behind a fast sender), and a peer that gives up is noticed within
    // a few slices, not after all it had sent has trickled through.
    const qint64 rate = m_server.rate();
    // Done once per connection, at the first read that finds a rate set; later changes of the rate
    // alter the quota but not these buffers.
    if (rate > 0 && !m_slowBuffers) {
        m_slowBuffers = true;
        // At 100000 bytes per second the buffers get 5000 bytes; at 10000 the slice would be 500
        // and is raised to 4096.
        const qint64 slice =
            qBound<qint64>(kMinSlowBufferBytes, rate * kSliceMs / 1000, kSocketBufferBytes);
        m_socket->setReadBufferSize(slice);
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(slice));
    }
    // Loops because one readyRead can cover the head and much of the body. It ends when the socket
    // is empty, the slice is used up, or a reply has changed the state to Closed.
    while (m_state == State::Head || m_state == State::Body) {
        const qint64 available = m_socket->bytesAvailable();
        if (available <= 0)
            return;
        if (m_state == State::Head) {
            // No further than the head's end: a body that came along with it (all of a small
            // one does) is read at the server's rate, so its answer waits as on a slow link.
            const QByteArray seen = m_socket->peek(qMin<qint64>(available, kMaxHeadBytes + 4));
            // The blank line that ends the head may be split between two arrivals, so up to three
            // bytes already taken are searched again with the new ones. If m_head ends in "\r\n\r"
            // and "\n" comes next, the match is at 0 and take is 0 + 4 - 3 = 1, just the missing
            // byte.
            const qsizetype carried = qMin<qsizetype>(m_head.size(), 3);
            const qsizetype end = QByteArray(m_head.right(carried) + seen).indexOf("\r\n\r\n");
            const qint64 take = end < 0 ? seen.size() : end + 4 - carried;
            m_head += m_socket->read(take);
            if (!readHead())
                return;
            continue;
        }
        // The cap at m_remaining keeps the read within Content-Length, so m_remaining cannot fall
        // below zero. The cap at kChunkBytes keeps it within the buffer.
        const qint64 wanted = allowance(std::min({available, m_remaining, kChunkBytes}));
        if (wanted <= 0)
            return;
        // One buffer serves every connection and consumeBody() gets only a view of it, so the
        // bytes must be used up before the next read.
        static QByteArray buffer(kChunkBytes, Qt::Uninitialized);
        const qint64 got = m_socket->read(buffer.data(), wanted);
        if (got <= 0)
            return;
        consumeBody(QByteArrayView(buffer.constData(), got));
    }
}

// True when the head is complete and the exchange goes on with its body.
bool FileConnection::readHead()
{
    // Parses only once the blank line is there; until then it returns false with the state still
    // Head, and the next readyRead continues. An endless head is caught because readSome() takes
    // up to 65540 bytes at once, which is over the limit of 65536.
    const qsizetype end = m_head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_head.size() > kMaxHeadBytes)
            reply(400, "application/json", R"({"error":"request head too large"})");
        return false;
    }
    // readSome stops at the head's end: what follows is still the socket's.
    const QByteArray head = m_head.left(end);
    m_head.clear();

    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Exactly method, target and version, parted by single blanks; a doubled blank makes a fourth
    // piece and is refused.
    if (requestLine.size() != 3) {
        reply(400, "application/json", R"({"error":"bad request line"})");
        return false;
    }
    m_method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    const qsizetype question = target.indexOf('?');
    // The path stays percent-encoded here; only the public name after "/FileTransfer/p/" is
    // decoded, once the prefix has matched.
    m_path = question < 0 ? target : target.left(question);
    m_query.setQuery(QString::fromUtf8(question < 0 ? QByteArray() : target.mid(question + 1)));

    // -1 stands for a missing header, which is refused with 411 for uploads, whereas a stated 0 is
    // a valid length of an empty body.
    qint64 length = -1;
    bool chunked = false;
    bool expectContinue = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            length = value.toLongLong();
        else if (name == "content-type")
            m_contentType = value;
        else if (name == "transfer-encoding")
            chunked = value.toLower().contains("chunked");
        else if (name == "expect")
            expectContinue = value.toLower() == "100-continue";
    }
    // Recorded before routing, so requests that end in 404 or 411 show up in the log too.
    m_server.platform().record(
        QStringLiteral("http %1 %2").arg(QString::fromLatin1(m_method), redactedTarget(target)));

    if (m_method == "POST" && (m_path == "/upload" || m_path == "/FileTransfer/uploads")) {
        // The body's end is found by counting down Content-Length and there is no decoder for
        // chunks, so a chunked upload is refused even if it also states a length.
        if (chunked || length < 0) {
            reply(411, "application/json", R"({"error":"a Content-Length is required"})");
            return false;
        }
        const QByteArray boundary = MultipartReader::boundaryOf(m_contentType);
        if (boundary.isEmpty()) {
            reply(400, "application/json", R"({"error":"not multipart/form-data"})");
            return false;
        }
        m_reader = std::make_unique<MultipartReader>(boundary);
        m_remaining = length;
        // Clients that ask wait up to a second for this before they send a large body.
        if (expectContinue && m_socket->bytesAvailable() == 0)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        // May already finish the exchange when the length is 0, hence the state test that follows
        // instead of a plain true.
        startBody();
        return m_state == State::Body;
    }
    if (m_method == "GET" && m_path == "/list") {
        int status = 200;
        const QByteArray body = m_server.avatarList(
            m_query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded),
            m_query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded),
            m_query.queryItemValue(QStringLiteral("updateTime"), QUrl::FullyDecoded), &status);
        reply(status, "application/json", body);
        return false;
    }
    if (m_method == "GET" && (m_path == "/FileTransfer/down" || m_path == "/download")) {
        startDownload(m_query.queryItemValue(QStringLiteral("fileId"), QUrl::FullyDecoded), {});
        return false;
    }
    if (m_method == "GET" && m_path.startsWith("/FileTransfer/p/")) {
        startDownload({}, QUrl::fromPercentEncoding(m_path.mid(int(qstrlen("/FileTransfer/p/")))));
        return false;
    }
    reply(404, "application/json", R"({"error":"no such path"})");
    return false;
}

// Sets the reader's callbacks before any byte is fed. Between them m_inFilePart marks that the
// current part is the one being stored, so data of other parts passes without effect.
void FileConnection::startBody()
{
    m_state = State::Body;
    m_reader->partBegins = [this](const MultipartReader::Part& part) {
        // Only the first part named "file" is stored; a second one is skipped, since m_hadFilePart
        // is set by then.
        if (part.name != "file" || m_hadFilePart || m_upload.isOpen())
            return;
        m_upload.setFileName(m_server.newUploadPath());
        if (!m_upload.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_writeFailed = true;
            return;
        }
        m_partFileName = QUrl::fromPercentEncoding(part.fileName);
        m_inFilePart = true;
    };
    m_reader->partData = [this](QByteArrayView bytes) {
        if (!m_inFilePart)
            return;
        // Hash and size grow along with the data, so the stored file never has to be read again to
        // check or describe it.
        m_md5.addData(bytes);
        m_uploadSize += bytes.size();
        // A short write only sets the flag. The rest of the body is still read, and finishUpload()
        // gives the refusal at the end.
        if (m_upload.write(bytes.data(), bytes.size()) != bytes.size())
            m_writeFailed = true;
    };
    m_reader->partEnds = [this] {
        if (!m_inFilePart)
            return;
        m_inFilePart = false;
        m_hadFilePart = true;
        m_upload.close();
    };
    // With nothing to arrive, consumeBody() would never be called and the client would wait
    // without an answer.
    if (m_remaining == 0)
        finishUpload();
}

void FileConnection::consumeBody(QByteArrayView bytes)
{
    m_remaining -= bytes.size();
    m_reader->feed(bytes);
    if (m_remaining <= 0)
        finishUpload();
}

// Runs once the whole body has been consumed. The checks come first and each failure removes the
// temporary file; only then does the file enter the store, because the address in the answer needs
// the id given there.
void FileConnection::finishUpload()
{
    const QString path = QString::fromUtf8(m_path);
    // Closes the file before removing it, as some systems refuse to delete an open file.
    const auto fail = [&](const QString& why, const QByteArray& json) {
        if (m_upload.isOpen())
            m_upload.close();
        m_upload.remove();
        m_server.platform().record(QStringLiteral("http-upload %1 %2").arg(path, why));
        reply(400, "application/json", json);
    };
    if (!m_reader->isDone())
        return fail(QStringLiteral("malformed"), R"({"error":"malformed multipart body"})");
    if (!m_hadFilePart)
        return fail(QStringLiteral("no-file"), R"({"error":"no part named \"file\""})");
    if (m_writeFailed)
        return fail(QStringLiteral("write-failed"), R"({"error":"cannot store the file"})");
    const QString md5 = QString::fromLatin1(m_md5.result().toHex());
    // Lower-cased because toHex() writes lower-case digits. The check is optional: a request
    // without hashCode skips it.
    const QString hashCode =
        m_query.queryItemValue(QStringLiteral("hashCode"), QUrl::FullyDecoded).toLower();
    if (!hashCode.isEmpty() && hashCode != md5)
        return fail(QStringLiteral("hash-mismatch"), R"({"error":"hashCode mismatch"})");

    // An avatar is stored only for the account it names, proved by its token.
    const bool avatar =
        m_query.queryItemValue(QStringLiteral("category")) == QLatin1String("pri") &&
        m_query.queryItemValue(QStringLiteral("type")) == QLatin1String("avatar");
    if (avatar && m_server.accountForToken(
                      m_query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)) !=
                      m_query.queryItemValue(QStringLiteral("profileId"), QUrl::FullyDecoded))
        return fail(QStringLiteral("bad-token"), R"({"error":"bad token"})");

    // The name in the query goes before the one in the part header; if both are empty, safeName()
    // supplies "file".
    QString name = m_query.queryItemValue(QStringLiteral("fileName"), QUrl::FullyDecoded);
    if (name.isEmpty())
        name = m_partFileName;
    const FileServer::StoredFile& stored =
        m_server.store(m_upload.fileName(), safeName(name), m_uploadSize, md5);
    m_server.platform().record(QStringLiteral("http-upload %1 id=%2 size=%3 md5=%4 name=%5 ok")
                                   .arg(path, stored.id)
                                   .arg(stored.size)
                                   .arg(md5, stored.name));

    // The order of the cases matters: an avatar gets its own form of address on either upload
    // path, and needIcon is looked at only for plain "/upload".
    QString url;
    if (avatar) {
        url = m_server.avatarAddress(stored);
    } else if (m_path == "/FileTransfer/uploads") {
        url = m_server.base() + QStringLiteral("/FileTransfer/p/") +
              QString::fromLatin1(QUrl::toPercentEncoding(stored.publicName));
    } else if (m_query.queryItemValue(QStringLiteral("needIcon")) == QLatin1String("true")) {
        // A chat picture: one address naming the thumbnail and the full size, each with the
        // picture's width x height (the thumbnail is the same bytes).
        const FileServer::StoredFile& thumbnail = m_server.addAlias(stored);
        const QString size = pictureSize(stored.path, stored.size);
        // With the picture stored as f1, its alias as f2 and a size of 640x480, the address
        // carries fileId=f2, picSize=640x480, srcFileId=f1 and srcPicSize=640x480.
        url = m_server.base() + QStringLiteral("/download?category=pub&type=im&fileId=") +
              thumbnail.id + QStringLiteral("&picSize=") + size + QStringLiteral("&srcFileId=") +
              stored.id + QStringLiteral("&srcPicSize=") + size;
    } else {
        // When this address is requested, readHead() looks up fileId alone; the name and size in
        // it do not choose the file.
        url = m_server.base() + QStringLiteral("/FileTransfer/down?fileId=") + stored.id +
              QStringLiteral("&&fileName=") +
              QString::fromLatin1(QUrl::toPercentEncoding(stored.name)) +
              QStringLiteral("&&size=") + QString::number(stored.size);
    }
    QVariantMap answer{{QStringLiteral("fileId"), stored.id},
                       {QStringLiteral("size"), stored.size},
                       {QStringLiteral("hashCode"), md5}};
    // The mode shapes only the answer. By now the file is stored and recorded, so it can be
    // fetched even if the client was told "refused".
    switch (m_server.replyMode()) {
    case FileServer::ReplyMode::Normal:
        answer.insert(QStringLiteral("url"), url);
        replyJson(200, answer);
        break;
    case FileServer::ReplyMode::NoUrl:
        replyJson(200, answer);
        break;
    case FileServer::ReplyMode::NotJson:
        reply(200, "text/plain", "stored");
        break;
    case FileServer::ReplyMode::Status:
        replyJson(m_server.replyStatus(), {{QStringLiteral("error"), QStringLiteral("refused")}});
        break;
    }
}

void FileConnection::abortUpload(const QString& why)
{
    if (m_upload.isOpen())
        m_upload.close();
    m_upload.remove();
    m_server.platform().record(
        QStringLiteral("http-upload %1 %2").arg(QString::fromUtf8(m_path), why));
}

// Callers fill in one argument: an id, or a public name with an empty id. A "/download" without
// fileId leaves both empty, finds nothing and ends in 404.
void FileConnection::startDownload(const QString& id, const QString& publicName)
{
    const FileServer::StoredFile* stored =
        id.isEmpty() ? m_server.findByPublicName(publicName) : m_server.findById(id);
    if (!stored) {
        m_server.platform().record(
            QStringLiteral("http-download %1 not-found").arg(id.isEmpty() ? publicName : id));
        reply(404, "application/json", R"({"error":"no such file"})");
        return;
    }
    m_download.setFileName(stored->path);
    if (!m_download.open(QIODevice::ReadOnly)) {
        reply(500, "application/json", R"({"error":"cannot read the file"})");
        return;
    }
    // Id and size are copied because sending goes on long after this call, while `stored` points
    // into the server's table.
    m_downloadId = stored->id;
    m_downloadSize = stored->size;
    // Judged by the extension of the stored name, as the file on disk is named by its id and has
    // none.
    const QString type =
        QMimeDatabase().mimeTypeForFile(stored->name, QMimeDatabase::MatchExtension).name();
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + type.toLatin1() +
                      "\r\nContent-Length: " + QByteArray::number(stored->size) +
                      "\r\nContent-Disposition: attachment; filename*=UTF-8''" +
                      QUrl::toPercentEncoding(stored->name) + "\r\nConnection: close\r\n\r\n";
    // The head is written without asking allowance(), so only the file's bytes count against the
    // rate.
    m_socket->write(head);
    m_state = State::Sending;
    sendMore();
}

void FileConnection::sendMore()
{
    // Stops at 1 MiB unsent so that a large file is not pulled into memory for a slow client;
    // bytesWritten resumes the loop as the socket drains.
    while (m_state == State::Sending && m_socket->bytesToWrite() < kSocketBufferBytes) {
        // Reached at once for an empty file. "done" means that the last byte was handed to the
        // socket, not that the client has received it.
        if (m_download.pos() >= m_downloadSize) {
            m_download.close();
            m_server.platform().record(QStringLiteral("http-download %1 size=%2 done")
                                           .arg(m_downloadId)
                                           .arg(m_downloadSize));
            close();
            return;
        }
        const qint64 wanted = allowance(kChunkBytes);
        if (wanted <= 0)
            return;
        // One buffer for every piece: a fresh large allocation is mapped in each time.
        static QByteArray buffer(kChunkBytes, Qt::Uninitialized);
        const qint64 got = m_download.read(buffer.data(), wanted);
        // The head has already promised a Content-Length, so no error answer can follow; closing
        // early lets the client see that bytes are missing.
        if (got <= 0) {
            close();
            return;
        }
        m_socket->write(buffer.constData(), got);
    }
}

// Ends the exchange as well as answering it: after this call the state is Closed, and callers must
// return without touching the request further.
void FileConnection::reply(int status, const QByteArray& type, const QByteArray& body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    if (!type.isEmpty())
        out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    m_socket->write(out + body);
    close();
}

void FileConnection::replyJson(int status, const QVariantMap& object)
{
    reply(status, "application/json",
          QJsonDocument::fromVariant(object).toJson(QJsonDocument::Compact));
}

void FileConnection::close()
{
    // Set before disconnecting, because the disconnected signal can arrive within that call and
    // its handler would otherwise log an abort.
    m_state = State::Closed;
    m_turn->stop();
    // Qt sends what is still waiting in the socket before it closes, so an answer written just
    // before is not cut off.
    m_socket->disconnectFromHost();
}
