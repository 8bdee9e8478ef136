#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

// Reads one HTTP/1.1 answer from bytes as they arrive: the status line and headers (interim
// "1xx" answers skipped), then a body framed by Content-Length, by chunks, or by the end of the
// connection. What it holds is bounded: the head by kMaxHeadBytes, the body by the limit given.
// No I/O of its own.
class HttpAnswerReader
{
public:
    enum class State { Reading, Done, Failed };
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // A chunk-size line longer than this is no chunk-size line.
    static constexpr qsizetype kMaxChunkLineBytes = 1024;

    explicit HttpAnswerReader(qint64 maxBodyBytes);

    // Takes the next bytes; nothing more is taken once the answer is done or failed.
    State feed(QByteArrayView bytes);
    // The connection ended: a body that runs to the end of the connection is complete.
    State finish();

    State state() const { return m_state; }
    int status() const { return m_status; }
    QByteArray contentType() const { return m_contentType; }
    const QByteArray& body() const { return m_body; }
    // Why it failed; tooLarge() when the body would pass the limit.
    QString error() const { return m_error; }
    bool tooLarge() const { return m_tooLarge; }
    qint64 maxBodyBytes() const { return m_maxBody; }

private:
    bool readHead();
    bool readChunks();
    bool appendBody(QByteArrayView bytes);
    State fail(const QString& reason);

    qint64 m_maxBody;
    State m_state = State::Reading;
    QByteArray m_in;
    bool m_haveHead = false;
    int m_status = 0;
    QByteArray m_contentType;
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    QByteArray m_body;
    QString m_error;
    bool m_tooLarge = false;
};
