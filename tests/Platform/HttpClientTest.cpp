/*
 * Runs HttpClient over real loopback connections and checks what reaches the server and what comes
 * back. A test starts a request, usually through run(), which waits for the completion and hands
 * back its response; TinyServer picks its answer by path, and the requests it got are read from
 * `received`. That list grows through a test, so loops that count requests clear it first. Every
 * test gets a fresh server and client, so limits and accepted types set in one do not reach the
 * next. Downloads write into a file the test has made beforehand, and failed ones must take it
 * away again.
 */
#include "Platform/HttpClient.h"

#include "Platform/NetworkHttpClient.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <gtest/gtest.h>
#include <optional>

using TestSupport::waitUntil;

namespace {

// Outside 127.0.0.2-250, from which the devserver harness draws its addresses.
constexpr const char* kAddress = "127.0.1.43";
// A second address rather than a second port, so that a redirect to it really leads to another
// host.
constexpr const char* kOtherAddress = "127.0.1.44";

// 300 KiB that are not all alike, so a lost or repeated piece shows.
QByteArray blob()
{
    QByteArray bytes(300 * 1024, '\0');
    // The factor 131 is odd, so 256 neighbouring bytes all differ, and i / 4096 shifts each 4 KiB
    // block by one: byte 0 is 0 and byte 4096 is 1. The 75 blocks therefore all differ, and
    // swapped ones show too.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 4096) & 0xFF);
    return bytes;
}

// A tiny HTTP/1.1 server on a loopback address of this test's own, with canned answers by path.
class TinyServer : public HttpTestServer
{
public:
    TinyServer() : HttpTestServer(QString::fromLatin1(kAddress)) {}

private:
    void answer(QTcpSocket* socket, const Request& r) override
    {
        // The flood uploads must be tested before the plain "/upload" prefix further down, which
        // would match them as well. What follows the prefix is the kind: "/upload-flood-chunked"
        // floods with "chunked".
        if (r.path.startsWith("/upload-flood-"))
            flood(socket, r.path.mid(int(qstrlen("/upload-flood-"))));
        else if (r.path == "/json")
            reply(socket, 200, "application/json; charset=utf-8",
                  R"({"code":"0","名":"值","n":[1,2]})");
        else if (r.path == "/html")
            reply(socket, 200, "text/html", "<html>not json</html>");
        else if (r.path == "/missing")
            reply(socket, 404, "text/plain", "gone");
        else if (r.path == "/badjson")
            reply(socket, 200, "application/json", "{\"a\":");
        else if (r.path == "/empty")
            reply(socket, 200, QByteArray(), QByteArray());
        else if (r.path.startsWith("/upload"))
            reply(socket, 200, "application/json",
                  R"({"url":"/f/1","size":)" + QByteArray::number(r.body.size()) + "}");
        else if (r.path == "/blob")
            reply(socket, 200, "application/octet-stream", blob());
        else if (r.path.startsWith("/moved?to="))
            socket->write(
                "HTTP/1.1 302 Found\r\nLocation: " + r.path.mid(int(qstrlen("/moved?to="))) +
                "\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: "
                "close\r\n\r\nmoved");
        else if (r.path.startsWith("/answer-"))
            answerRaw(socket, r.path.mid(int(qstrlen("/answer-"))));
        else if (r.path.startsWith("/flood-"))
            flood(socket, r.path.mid(int(qstrlen("/flood-"))));
        // "/hang" is never answered.
    }

public:
    // 256 MiB of answer, written only as fast as the client takes it, framed by a length, by
    // chunks or by the end of the connection. `flooded` counts what was written of the body.
    static constexpr qint64 kFloodBytes = 256 * 1024 * 1024;
    // Both flood fields belong to the server, not to a connection, and are reset when a flood
    // starts, so floods have to run one after another.
    qint64 flooded = 0;
    // Set when the flooded connection has ended. Until then `flooded` may still grow, so a test
    // waits for this before it reads the count.
    bool floodOver = false;

private:
    void flood(QTcpSocket* socket, const QByteArray& kind)
    {
        // Reset here and not by the tests, so each flood starts its own count even when one server
        // serves several.
        flooded = 0;
        floodOver = false;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        if (kind == "length")
            head += "Content-Length: " + QByteArray::number(kFloodBytes) + "\r\n";
        else if (kind == "chunked")
            head += "Transfer-Encoding: chunked\r\n";
        // The kind "close" gets neither header, which leaves the end of the connection as the only
        // mark of where the body stops.
        socket->write(head + "\r\n");
        const bool chunked = kind == "chunked";
        // Tops up the socket's queue and returns. It holds no position of its own: `flooded` says
        // how far the body has come, so it can be called any number of times.
        const auto more = [this, socket, chunked] {
            // 1024 pieces of 256 KiB make exactly kFloodBytes, so the body matches the
            // Content-Length that was announced.
            static const QByteArray piece(256 * 1024, ' ');
            // Without the 1 MiB bound the loop would queue the whole answer in memory at once, and
            // `flooded` would say nothing about how much the client took. The state check ends the
            // loop once the client has hung up.
            while (flooded < kFloodBytes && socket->bytesToWrite() < 1024 * 1024 &&
                   socket->state() == QAbstractSocket::ConnectedState) {
                // Each piece is one chunk, with its size in hex: 262144 bytes are announced as
                // 40000. The framing is left out of `flooded`, which keeps the count comparable
                // between the kinds.
                if (chunked)
                    socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
                else
                    socket->write(piece);
                flooded += piece.size();
            }
            // disconnectFromHost() first sends what is still queued, so the tail of the body is
            // not lost.
            if (flooded >= kFloodBytes)
                socket->disconnectFromHost();
        };
        // bytesWritten fires as the queue drains, which calls for the next pieces at the client's
        // pace. With the socket as context, the connection goes away together with it.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { floodOver = true; });
        more();
    }

