/*
 * Turns the raw bytes of one HTTP answer into a status, a content type and a body. feed() gathers
 * input in m_in until readHead() finds a whole head, then either cuts the rest to the announced
 * length or lets readChunks() take whole chunks out of m_in. Body bytes pass through appendBody(),
 * which keeps the size limit. Done and Failed are final. The caller must call finish() when the
 * connection closes, since a body without length or chunks ends only there.
 */
#include "Platform/HttpAnswerReader.h"

#include <QtCore/QList>

HttpAnswerReader::HttpAnswerReader(qint64 maxBodyBytes) : m_maxBody(qMax<qint64>(0, maxBodyBytes))
{}

HttpAnswerReader::State HttpAnswerReader::fail(const QString& reason)
{
    // Drops the partial body and the unread input, so views into m_in are dead after this; a
    // status and content type already read stay.
    m_state = State::Failed;
    m_error = reason;
    m_in.clear();
    m_body.clear();
    return m_state;
}

bool HttpAnswerReader::appendBody(QByteArrayView bytes)
{
    // A body of exactly the limit passes: with a limit of 10 and 8 bytes held, 2 more fit and 3
    // fail the whole answer.
    if (qint64(m_body.size()) + bytes.size() > m_maxBody) {
        m_tooLarge = true;
        fail(QStringLiteral("the answer is larger than %1 bytes").arg(m_maxBody));
        return false;
    }
    m_body.append(bytes);
    return true;
}

HttpAnswerReader::State HttpAnswerReader::feed(QByteArrayView bytes)
{
    if (m_state != State::Reading)
        return m_state;
    if (!m_haveHead) {
        m_in.append(bytes);
        if (!readHead())
            return m_state;
        // readHead() left the bytes after the head in m_in, so they must not be appended a second
        // time below.
        bytes = {};
    }
    if (m_chunked) {
        m_in.append(bytes);
        if (readChunks() && m_state == State::Reading)
            m_state = State::Done;
        return m_state;
    }
    // The head's left-overs first, then the new bytes, each only as far as the length says.
    const QByteArray pending = std::exchange(m_in, QByteArray());
    for (QByteArrayView piece : {QByteArrayView(pending), bytes}) {
        // With a length of 10 and 8 bytes held, a piece of 5 is cut to 2; what follows the body is
        // dropped.
        if (m_contentLength >= 0)
            piece = piece.first(qMin<qint64>(piece.size(), m_contentLength - m_body.size()));
        if (!appendBody(piece))
            return m_state;
    }
    if (m_contentLength >= 0 && m_body.size() >= m_contentLength)
        m_state = State::Done;
    return m_state;
}

HttpAnswerReader::State HttpAnswerReader::finish()
{
    if (m_state != State::Reading)
        return m_state;
    // Without a length or chunks, the closed connection is the only mark of the body's end; with
    // either, it came too soon.
    if (m_haveHead && !m_chunked && m_contentLength < 0) {
        m_state = State::Done;
        return m_state;
    }
    return fail(m_haveHead ? QStringLiteral("the answer ended early")
                           : QStringLiteral("the server closed the connection"));
}

bool HttpAnswerReader::readHead()
{
    for (;;) {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_in.size() > kMaxHeadBytes)
                fail(QStringLiteral("the answer's head is too large"));
            return false;
        }
        if (end > kMaxHeadBytes) {
            fail(QStringLiteral("the answer's head is too large"));
            return false;
        }
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        // Removed before the status is judged, so that after an interim answer the loop searches
        // for the next head.
        m_in.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            fail(QStringLiteral("the answer is not HTTP"));
            return false;
        }
        // An interim answer ("100 Continue") is followed by the real one.
        if (status < 200)
            continue;
        m_status = status;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-type") {
                m_contentType = value;
            } else if (name == "content-length") {
                m_contentLength = value.toLongLong(&ok);
                if (!ok || m_contentLength < 0) {
                    fail(QStringLiteral("bad Content-Length"));
                    return false;
                }
            } else if (name == "transfer-encoding") {
                m_chunked = value.toLower().contains("chunked");
            }
        }
        // These answers have no body, yet a 304 may announce a length; without this, feed() would
        // wait for bytes that never come.
        if (status == 204 || status == 304)
            m_contentLength = 0;
        // Said before a byte of it is read.
        if (!m_chunked && m_contentLength > m_maxBody) {
            m_tooLarge = true;
            fail(QStringLiteral("the answer is larger than %1 bytes").arg(m_maxBody));
            return false;
        }
        m_haveHead = true;
        if (!m_chunked && m_contentLength == 0)
            m_state = State::Done;
        return m_state == State::Reading;
    }
}

// True once the last chunk is read; the pieces read so far have moved to the body.
bool HttpAnswerReader::readChunks()
{
    for (;;) {
        const qsizetype lineEnd = m_in.indexOf("\r\n");
        if (lineEnd < 0 || lineEnd > kMaxChunkLineBytes) {
            if (lineEnd > kMaxChunkLineBytes || m_in.size() > kMaxChunkLineBytes)
                fail(QStringLiteral("bad chunk in the answer"));
            return false;
        }
        bool ok = false;
        // An extension after the semicolon is ignored: "1a;x=y" gives 26.
        const QByteArray sizeText = m_in.left(lineEnd).split(';').value(0).trimmed();
        const qint64 size = sizeText.toLongLong(&ok, 16);
        // toLongLong() accepts a sign, so "+5" and "-0" would pass the range check alone.
        if (!ok || size < 0 || sizeText.startsWith('-') || sizeText.startsWith('+')) {
            fail(QStringLiteral("bad chunk in the answer"));
            return false;
        }
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            const QByteArrayView rest = QByteArrayView(m_in).sliced(lineEnd + 2);
            if (rest.startsWith("\r\n") || rest.indexOf("\r\n\r\n") >= 0) {
                m_in.clear();
                return true;
            }
            if (rest.size() > kMaxHeadBytes)
                fail(QStringLiteral("the answer's trailers are too large"));
            return false;
        }
        // Judged on the announced size, before the data arrives; subtracting avoids the overflow
        // that adding a huge size could cause.
        if (size > m_maxBody - m_body.size()) {
            m_tooLarge = true;
            fail(QStringLiteral("the answer is larger than %1 bytes").arg(m_maxBody));
            return false;
        }
        // Waits for the whole chunk and its line end: "5\r\nhello\r\n" has lineEnd 1 and 10 bytes,
        // so 7 remain and 7 are needed.
        if (m_in.size() - lineEnd - 2 < size + 2)
            return false;
        if (!appendBody(QByteArrayView(m_in).sliced(lineEnd + 2, size)))
            return false;
        m_in.remove(0, lineEnd + 2 + size + 2);
    }
}
