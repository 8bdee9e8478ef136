// ctest-label: ui
#include "Base/Tools/NRFileManager/amrPlayerManager.h"
#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "Base/Tools/NRFileManager/VoiceClipOutput.h"
#include "Base/Tools/NRFileManager/amrPlayingDelegate.h"
#include "Base/Views/VoiceClipPlayer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <gtest/gtest.h>

namespace {

class FakeOutput : public VoiceClipOutput
{
public:
    bool play(const QString& wavPath) override
    {
        played.append(wavPath);
        return working;
    }
    void stop() override { ++stops; }
    QStringList played;
    int stops = 0;
    bool working = true;
};

class FakeStopTimer : public amrPlayerManager::StopTimer
{
public:
    struct State
    {
        int startedMs = -1;
        std::function<void()> fire;
        bool active = false;
    };
    explicit FakeStopTimer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void start(int milliseconds, std::function<void()> fire) override
    {
        m_state->startedMs = milliseconds;
        m_state->fire = std::move(fire);
        m_state->active = true;
    }
    void stop() override { m_state->active = false; }

private:
    std::shared_ptr<State> m_state;
};

class VoiceCell : public amrPlayingDelegate
{
public:
    void playingStoped() override { ++stopped; }
    int stopped = 0;
};

class amrPlayerManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = TestSupport::freshDir(QStringLiteral("player"));
        m_timer = std::make_shared<FakeStopTimer::State>();
        player().setStopTimer(std::make_unique<FakeStopTimer>(m_timer));
        player().setOutput(&m_output);
    }

    void TearDown() override
    {
        player().setOutput(nullptr);
        player().setStopTimer(nullptr);
    }

    static amrPlayerManager& player() { return amrPlayerManager::sharedManager(); }

    // A clip written the way conversions write them.
    QString clip(const QString& name, double seconds)
    {
        const QString path = m_dir + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        const auto bytes = quint32(seconds * 16000);
        f.write(AudioTranscoder::wavHeader(bytes));
        f.write(QByteArray(qsizetype(bytes), '\0'));
        return path;
    }

    void fireTimer()
    {
        ASSERT_TRUE(m_timer->active);
        m_timer->active = false;
        m_timer->fire();
    }

    QString m_dir;
    FakeOutput m_output;
    std::shared_ptr<FakeStopTimer::State> m_timer;
};

TEST_F(amrPlayerManagerTest, ClipStopsAfterItsDurationAndTellsItsCell)
{
    VoiceCell cell;
    const QString path = clip(QStringLiteral("ten.wav"), 10);
    player().playAudioWithFileName(path, &cell);
    EXPECT_EQ(m_output.played, QStringList{path});
    EXPECT_TRUE(player().isPlaying());
    EXPECT_EQ(m_timer->startedMs, 10100);
    EXPECT_EQ(cell.stopped, 0);

    fireTimer();
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(m_output.stops, 1);
    EXPECT_EQ(cell.stopped, 1);
}

TEST_F(amrPlayerManagerTest, PathsThatAreNoWavAreIgnored)
{
    VoiceCell cell;
    for (const QString& name :
         {QStringLiteral("clip.WAV"), QStringLiteral("clip.amr"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        player().playAudioWithFileName(name.isEmpty() ? name : clip(name, 1), &cell);
        EXPECT_TRUE(m_output.played.isEmpty());
        EXPECT_FALSE(m_timer->active);
        EXPECT_NE(player().delegate(), &cell);
    }
}

TEST_F(amrPlayerManagerTest, UnplayableClipStillEndsAfterATenthOfASecond)
{
    VoiceCell cell;
    m_output.working = false;
    player().playAudioWithFileName(clip(QStringLiteral("broken.wav"), 3), &cell);
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(m_timer->startedMs, 100);
    fireTimer();
    EXPECT_EQ(cell.stopped, 1);

    // Without any output (a machine without audio) the same.
    player().setOutput(nullptr);
    player().playAudioWithFileName(clip(QStringLiteral("silent.wav"), 3), &cell);
    EXPECT_EQ(m_timer->startedMs, 100);
    fireTimer();
    EXPECT_EQ(cell.stopped, 2);
}

TEST_F(amrPlayerManagerTest, ANewClipReplacesTheOldOne)
{
    VoiceCell first;
    VoiceCell second;
    player().playAudioWithFileName(clip(QStringLiteral("a.wav"), 5), &first);
    // The cell stops the clip playing (telling its cell), then starts its own.
    player().stopPlaying();
    EXPECT_EQ(first.stopped, 1);
    EXPECT_FALSE(m_timer->active);
    player().playAudioWithFileName(clip(QStringLiteral("b.wav"), 2), &second);
    EXPECT_EQ(m_timer->startedMs, 2100);
    EXPECT_EQ(player().delegate(), &second);

    // Even without the stop in between, the older clip is silenced.
    const int stopsBefore = m_output.stops;
    player().playAudioWithFileName(clip(QStringLiteral("c.wav"), 1), &second);
    EXPECT_EQ(m_output.stops, stopsBefore + 1);
    fireTimer();
    EXPECT_EQ(first.stopped, 1);
    EXPECT_EQ(second.stopped, 1);
}

TEST_F(amrPlayerManagerTest, StoppingTellsTheCellEvenWhenNothingPlays)
{
    VoiceCell cell;
    player().playAudioWithFileName(clip(QStringLiteral("a.wav"), 1), &cell);
    fireTimer();
    player().stopPlaying();
    EXPECT_EQ(cell.stopped, 2);
    EXPECT_EQ(m_output.stops, 1);
}

TEST_F(amrPlayerManagerTest, ACellThatGoesAwayIsForgotten)
{
    {
        VoiceCell cell;
        player().playAudioWithFileName(clip(QStringLiteral("a.wav"), 1), &cell);
        EXPECT_EQ(player().delegate(), &cell);
    }
    EXPECT_EQ(player().delegate(), nullptr);
    fireTimer();
    EXPECT_FALSE(player().isPlaying());
}

TEST_F(amrPlayerManagerTest, TheRealOutputGoesOnWithOrWithoutAnAudioDevice)
{
    VoiceClipPlayer output;
    player().setOutput(&output);
    VoiceCell cell;
    EXPECT_FALSE(output.play(m_dir + QStringLiteral("/absent.wav")));

    // Whatever this machine has, the clip ends and the cell hears of it.
    player().playAudioWithFileName(clip(QStringLiteral("real.wav"), 0.5), &cell);
    EXPECT_TRUE(m_timer->startedMs == 600 || m_timer->startedMs == 100) << m_timer->startedMs;
    TestSupport::pumpFor(20);
    fireTimer();
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(cell.stopped, 1);
    player().setOutput(nullptr);
}

} // namespace