    // Answers framed in the ways an HTTP/1.1 server may frame them, for the upload's own reader.
    static void answerRaw(QTcpSocket* socket, const QByteArray& kind)
    {
        // Stays empty for a kind that matches no branch. "/answer-none" relies on this: the
        // connection closes without one byte of answer.
        QByteArray out;
        // Two chunks of 7 bytes join to the 14 bytes {"url":"/f/c"}; the extension after the
        // second size and the trailer X-T must not end up in the body. The other kinds are counted
        // just as closely: 14 bytes after the interim answer, 16 for the error, and 14 of a
        // promised 50 for "short".
        if (kind == "chunked")
            out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: "
                  "chunked\r\n\r\n7\r\n{\"url\":\r\n7;ext=1\r\n\"/f/c\"}\r\n0\r\nX-T: 1\r\n\r\n";
        else if (kind == "close")
            out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"url\":\"/f/d\"}";
        else if (kind == "continue")
            out = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-type: "
                  "application/json\r\ncontent-length: 14\r\n\r\n{\"url\":\"/f/e\"}";
        else if (kind == "500")
            out = "HTTP/1.1 500 Oops\r\nContent-Type: application/json\r\nContent-Length: "
                  "16\r\n\r\n{\"error\":\"full\"}";
        else if (kind == "short")
            out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                  "50\r\n\r\n{\"url\":\"/f/x\"}";
        else if (kind == "garbage")
            out = "SMTP ready\r\n\r\n";
        socket->write(out);
        // Closing right after the write is what ends the "close" body and what cuts "short" off.
        // The queued bytes still go out first.
        socket->disconnectFromHost();
    }
};

class HttpClientTest : public ::testing::Test
{
protected:
    // Turns a call with a completion into one that returns its response. `start` gets the
    // completion and must pass it to exactly one request. An empty result means that the wait
    // ended without a completion.
    std::optional<HttpResponse> run(const std::function<void(HttpClient::Completion)>& start)
    {
        std::optional<HttpResponse> result;
        start([&](const HttpResponse& r) {
            // The completion must run once, and on the application's thread, so callers can touch
            // their own objects in it without locks.
            EXPECT_FALSE(result.has_value()) << "completion ran twice";
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            result = r;
        });
        // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result;
    }
    std::optional<HttpResponse> get(const QString& path)
    {
        return run([&](HttpClient::Completion done) { client->get(server.url(path), done); });
    }

