/*
 * Measures how long an upload waits for an answer that does not come. A local server receives a
 * picture and a voice clip and stays silent, while the client's time limits are scaled down so
 * that the test takes about a second. Both uploads start together against one clock, and their
 * failure handlers record the error and the elapsed time, which are then held against the two
 * limits.
 */
#include "Base/Tools/NRFileManager/NBUploadManager.h"

#include "Platform/HttpClient.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Takes every upload whole and never answers it.
class SilentServer : public HttpTestServer
{
public:
    SilentServer() : HttpTestServer(QStringLiteral("127.0.0.45")) {}

private:
    void answer(QTcpSocket*, const Request&) override {}
};

// Every idle limit a hundredth of its length for the test, restored after it.
struct ShortLimits
{
    // The scale belongs to HttpClient as a whole, not to one request, so it must go back to 1.0
    // even when an assertion leaves the test early.
    ShortLimits() { HttpClient::setTimeLimitScaleForTesting(0.01); }
    ~ShortLimits() { HttpClient::setTimeLimitScaleForTesting(1.0); }
};

struct Outcome
{
    std::optional<Error> error;
    qint64 afterMs = 0;
};

TEST(NBUploadManagerTimeLimitTest, APictureWaitsTwiceAsLongForItsAnswerAsAVoiceClip)
{
    ShortLimits limits;
    SilentServer server;
    const QString clip = TestSupport::freshDir(QStringLiteral("clips")) + "/clip.amr";
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("#!AMR\n") + QByteArray(320, '\x3c'));
    // Closing flushes the clip to disk before the upload reads it by path.
    file.close();

    QElapsedTimer clock;
    clock.start();
    Outcome picture;
    Outcome voice;
    // Builds one failure handler per outcome, both reading the same clock.
    const auto failed = [&clock](Outcome& outcome) {
        return [&clock, &outcome](const NBUploadManager::OperationPtr&, const Error& error,
                                  const NBUploadManager::MessagePtr&) {
            outcome.error = error;
            outcome.afterMs = clock.elapsed();
        };
    };
    const auto answered = [](const NBUploadManager::OperationPtr&, const QByteArray&,
                             const NBUploadManager::MessagePtr&) { ADD_FAILURE() << "answered"; };
    NBUploadManager::uploadImageWithURLString(
        server.url(QStringLiteral("/upload/picture")).toString(), QByteArray(64 * 1024, 'p'),
        nullptr, {}, answered, failed(picture));
    NBUploadManager::uploadAudioWithURLString(
        server.url(QStringLiteral("/upload/voice")).toString(), clip, nullptr, answered,
        failed(voice));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return picture.error.has_value() && voice.error.has_value(); }, 60000));
    EXPECT_EQ(server.received.size(), 2) << "both arrived whole and were left unanswered";
    for (const Outcome* outcome : {&picture, &voice}) {
        EXPECT_EQ(outcome->error->code, HttpClient::NetworkFailure);
        EXPECT_TRUE(outcome->error->description.contains(QLatin1String("timed out")))
            << outcome->error->description.toStdString();
    }
    // Timers may fire a little early, never late by less: 120 s and 60 s, shortened.
    EXPECT_GE(picture.afterMs, 1100);
    EXPECT_GE(voice.afterMs, 550);
}

} // namespace
