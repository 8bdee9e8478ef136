// ctest-label: net
// The slowed file server ("file-rate"): an upload's answer waits until its body has been read at
// the set rate, however much of the body came in with the request's head.
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QTcpSocket>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The server reads a slowed body in slices of this length (tools/devserver/FileConnection.cpp).
constexpr qint64 kSliceMs = 50;

QByteArray uploadRequest(const QByteArray& data)
{
    const QByteArray body =
        "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"slow.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
        data + "\r\n--b0undary--\r\n";
    return "POST /upload?fileName=slow.bin HTTP/1.1\r\nHost: test\r\n"
           "Content-Type: multipart/form-data; boundary=b0undary\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(FileRateNetTest, TheAnswerWaitsForTheBodyReadAtTheRate)
{
    DevServer server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    struct Case
    {
        const char* what;
        qint64 bodyBytes;
        qint64 rate;
    };
    // A small picture comes whole with the head; a larger body also fills the head's first read.
    const Case cases[] = {
        {"a body that comes with the head", 6000, 8000},
        {"a body past the head's first read", 100 * 1024, 64000},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(server.command(QStringLiteral("file-rate %1").arg(c.rate)), QStringLiteral("OK"))
            << c.what;
        QByteArray data(c.bodyBytes, Qt::Uninitialized);
        for (qint64 i = 0; i < c.bodyBytes; ++i)
            data[i] = char(i * 31 % 251);
        QTcpSocket socket;
        socket.connectToHost(server.address(), server.filePort());
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
            << c.what;
        QByteArray answer;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
        QElapsedTimer clock;
        clock.start();
        // One write: the whole request reaches the server's buffers at once.
        socket.write(uploadRequest(data));
        ASSERT_TRUE(waitUntil([&] { return answer.contains("\r\n\r\n"); }, 30000)) << c.what;
        const qint64 elapsed = clock.elapsed();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << c.what << ": " << answer.constData();
        // All but the first slice's share is read one slice after another.
        const qint64 perSlice = c.rate * kSliceMs / 1000;
        const qint64 least = (c.bodyBytes - perSlice) * 1000 / c.rate - kSliceMs;
        EXPECT_GE(elapsed, least) << c.what;
        EXPECT_FALSE(
            server.waitForReport(QStringLiteral("size=%1 md5=").arg(c.bodyBytes)).isEmpty())
            << c.what << ": the body was not stored whole";
    }
    server.command(QStringLiteral("file-rate 0"));
}

} // namespace