    TinyServer server;
    // Declared after the server and so destroyed before it: requests still running are cancelled
    // while their server exists.
    std::unique_ptr<HttpClient> client = HttpClient::create();
};

TEST_F(HttpClientTest, GetParsesJsonAnswers)
{
    const auto r = get(QStringLiteral("/json"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->error) << r->error.description.toStdString();
    EXPECT_EQ(r->statusCode, 200);
    // The server sent "application/json; charset=utf-8"; the parameter is cut off the reported
    // type.
    EXPECT_EQ(r->contentType, QStringLiteral("application/json"));
    const QVariantMap map = r->json.toMap();
    EXPECT_EQ(map.value(QStringLiteral("code")).toString(), QStringLiteral("0"));
    EXPECT_EQ(map.value(QStringLiteral("名")).toString(), QStringLiteral("值"));
    EXPECT_EQ(map.value(QStringLiteral("n")).toList().size(), 2);
    ASSERT_EQ(server.received.size(), 1);
    EXPECT_EQ(server.received[0].method, QByteArray("GET"));
}

// "/missing" is text/plain, a type that would not be looked for in a JSON answer, yet it must be
// reported as BadStatus: the status is the more telling failure. "/badjson" has an accepted type
// and a good status, and so gets as far as the parser, which meets an object broken off after its
// colon.
TEST_F(HttpClientTest, FailuresCarryTheirKind)
{
    struct Case
    {
        const char* path;
        qint64 code;
    } cases[] = {
        {"/html", HttpClient::UnacceptableContentType},
        {"/missing", HttpClient::BadStatus},
        {"/badjson", HttpClient::BadJson},
    };
    for (const Case& c : cases) {
        const auto r = get(QString::fromLatin1(c.path));
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->error.domain, HttpClient::errorDomain()) << c.path;
        EXPECT_EQ(r->error.code, c.code) << c.path;
    }
    // A bad status keeps what the server said: the number is in the error's userInfo and the page
    // in the body.
    const auto missing = get(QStringLiteral("/missing"));
    EXPECT_EQ(missing->error.userInfo.value(QStringLiteral("statusCode")).toInt(), 404);
    EXPECT_EQ(missing->body, QByteArray("gone"));

    const auto empty = get(QStringLiteral("/empty"));
    EXPECT_FALSE(empty->error) << "an empty answer has no type to check";
    EXPECT_EQ(empty->statusCode, 200);
}

TEST_F(HttpClientTest, AnswersPastTheLimitFailWithoutBeingReadWhole)
{
    EXPECT_EQ(client->maximumAnswerBytes(), HttpClient::kDefaultMaximumAnswerBytes);
    // One small part held in memory is enough, since here the upload only serves to get the
    // oversized answer.
    const QList<HttpFormPart> parts{
        HttpFormPart{QStringLiteral("name"), {}, {}, QByteArray("value"), {}}};
    // With a length the excess is known from the head; with chunks or a close it shows only as the
    // body comes in. Both get and upload go through all three, because the upload has an answer
    // reader of its own.
    for (const char* kind : {"length", "chunked", "close"}) {
        for (const bool upload : {false, true}) {
            SCOPED_TRACE(std::string(kind) + (upload ? " upload" : " get"));
            const QString path =
                (upload ? QStringLiteral("/upload-flood-") : QStringLiteral("/flood-")) +
                QLatin1String(kind);
            const auto r = run([&](HttpClient::Completion done) {
                if (upload)
                    client->postMultipart(server.url(path), parts, {}, done);
                else
                    client->get(server.url(path), done);
            });
            ASSERT_TRUE(r);
            EXPECT_EQ(r->error.code, HttpClient::TooLarge) << r->error.description.toStdString();
            // What was read before the limit was hit is dropped, so a caller cannot take a part
            // for the whole.
            EXPECT_TRUE(r->body.isEmpty());
            // The client hung up: the server never got rid of the whole answer. A loaded
            // machine lets more through the socket buffers before the hang-up is seen (84 MiB
            // measured on two busy cores), so the bound is half the answer.
            ASSERT_TRUE(waitUntil([&] { return server.floodOver; }));
            EXPECT_LT(server.flooded, TinyServer::kFloodBytes / 2);
        }
    }

    // The limit itself is allowed; one byte past it is not.
    client->setAcceptableContentTypes({});
    // 300 * 1024 is 307200: that limit lets the blob through whole, and 307199 refuses it.
    const qint64 size = blob().size();
    client->setMaximumAnswerBytes(size);
    const auto atLimit = get(QStringLiteral("/blob"));
    ASSERT_TRUE(atLimit);
    EXPECT_FALSE(atLimit->error) << atLimit->error.description.toStdString();
    EXPECT_EQ(atLimit->body, blob());
    client->setMaximumAnswerBytes(size - 1);
    const auto past = get(QStringLiteral("/blob"));
    ASSERT_TRUE(past);
    EXPECT_EQ(past->error.code, HttpClient::TooLarge);
}

TEST_F(HttpClientTest, AcceptedContentTypesAreSettable)
{
    client->setAcceptableContentTypes(
        {QStringLiteral("Text/HTML"), QStringLiteral("application/json")});
    // The types are kept in lower case and in the order given, so "Text/HTML" comes back as
    // "text/html" and matches whatever case the caller wrote.
    EXPECT_EQ(client->acceptableContentTypes(),
              (QStringList{QStringLiteral("text/html"), QStringLiteral("application/json")}));
    const auto html = get(QStringLiteral("/html"));
    EXPECT_FALSE(html->error);
    EXPECT_EQ(html->body, QByteArray("<html>not json</html>"));
    // Accepting a type does not make it JSON: the page is handed over as bytes, and json stays
    // invalid without an error.
    EXPECT_FALSE(html->json.isValid());

    client->setAcceptableContentTypes({});
    EXPECT_FALSE(get(QStringLiteral("/html"))->error);
}

TEST_F(HttpClientTest, UnreachableServerIsANetworkFailure)
{
    // A port bound and never listened on refuses every connection, and stays ours meanwhile: a
    // port closed again could be taken by another test's listener before the request.
    QTcpSocket closed;
    // Port 0 lets the system choose a free port, which is then read back. The socket has to live
    // until the request is over to keep hold of it.
    ASSERT_TRUE(closed.bind(QHostAddress(QString::fromLatin1(kAddress)), 0));
    const quint16 port = closed.localPort();
    const auto r = run([&](HttpClient::Completion done) {
        client->get(
            QUrl(QStringLiteral("http://%1:%2/json").arg(QLatin1String(kAddress)).arg(port)), done);
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error.code, HttpClient::NetworkFailure);
}

TEST_F(HttpClientTest, CancelCompletesOnceWithCancelled)
{
    std::optional<HttpResponse> result;
    int calls = 0;
    const auto id = client->get(server.url(QStringLiteral("/hang")), [&](const HttpResponse& r) {
        ++calls;
        result = r;
    });
    // Waits until the server has the request, so the cancel meets one that is truly under way and
    // not one still to be sent.
    ASSERT_TRUE(waitUntil([&] { return !server.received.isEmpty(); }));
    client->cancel(id);
    // Cancelling an id a second time must be harmless and must not bring a second completion.
    client->cancel(id);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error.code, HttpClient::Cancelled);
    // Keeps events running a while longer, because a second completion could still arrive after
    // the first.
    TestSupport::pumpFor(30);
    EXPECT_EQ(calls, 1);
}

TEST_F(HttpClientTest, DestroyingTheClientCancelsWhatRuns)
{
    std::optional<HttpResponse> result;
    client->get(server.url(QStringLiteral("/hang")), [&](const HttpResponse& r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return !server.received.isEmpty(); }));
    // The completion is owed even when the client goes away. The wait below allows for it to come
    // during the reset or after it.
    client.reset();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error.code, HttpClient::Cancelled);
}

