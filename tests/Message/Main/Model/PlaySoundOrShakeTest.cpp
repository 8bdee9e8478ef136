#include "Message/Main/Model/PlaySoundOrShake.h"
#include "Message/Main/Model/MessageSoundOutput.h"
#include "Platform/Log.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

namespace {

class RecordingOutput : public MessageSoundOutput
{
public:
    bool playSoundWithSoundName(const QString& name) override
    {
        played.append(name);
        return working;
    }
    QStringList played;
    bool working = true;
};

class PlaySoundOrShakeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        PlaySoundOrShake::setSoundOutput(nullptr);
        Log::setSink({});
    }
};

TEST_F(PlaySoundOrShakeTest, EveryPlayerSoundsTheMessageSound)
{
    RecordingOutput output;
    PlaySoundOrShake::setSoundOutput(&output);
    const PlaySoundOrShake players[] = {
        PlaySoundOrShake::initForPlayingVibrate(),
        PlaySoundOrShake::initForPlayingSystemSoundEffectWith(QStringLiteral("sms-received1"),
                                                              QStringLiteral("caf")),
        PlaySoundOrShake::initForPlayingSystemSoundID(1007),
    };
    EXPECT_EQ(players[0].soundID(), 4096u);
    EXPECT_EQ(players[1].soundID(), 0u) << "no such system sound here";
    EXPECT_EQ(players[2].soundID(), 1007u);
    for (const PlaySoundOrShake& player : players) {
        player.playAlert();
        player.play();
    }
    EXPECT_EQ(output.played, QStringList(6, QStringLiteral("msg.wav")));
}

TEST_F(PlaySoundOrShakeTest, WithoutAudioItLogsOnceAndGoesOn)
{
    int warnings = 0;
    Log::setSink([&](LogLevel level, const QString&) {
        if (level == LogLevel::Warning)
            ++warnings;
    });
    const PlaySoundOrShake player = PlaySoundOrShake::initForPlayingVibrate();
    player.play();
    player.play();
    EXPECT_EQ(warnings, 1);

    RecordingOutput broken;
    broken.working = false;
    PlaySoundOrShake::setSoundOutput(&broken);
    player.play();
    player.play();
    EXPECT_EQ(broken.played.size(), 2);
    EXPECT_EQ(warnings, 2);
}

} // namespace
