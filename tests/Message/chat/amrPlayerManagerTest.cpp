// ctest-label: ui
#include "Message/chat/amrPlayerManager.h"
#include "Base/Tools/NRFileManager/Voice/AudioTranscoder.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

struct Cell : amrPlayingDelegate
{
    int stops = 0;
    void playingStoped() override { ++stops; }
};

QString clip(const QString& name, int frames)
{
    const QString path = TestSupport::freshDir(QStringLiteral("player")) + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(AudioTranscoder::wavHeader(quint32(frames * 320)));
    file.write(QByteArray(frames * 320, '\0'));
    return path;
}

} // namespace

TEST(amrPlayerManagerTest, AClipEndsAfterItsLengthAndTellsItsCell)
{
    amrPlayerManager& player = amrPlayerManager::sharedManager();
    Cell cell;
    // Five frames: 0.1 s, so the stop comes 0.2 s after the start, with or without an audio device.
    const QString path = clip(QStringLiteral("short.wav"), 5);
    QElapsedTimer timer;
    timer.start();
    player.playAudioWithFileName(path, &cell);
    ASSERT_TRUE(waitUntil([&] { return cell.stops == 1; }, 5000));
    EXPECT_GE(timer.elapsed(), 190);
    EXPECT_FALSE(player.isPlaying());

    // Only ".wav" paths play; the letter case counts.
    for (const QString& other : {QStringLiteral("/v/a.WAV"), QStringLiteral("/v/a.amr")}) {
        player.playAudioWithFileName(other, nullptr);
        EXPECT_FALSE(player.isPlaying());
    }
    // A stop without a clip still tells the delegate.
    player.stopPlaying();
    EXPECT_EQ(cell.stops, 2);
}