TEST_F(HttpClientTest, MultipartPostSendsPartsAndReportsProgress)
{
    const QString dir = TestSupport::freshDir(QStringLiteral("http"));
    const QString path = dir + QStringLiteral("/log_201612141530.zip");
    // A zero as the first byte shows any step that treats the content as a C string: it would see
    // an empty file.
    QByteArray fileBytes(512 * 1024, 'z');
    fileBytes[0] = '\0';
    {
        // The inner scope closes the file, which writes out its buffer before the upload opens the
        // same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fileBytes);
    }
    QList<HttpFormPart> parts;
    // The first part takes its content from a file on disk, the second from memory and without a
    // file name. The second also carries non-ASCII text and a quote.
    parts << HttpFormPart{QStringLiteral("file"),
                          QStringLiteral("log_201612141530.zip"),
                          QStringLiteral("application/zip"),
                          {},
                          path}
          << HttpFormPart{QStringLiteral("名字"), {}, {}, QByteArray("值\"x"), {}};

    QList<QPair<qint64, qint64>> progress;
    std::optional<HttpResponse> result;
    client->postMultipart(
        server.url(QStringLiteral("/upload?token=t&fileName=log.zip")), parts,
        [&](qint64 sent, qint64 total) { progress << qMakePair(sent, total); },
        [&](const HttpResponse& r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->error) << result->error.description.toStdString();
    EXPECT_EQ(result->json.toMap().value(QStringLiteral("url")).toString(), QStringLiteral("/f/1"));

    ASSERT_EQ(server.received.size(), 1);
    const TinyServer::Request& req = server.received[0];
    EXPECT_EQ(req.method, QByteArray("POST"));
    // The query must arrive as it was given, with neither its order nor its characters changed.
    EXPECT_EQ(req.path, QByteArray("/upload?token=t&fileName=log.zip"));
    EXPECT_TRUE(req.headers.contains("multipart/form-data; boundary="));
    EXPECT_TRUE(req.body.contains(
        "Content-Disposition: form-data; name=\"file\"; filename=\"log_201612141530.zip\""));
    EXPECT_TRUE(req.body.contains("Content-Type: application/zip"));
    EXPECT_TRUE(req.body.contains(fileBytes));
    // Names travel as plain UTF-8, not percent-encoded, and the quote in the value stays
    // unescaped, since it stands in the part's body and not in a header.
    EXPECT_TRUE(req.body.contains(QStringLiteral("name=\"名字\"").toUtf8()));
    EXPECT_TRUE(req.body.contains(QStringLiteral("值\"x").toUtf8()));

    ASSERT_FALSE(progress.isEmpty());
    for (int i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].first, progress[i - 1].first);
    // The last report must say that everything was sent. The total counts boundaries and part
    // headers too, so it lies above the 524288 bytes of the file.
    EXPECT_EQ(progress.last().first, progress.last().second);
    EXPECT_GT(progress.last().second, fileBytes.size());
}

