/*
 * Splits a multipart/form-data body that arrives in pieces and reports it through the callbacks
 * partBegins, partData and partEnds. feed appends the bytes to a buffer and runs a state machine
 * over it, from Body to AfterDelimiter to Headers and back to Body, until the closing delimiter or
 * an error ends it. Bytes not yet decided on stay buffered for the next call. The callbacks should
 * be set before the first feed, since an unset one is skipped.
 */
#include "MultipartReader.h"

#include <QtCore/QList>

namespace {

constexpr qsizetype kMaxHeaderBytes = 16 * 1024;

// The value of `key` in a header's parameters ("form-data; name=\"file\""), quotes removed.
QByteArray parameter(const QByteArray& value, const QByteArray& key)
{
    for (QByteArray item : value.split(';')) {
        item = item.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq < 0 || item.left(eq).trimmed().toLower() != key)
            continue;
        QByteArray v = item.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2).replace("\\\"", "\"").replace("\\\\", "\\");
        return v;
    }
    return {};
}

} // namespace

// Starting in Body with no part open makes feed search for the first delimiter and drop whatever
// stands before it.
MultipartReader::MultipartReader(const QByteArray& boundary) : m_delimiter("\r\n--" + boundary)
{
    // The first delimiter has no line break before it: lend it one.
    m_buffer = "\r\n";
}

QByteArray MultipartReader::boundaryOf(const QByteArray& contentType)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return {};
    // The original value is passed, not the lowercased one, because a boundary is case-sensitive.
    return parameter(contentType, "boundary");
}

bool MultipartReader::feed(QByteArrayView bytes)
{
    if (m_state == State::Failed)
        return false;
    if (m_state == State::Done)
        return true;
    m_buffer.append(bytes.data(), bytes.size());
    qsizetype pos = 0;
    for (;;) {
        const QByteArrayView rest = QByteArrayView(m_buffer).sliced(pos);
        if (m_state == State::Body) {
            const qsizetype found = rest.indexOf(m_delimiter);
            if (found < 0) {
                // Keep what could be the start of a delimiter split across two reads.
                const qsizetype safe = rest.size() - (m_delimiter.size() - 1);
                // With a 6-byte delimiter and 20 bytes left, 15 go out and 5 stay, as a whole
                // delimiter would have been found. The view points into m_buffer, so it holds only
                // during the callback.
                if (safe > 0) {
                    if (m_inPart && partData)
                        partData(rest.first(safe));
                    pos += safe;
                }
                break;
            }
            // Bytes before the first delimiter belong to no part. An empty part gets partEnds
            // without any partData.
            if (m_inPart) {
                if (found > 0 && partData)
                    partData(rest.first(found));
                if (partEnds)
                    partEnds();
                m_inPart = false;
            }
            pos += found + m_delimiter.size();
            m_state = State::AfterDelimiter;
        } else if (m_state == State::AfterDelimiter) {
            // Two bytes decide between the end of the body and another part, so wait for both.
            if (rest.size() < 2)
                break;
            if (rest.startsWith("--")) {
                m_state = State::Done;
                m_buffer.clear();
                return true;
            }
            if (!rest.startsWith("\r\n")) {
                m_state = State::Failed;
                return false;
            }
            pos += 2;
            m_state = State::Headers;
        } else if (m_state == State::Headers) {
            const qsizetype end = rest.indexOf("\r\n\r\n");
            if (end < 0) {
                if (rest.size() > kMaxHeaderBytes) {
                    m_state = State::Failed;
                    return false;
                }
                break;
            }
            if (!readHeaders(rest.first(end))) {
                m_state = State::Failed;
                return false;
            }
            pos += end + 4;
            // The part's body starts right here; a delimiter search must see its line break.
            m_state = State::Body;
        } else {
            break;
        }
    }
    // Consumed bytes are removed only after the loop, which keeps `pos` and the views valid while
    // it runs.
    m_buffer.remove(0, pos);
    return true;
}

bool MultipartReader::readHeaders(QByteArrayView headers)
{
    Part part;
    bool disposition = false;
    for (const QByteArray& line : headers.toByteArray().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const qsizetype colon = trimmed.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArray name = trimmed.left(colon).trimmed().toLower();
        const QByteArray value = trimmed.mid(colon + 1).trimmed();
        if (name == "content-disposition") {
            disposition = true;
            part.name = parameter(value, "name");
            part.fileName = parameter(value, "filename");
        } else if (name == "content-type") {
            part.contentType = value;
        }
    }
    // A part without Content-Disposition fails the whole body, before partBegins is called.
    if (!disposition)
        return false;
    m_inPart = true;
    if (partBegins)
        partBegins(part);
    return true;
}
