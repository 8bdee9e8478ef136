// ctest-label: e2e
// ctest-timeout: 150
#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QtMath>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString PhoneA = QStringLiteral("13900000001");
const QString PhoneB = QStringLiteral("13900000002");
const QString Password = QStringLiteral("demo1234");
constexpr int kSeconds = 2;

// B sends A a voice clip through the local server; A opens the conversation and clicks the clip:
// it is fetched from the file server, decoded to its full length and played (or, on a machine
// without an audio output, shown as not playable), and its unread dot goes.
class VoiceClipE2ETest : public RealAppFixture
{
protected:
    QString signIn()
    {
        launch();
        EXPECT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
        const QString main = signInThroughLoginWindow(PhoneA, Password, QStringLiteral("张伟"));
        m_server->waitForReport(QStringLiteral("presence"), 5000);
        return main;
    }

    // A clip of a tone, encoded as recordings are.
    QString makeClip()
    {
        const QString dir = TestSupport::freshDir(QStringLiteral("clip"));
        const QString wav = dir + QStringLiteral("/tone.wav");
        QFile file(wav);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const int samples = kSeconds * 8000;
        QByteArray pcm(samples * 2, '\0');
        for (int i = 0; i < samples; ++i) {
            const auto v = qint16(9000 * qSin(2 * M_PI * 523 * i / 8000.0));
            pcm[2 * i] = char(v & 0xff);
            pcm[2 * i + 1] = char((v >> 8) & 0xff);
        }
        file.write(AudioTranscoder::wavHeader(quint32(pcm.size())));
        file.write(pcm);
        file.close();
        const QString amr = dir + QStringLiteral("/tone.amr");
        EXPECT_EQ(AudioTranscoder::wavToAmr(wav, amr), 0);
        return amr;
    }

    QString voiceFolder() const
    {
        // The account's folder is named after A's account, not his phone number.
        return m_home + QStringLiteral("/data/Tessel/100001/Voice");
    }
};

TEST_F(VoiceClipE2ETest, AVoiceClipFromTheServerIsFetchedDecodedToItsLengthAndPlayedOnAClick)
{
    const QString main = signIn();
    ASSERT_FALSE(main.isEmpty());

    const QString reply = m_server->command(
        QStringLiteral("send-voice %1 %2 %3 %4").arg(PhoneA, PhoneB).arg(kSeconds).arg(makeClip()));
    ASSERT_TRUE(reply.startsWith(QStringLiteral("OK"))) << reply.toStdString();
    const QString url = reply.section(u' ', 2, 2);
    const QString id = url.section(QStringLiteral("fileId="), -1);
    ASSERT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT COUNT(*) FROM msg_center WHERE "
                                            "_contentType = 2")) == QLatin1String("1");
        },
        15000))
        << "the voice message was not stored";

    // Open the conversation: the first row of the conversation list.
    ASSERT_TRUE(openConversationAt(main, 125, 100, QStringLiteral("100002@q")));
    TestSupport::pumpFor(2500);
    ASSERT_TRUE(m_x.saveScreenshot(screenshotPath(QStringLiteral("voice-1-received.png"))));
    EXPECT_FALSE(QFileInfo::exists(voiceFolder() + QLatin1Char('/') + id + QStringLiteral(".wav")));

    // The clip's bubble: the only row under the time bar, on the others' side.
    const QString wav = voiceFolder() + QLatin1Char('/') + id + QStringLiteral(".wav");
    bool fetched = false;
    for (int y : {135, 130, 140, 125, 145}) {
        click(main, 470, y);
        if (waitUntil([&] { return QFileInfo::exists(wav); }, 3000)) {
            fetched = true;
            break;
        }
    }
    ASSERT_TRUE(fetched) << "no click on the clip fetched it; "
                         << m_server->reportLines(QStringLiteral("http-")).join(u'|').toStdString()
                         << readLog().right(3000).toStdString();
    EXPECT_TRUE(waitUntil(
        [&] { return !m_server->reportLines(QStringLiteral("http-download ") + id).isEmpty(); }));

    // Decoded to its full length: 8000 samples of 16 bits a second, behind the header.
    QFile decoded(wav);
    ASSERT_TRUE(decoded.open(QIODevice::ReadOnly));
    const std::optional<WavInfo> info = AudioTranscoder::readWavHeader(decoded);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sampleRate, 8000);
    EXPECT_EQ(decoded.size() - info->dataOffset, qint64(kSeconds) * 8000 * 2);
    // Handed to the player, which sounds it or says there is no audio output.
    ASSERT_TRUE(waitUntil(
        [&] { return readLog().contains(QStringLiteral("play filename = ") + wav); }, 5000));
    TestSupport::pumpFor(500);
    ASSERT_TRUE(m_x.saveScreenshot(screenshotPath(QStringLiteral("voice-2-played.png"))));
    // And it ends: after its length the player is idle again.
    TestSupport::pumpFor(kSeconds * 1000 + 500);
    ASSERT_TRUE(m_x.saveScreenshot(screenshotPath(QStringLiteral("voice-3-ended.png"))));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