TEST_F(HttpClientTest, LargeUploadArrivesWholeAndEveryAnswerFramingIsRead)
{
    // Several times what the upload reads at once and keeps queued, and not a multiple of either.
    QByteArray fileBytes(3 * 1024 * 1024 + 4099, '\0');
    // Same idea as blob(), with a shift every 64 KiB: byte 0 is 0 and byte 65536 is 1, so a block
    // sent twice or out of order does not compare equal.
    for (qsizetype i = 0; i < fileBytes.size(); ++i)
        fileBytes[i] = char((i * 7 + i / 65536) & 0xFF);
    const QString path =
        TestSupport::freshDir(QStringLiteral("http-large")) + QStringLiteral("/large.bin");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fileBytes);
    }
    const QList<HttpFormPart> parts{
        HttpFormPart{QStringLiteral("file"), QStringLiteral("large.bin"), {}, {}, path}};

    // `status` is 0 where no complete answer could be read, and `url` is empty where no address is
    // expected in the JSON.
    struct Case
    {
        const char* path;
        qint64 code; // 0: success
        int status;
        QString url;
    };
    const Case cases[] = {
        {"/upload", 0, 200, QStringLiteral("/f/1")},
        {"/answer-chunked", 0, 200, QStringLiteral("/f/c")},
        {"/answer-close", 0, 200, QStringLiteral("/f/d")},
        {"/answer-continue", 0, 200, QStringLiteral("/f/e")},
        {"/answer-500", HttpClient::BadStatus, 500, {}},
        {"/answer-short", HttpClient::NetworkFailure, 0, {}},
        {"/answer-garbage", HttpClient::NetworkFailure, 0, {}},
        {"/answer-none", HttpClient::NetworkFailure, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Leaves this case's request as the only one, so received[0] below is the right one.
        server.received.clear();
        // -1 is below any real count, so a first report of 0 is not taken for a step back, and a
        // callback that never ran fails the final comparison.
        qint64 lastSent = -1;
        qint64 lastTotal = -1;
        bool backwards = false;
        const auto r = run([&](HttpClient::Completion done) {
            client->postMultipart(
                server.url(QString::fromLatin1(c.path)), parts,
                [&](qint64 sent, qint64 total) {
                    backwards = backwards || sent < lastSent;
                    lastSent = sent;
                    lastTotal = total;
                },
                done);
        });
        ASSERT_TRUE(r);
        EXPECT_EQ(r->error.code, c.code) << r->error.description.toStdString();
        EXPECT_EQ(r->statusCode, c.status);
        EXPECT_EQ(r->json.toMap().value(QStringLiteral("url")).toString(), c.url);
        // An error answer is still read to its end and its body kept, so the caller can show the
        // server's reason.
        if (c.status == 500) {
            EXPECT_EQ(r->body, QByteArray(R"({"error":"full"})"));
        }

        ASSERT_EQ(server.received.size(), 1);
        const TinyServer::Request& req = server.received[0];
        EXPECT_EQ(req.header("Content-Length").toLongLong(), req.body.size());
        // The first blank line in the body ends the headers of its only part, so the file begins 4
        // bytes after that match.
        const qsizetype start = req.body.indexOf("\r\n\r\n") + 4;
        EXPECT_EQ(req.body.mid(start, fileBytes.size()), fileBytes);
        EXPECT_TRUE(req.body.endsWith("--\r\n"));
        EXPECT_FALSE(backwards);
        // These hold for the failing cases too: the upload goes out whole before the answer, good
        // or bad, decides the outcome.
        EXPECT_EQ(lastTotal, req.body.size());
        EXPECT_EQ(lastSent, lastTotal);
    }
}

