#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <functional>

// Reads a multipart/form-data body as it arrives, in pieces of any size, and hands each part's
// headers and bytes on without holding a part whole.
class MultipartReader
{
public:
    struct Part
    {
        QByteArray name;     // of Content-Disposition
        QByteArray fileName; // of Content-Disposition, as sent
        QByteArray contentType;
    };

    std::function<void(const Part&)> partBegins;
    std::function<void(QByteArrayView)> partData;
    std::function<void()> partEnds;

    explicit MultipartReader(const QByteArray& boundary);

    // False once the body is malformed; later input is ignored.
    bool feed(QByteArrayView bytes);
    // The closing delimiter was read.
    bool isDone() const { return m_state == State::Done; }
    bool hasFailed() const { return m_state == State::Failed; }

    // The boundary parameter of a Content-Type value; empty when it has none.
    static QByteArray boundaryOf(const QByteArray& contentType);

private:
    enum class State { Body, AfterDelimiter, Headers, Done, Failed };
    bool readHeaders(QByteArrayView headers);

    QByteArray m_delimiter; // CRLF "--" boundary
    QByteArray m_buffer;
    State m_state = State::Body;
    bool m_inPart = false;
};