TEST_F(HttpClientTest, UnreadableFilePartFailsWithoutSending)
{
    QList<HttpFormPart> parts{HttpFormPart{
        QStringLiteral("file"), QStringLiteral("x"), {}, {}, QStringLiteral("/nonexistent/x")}};
    const auto r = run([&](HttpClient::Completion done) {
        client->postMultipart(server.url(QStringLiteral("/upload")), parts, {}, done);
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error.code, HttpClient::BadInput);
    // Gives a request sent by mistake the time to arrive; without it the empty list would prove
    // little.
    TestSupport::pumpFor(20);
    EXPECT_TRUE(server.received.isEmpty());
}

// A new empty file in a fresh folder of its own name.
QString emptyFile(const QString& name)
{
    const QString path =
        TestSupport::freshDir(QStringLiteral("download-") + name) + QLatin1Char('/') + name;
    // NewOnly makes the open fail if the file already exists, so a leftover from an earlier run is
    // noticed. The file closes on return, with nothing in it.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    return path;
}

// A file that cannot be opened reads as empty. Compared with a blob that is not empty, it still
// fails the test.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(HttpClientTest, DownloadStreamsTheBodyIntoTheFileWithProgress)
{
    const QString path = emptyFile(QStringLiteral("blob.bin"));
    QList<QPair<qint64, qint64>> progress;
    const auto r = run([&](HttpClient::Completion done) {
        client->download(
            server.url(QStringLiteral("/blob")), path,
            [&](qint64 got, qint64 total) { progress << qMakePair(got, total); }, done);
    });
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->error) << r->error.description.toStdString();
    EXPECT_EQ(r->statusCode, 200);
    EXPECT_TRUE(r->body.isEmpty()) << "the body went to the file, not into memory";
    EXPECT_EQ(contents(path), blob());
    ASSERT_FALSE(progress.isEmpty());
    for (int i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].first, progress[i - 1].first);
    // Both numbers end at 307200: the total comes from the answer's length, and the last report
    // covers all of it.
    EXPECT_EQ(progress.last(), qMakePair(qint64(blob().size()), qint64(blob().size())));
}

TEST_F(HttpClientTest, FailedOrCancelledDownloadsRemoveTheirFile)
{
    {
        const QString path = emptyFile(QStringLiteral("missing.bin"));
        const auto r = run([&](HttpClient::Completion done) {
            client->download(server.url(QStringLiteral("/missing")), path, {}, done);
        });
        ASSERT_TRUE(r);
        // The status survives in the response although the page itself is dropped with the file.
        EXPECT_EQ(r->error.code, HttpClient::BadStatus);
        EXPECT_EQ(r->statusCode, 404);
        EXPECT_FALSE(QFile::exists(path)) << "an error page is no download";
    }
    {
        const QString path = emptyFile(QStringLiteral("hang.bin"));
        std::optional<HttpResponse> result;
        const auto id = client->download(server.url(QStringLiteral("/hang")), path, {},
                                         [&](const HttpResponse& r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return !server.received.isEmpty(); }));
        client->cancel(id);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->error.code, HttpClient::Cancelled);
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        // The caller makes the file; a download never creates one of its own.
        const QString path = TestSupport::freshDir(QStringLiteral("nofile")) + "/absent.bin";
        const auto r = run([&](HttpClient::Completion done) {
            client->download(server.url(QStringLiteral("/blob")), path, {}, done);
        });
        ASSERT_TRUE(r);
        EXPECT_EQ(r->error.code, HttpClient::BadInput);
        EXPECT_FALSE(QFile::exists(path));
    }
}

// Another host that answers everything, to show it is never asked.
class OtherHost : public HttpTestServer
{
public:
    OtherHost() : HttpTestServer(QString::fromLatin1(kOtherAddress)) {}

private:
    void answer(QTcpSocket* socket, const Request&) override
    {
        // A good JSON answer on purpose: a client that followed the redirect would report success
        // here instead of the 302.
        reply(socket, 200, "application/json", R"({"from":"elsewhere"})");
    }
};

TEST_F(HttpClientTest, RedirectsAreNotFollowed)
{
    OtherHost other;
    const struct
    {
        const char* name;
        QString target;
    } cases[] = {
        {"another host", other.base() + QStringLiteral("/json")},
        {"the same host", server.base() + QStringLiteral("/json")},
        {"a relative address", QStringLiteral("/json")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.received.clear();
        // The server copies everything behind "to=" into its Location header, so the target is
        // sent back as written, relative or absolute.
        const QUrl moved = server.url(QStringLiteral("/moved?to=") + c.target);
        const auto got = run([&](HttpClient::Completion done) { client->get(moved, done); });
        ASSERT_TRUE(got);
        EXPECT_EQ(got->error.code, HttpClient::BadStatus);
        EXPECT_EQ(got->statusCode, 302);
        EXPECT_TRUE(got->json.isNull());

        // The download is tried besides the get because it has a file to clean up: a refused
        // redirect must remove it like any other bad status.
        const QString path = emptyFile(QStringLiteral("moved.bin"));
        const auto loaded =
            run([&](HttpClient::Completion done) { client->download(moved, path, {}, done); });
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->error.code, HttpClient::BadStatus);
        EXPECT_EQ(loaded->statusCode, 302);
        EXPECT_FALSE(QFile::exists(path));
        // One request from the get and one from the download. A followed redirect to the same host
        // would add its own request for "/json".
        EXPECT_EQ(server.received.size(), 2) << "the address named was not asked again";
    }
    EXPECT_TRUE(other.received.isEmpty());
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAddressesAreFetched)
{
    // A file that exists and can be read, so BadInput for the upload below can only come from the
    // address and not from the part.
    const QString local = emptyFile(QStringLiteral("secret.txt"));
    // Each entry fails for its scheme, except the last two, which lack a host or are empty
    // altogether.
    const char* refused[] = {"file:///etc/passwd",  "ftp://127.0.1.43/x", "data:text/plain,hi",
                             "javascript:alert(1)", "http:///nohost",     ""};
    for (const char* text : refused) {
        const QUrl url(QString::fromUtf8(text), QUrl::TolerantMode);
        EXPECT_FALSE(HttpClient::isFetchable(url)) << text;
        // Made anew for every address, because the refused download before it has removed the
        // file.
        const QString path = emptyFile(QStringLiteral("target.bin"));
        const auto got = run([&](HttpClient::Completion done) { client->get(url, done); });
        const auto posted = run([&](HttpClient::Completion done) {
            client->postMultipart(url, {HttpFormPart{QStringLiteral("file"), {}, {}, {}, local}},
                                  {}, done);
        });
        const auto loaded =
            run([&](HttpClient::Completion done) { client->download(url, path, {}, done); });
        for (const auto& r : {got, posted, loaded}) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->error.code, HttpClient::BadInput) << text;
        }
        // The file goes even when the request never starts, so the caller has one rule for all
        // failures.
        EXPECT_FALSE(QFile::exists(path)) << text;
    }
    EXPECT_TRUE(server.received.isEmpty());
    EXPECT_TRUE(HttpClient::isFetchable(server.url(QStringLiteral("/json"))));
    // QUrl turns the scheme to lower case when it parses, so capitals do not matter. The address
    // is only judged here, not fetched.
    EXPECT_TRUE(HttpClient::isFetchable(QUrl(QStringLiteral("HTTPS://example.org/a"))));
}

TEST(HttpResponseTest, ContentTypeIsTheLowerCaseMediaType)
{
    // Calls makeResponse directly, without a connection. The type is cut at the semicolon, trimmed
    // and put in lower case before it is compared, so "Application/JSON ; charset=UTF-8" is
    // accepted as "application/json" and the body is parsed.
    const HttpResponse r = NetworkHttpClient::makeResponse(
        200, "Application/JSON ; charset=UTF-8", "[1]", {QStringLiteral("application/json")});
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.contentType, QStringLiteral("application/json"));
    EXPECT_EQ(r.json.toList().size(), 1);
}

} // namespace
