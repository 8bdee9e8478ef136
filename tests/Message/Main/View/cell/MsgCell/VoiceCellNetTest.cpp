// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ProgramSignIn.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "Base/Tools/NRFileManager/VoiceClipOutput.h"
#include "Base/Tools/NRFileManager/amrPlayerManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"
#include "Message/Main/View/cell/MsgCell/ChatCellKinds.h"
#include "Message/Main/View/cell/MsgCell/ChatVoiceCell.h"
#include "Message/Main/View/cell/MsgCell/VoiceClipFetcher.h"
#include "Message/Main/View/cell/MsgCell/VoicePlayback.h"
#include "Message/Main/View/cell/MsgCell/VoiceSpeakerView.h"
#include "Platform/HttpClient.h"
#include "support/DevServer.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include "Base/Views/ViewEvents.h"
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtCore/QtMath>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>
#include <memory>
#include <optional>

using TestSupport::waitUntil;

namespace {

// The phone number and password signInA() uses, both for the server sign-in and for the local
// account 200001.
const QString kPhoneA = QStringLiteral("13800000001");
const QString kPasswordA = QStringLiteral("secret-one");

// The audio output: records what it was asked to play.
class RecordingOutput : public VoiceClipOutput
{
public:
    // Always accepts and makes no sound, so from the player's side each clip starts and then runs
    // until the test ends it through the timer.
    bool play(const QString& wavPath) override
    {
        played.append(wavPath);
        return true;
    }
    void stop() override { ++stops; }
    QStringList played;
    int stops = 0;
};

// The player's end-of-clip timer, fired by the test.
class ManualStopTimer : public amrPlayerManager::StopTimer
{
public:
    // Held through a shared pointer because the timer object itself is handed over to the player;
    // the test keeps this half to see whether a clip is running and to end it.
    struct State
    {
        std::function<void()> fire;
        bool active = false;
    };
    explicit ManualStopTimer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // The interval is ignored: nothing runs out by itself, whatever the clip's length. A second
    // start replaces the first callback.
    void start(int, std::function<void()> fire) override
    {
        m_state->fire = std::move(fire);
        m_state->active = true;
    }
    // Leaves the callback in place and only clears the flag, which is why endClip() checks the
    // flag before firing.
    void stop() override { m_state->active = false; }

private:
    std::shared_ptr<State> m_state;
};

// Answers every request with an AMR clip, to show that such a server is never asked.
class OtherServer : public HttpTestServer
{
public:
    using HttpTestServer::HttpTestServer;
    int requests = 0;

protected:
    void answer(QTcpSocket* socket, const Request&) override
    {
        // The answer is a success with an AMR header, so a clip that fails to play in that test
        // cannot be put down to a bad answer; the count is what shows whether a request came.
        ++requests;
        reply(socket, 200, "audio/amr", QByteArray("#!AMR\n") + QByteArray(320, '\x3c'));
    }
};

// Each test runs the real cell, fetcher and playback against a local server with account 200001
// signed in; only the sound output and the end-of-clip timer are replaced. The usual path is
// amrClip() to make a clip, upload() to get its address, voice() to wrap it in a message, shown()
// to build the cell, then click(). The effects are read from three places: the cell, m_output and
// the server's report.
class VoiceCellNetTest : public StoreTest
{
protected:
    void SetUp() override
    {
        // The order matters: the server must run before the client guard is built on it, and
        // m_timer must exist before the ManualStopTimer that copies its pointer. A failed ASSERT
        // here skips the test body, but TearDown() still runs.
        StoreTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.lastError().toStdString();
        m_client = std::make_unique<DevServerClientGuard>(m_server);
        m_timer = std::make_shared<ManualStopTimer::State>();
        amrPlayerManager::sharedManager().setStopTimer(std::make_unique<ManualStopTimer>(m_timer));
        amrPlayerManager::sharedManager().setOutput(&m_output);
        // An empty saver keeps the bubble sizes computed for these messages from being written
        // anywhere through it.
        BubbleSize::setSaver([](const AppMessagePtr&) {});
        ASSERT_TRUE(signInA());
        m_work = TestSupport::freshDir(QStringLiteral("clips"));
    }
    void TearDown() override
    {
        // Playback is stopped while the test's output and timer are still installed. The player is
        // a shared instance that outlives the fixture, so its pointer to m_output has to be taken
        // back before that member is destroyed.
        VoicePlayback::shared().stop();
        amrPlayerManager::sharedManager().setOutput(nullptr);
        amrPlayerManager::sharedManager().setStopTimer(nullptr);
        BubbleSize::setSaver(nullptr);
        // Reset here instead of being left to the destructor, so that the guard is gone before the
        // cache is cleared and the store is torn down.
        m_client.reset();
        NBCacheManager::sharedInstance().clearAllCacheData();
        StoreTest::TearDown();
    }

    // Returns whether the connection came up. The account's folders are made and the account
    // selected before connecting.
    bool signInA()
    {
        AppCenter::sharedInstance().createFolderWhenFirstLogin(kPhoneA);
        useAccount(kPhoneA, QStringLiteral("200001"), kPasswordA);
        return connectProgram(kPhoneA, kPasswordA);
    }

    // An AMR clip of `seconds` of tone, encoded the way recordings are.
    QString amrClip(const QString& name, double seconds)
    {
        const QString wav = m_work + QLatin1Char('/') + name + QStringLiteral(".wav");
        QFile file(wav);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // 8000 samples a second, two bytes each: a 3 second clip has 24000 samples, 48000 bytes of
        // PCM.
        const int samples = int(seconds * 8000);
        QByteArray pcm(samples * 2, '\0');
        for (int i = 0; i < samples; ++i) {
            // A 440 Hz sine with a peak of 8000, well inside the 16-bit range. Each sample is
            // stored low byte first, as WAV wants it: 1000 is 0x03e8 and becomes e8 03.
            const auto v = qint16(8000 * qSin(2 * M_PI * 440 * i / 8000.0));
            pcm[2 * i] = char(v & 0xff);
            pcm[2 * i + 1] = char((v >> 8) & 0xff);
        }
        file.write(AudioTranscoder::wavHeader(quint32(pcm.size())));
        file.write(pcm);
        // Closed before the conversion, which opens the file by its path; data still in the write
        // buffer would be absent from the clip.
        file.close();
        const QString amr = m_work + QLatin1Char('/') + name + QStringLiteral(".amr");
        EXPECT_EQ(AudioTranscoder::wavToAmr(wav, amr), 0);
        return amr;
    }

    // The clip put on the file server the way a sender's client uploads it; its address.
    QString upload(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        HttpFormPart part;
        part.name = QStringLiteral("file");
        part.fileName = QFileInfo(path).fileName();
        part.contentType = QStringLiteral("application/octet-stream");
        part.data = file.readAll();
        const QString base = AppCenter::sharedInstance().fileDomain();
        std::optional<HttpResponse> answer;
        // The callback writes to a local by reference, so the function stays in waitUntil() until
        // the answer is in. If none comes, the expectations fail but the test goes on with an
        // address whose fileId is empty.
        m_http->postMultipart(QUrl(base + QStringLiteral("/upload")), {part}, nullptr,
                              [&](const HttpResponse& response) { answer = response; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        const QString id =
            answer ? answer->json.toMap().value(QStringLiteral("fileId")).toString() : QString();
        EXPECT_FALSE(id.isEmpty());
        // fileId is put last because the client takes the stored name from what follows it; the
        // test of long names appends to this address for that reason.
        return base + QStringLiteral("/download?category=pub&type=im&fileId=") + id;
    }

    // `own` swaps sender and recipient, so the message counts as sent by the signed-in account.
    // Every call makes a new message, even for an address used before, which lets a test tell what
    // belongs to the clip from what belongs to the message.
    std::shared_ptr<NBChatVoiceMsg> voice(const QString& url, int seconds, bool own = false)
    {
        auto message =
            std::static_pointer_cast<NBChatVoiceMsg>(AppMessage::appMsgWithType(AppMessage::Voice));
        message->msgType = QStringLiteral("chat");
        message->fromUser = own ? QStringLiteral("200001@q") : QStringLiteral("200002@q");
        message->subUser = own ? QStringLiteral("200001") : QStringLiteral("200002");
        message->toUser = own ? QStringLiteral("200002@q") : QStringLiteral("200001@q");
        // Incremented before use, so the first message gets id 101 and uuid v-101, and the two
        // stay in step.
        message->msgId = ++m_nextId;
        message->msgUuid = QStringLiteral("v-%1").arg(m_nextId);
        message->msgDate = QDateTime::currentDateTime();
        message->sndState = AppMessage::Sent;
        message->voiceUrl = url;
        message->voiceTime = seconds;
        return message;
    }

    std::unique_ptr<ChatVoiceCell> shown(const AppMessagePtr& message)
    {
        // The row height is asked for before the cell is built, in the order the list works.
        const int height = ChatCellKinds::rowHeight(message);
        // The cast holds only for voice messages. The cell gets no parent here; the returned
        // pointer owns it.
        auto* cell = static_cast<ChatVoiceCell*>(
            ChatCellKinds::cellForRow(nullptr, message, 600, 2, nullptr, nullptr));
        cell->resize(600, height);
        cell->show();
        return std::unique_ptr<ChatVoiceCell>(cell);
    }

    static void click(ChatVoiceCell& cell) { ViewEvents::click(cell.voiceAction()); }

    // Counts the transfers the server reports as finished, whether or not the client kept the
    // result. The space after the id stops one id from matching a longer one that begins with it.
    int downloadsOf(const QString& url)
    {
        const QString id = AppCenter::VoicefileName(url);
        int count = 0;
        for (const QString& line : m_server.reportLines(QStringLiteral("http-download ")))
            count += line.contains(QStringLiteral("http-download ") + id + QLatin1Char(' ')) &&
                     line.contains(QLatin1String("done"));
        return count;
    }

    // Ends the running clip at once, on the calling thread. It needs a clip that is playing; a
    // failed ASSERT leaves only this function, not the test that called it. The flag is cleared
    // first, so whatever the callback sets is what remains.
    void endClip()
    {
        ASSERT_TRUE(m_timer->active);
        m_timer->active = false;
        m_timer->fire();
    }

    // Declared before the guard and the HTTP client, so it is destroyed after them.
    DevServer m_server;
    std::unique_ptr<DevServerClientGuard> m_client;
    std::unique_ptr<HttpClient> m_http = HttpClient::create();
    RecordingOutput m_output;
    std::shared_ptr<ManualStopTimer::State> m_timer;
    QString m_work;
    qint64 m_nextId = 100;
};

TEST_F(VoiceCellNetTest, ReceivedClipIsFetchedOncePlaysAndLosesItsDotForGood)
{
    const QString url = upload(amrClip(QStringLiteral("three"), 3));
    auto message = voice(url, 3);
    auto cell = shown(message);
    EXPECT_EQ(cell->voiceLabel()->text(), QStringLiteral("3″"));
    // isVisibleTo() asks whether the dot would show inside the cell, so the answer does not depend
    // on the window being on screen.
    EXPECT_TRUE(cell->voiceRedPoint()->isVisibleTo(cell.get()));
    EXPECT_EQ(cell->bubbleWidth(), 180);

    click(*cell);
    // The click only starts the work; fetching and converting finish later, so the output is
    // waited for. The player gets the WAV, and the AMR it came from stays on disk beside it.
    ASSERT_TRUE(waitUntil([&] { return m_output.played.size() == 1; }));
    EXPECT_EQ(m_output.played.first(), VoiceClipFetcher::wavPathOf(url));
    EXPECT_TRUE(QFileInfo::exists(VoiceClipFetcher::amrPathOf(url)));
    EXPECT_TRUE(cell->isPlaying());
    EXPECT_TRUE(cell->voiceImage()->isAnimating());
    EXPECT_FALSE(cell->voiceRedPoint()->isVisibleTo(cell.get()));

    // Its end: still again, and one click plays it again without fetching it again.
    endClip();
    EXPECT_FALSE(cell->isPlaying());
    EXPECT_FALSE(cell->voiceImage()->isAnimating());
    click(*cell);
    ASSERT_TRUE(waitUntil([&] { return m_output.played.size() == 2; }));
    // Read after the second play, when a repeated download would already have been counted.
    EXPECT_EQ(downloadsOf(url), 1);

    // Shown again later, as after a restart: no dot.
    auto again = shown(voice(url, 3));
    EXPECT_FALSE(again->voiceRedPoint()->isVisibleTo(again.get()));
    EXPECT_TRUE(again->isPlaying()); // the same clip, still playing
}

TEST_F(VoiceCellNetTest, AnotherClipStopsTheFirstAndAClickStopsTheOneThatPlays)
{
    const QString first = upload(amrClip(QStringLiteral("one"), 2));
    const QString second = upload(amrClip(QStringLiteral("two"), 2));
    auto a = shown(voice(first, 2));
    // The second clip is the account's own, so switching is tried between a received and a sent
    // message.
    auto b = shown(voice(second, 2, true));

    click(*a);
    ASSERT_TRUE(waitUntil([&] { return a->isPlaying(); }));
    click(*b);
    ASSERT_TRUE(waitUntil([&] { return b->isPlaying(); }));
    EXPECT_FALSE(a->isPlaying());
    EXPECT_FALSE(a->voiceImage()->isAnimating());
    EXPECT_TRUE(b->voiceImage()->isAnimating());
    // A lower bound, as the player may stop the output more often than once per switch.
    EXPECT_GE(m_output.stops, 1);

    // Stopping takes effect within the click, so nothing is waited for. The count of two plays
    // below shows that this click did not start the clip over.
    click(*b);
    EXPECT_FALSE(b->isPlaying());
    EXPECT_FALSE(b->voiceImage()->isAnimating());
    EXPECT_TRUE(VoicePlayback::shared().playingUrl().isEmpty());
    EXPECT_EQ(m_output.played.size(), 2);
}

TEST_F(VoiceCellNetTest, AReusedCellShowsTheStateOfTheClipItHolds)
{
    const QString playing = upload(amrClip(QStringLiteral("long"), 4));
    const QString other = upload(amrClip(QStringLiteral("short"), 1));
    auto clipA = voice(playing, 4);
    auto clipB = voice(other, 1);
    auto cell = shown(clipA);
    click(*cell);
    ASSERT_TRUE(waitUntil([&] { return cell->isPlaying(); }));

    // Scrolled: the same cell now holds B while A plays on (sized first, as the list does).
    ChatCellKinds::rowHeight(clipB);
    // The cell must drop everything it showed for A, the running animation included, and take the
    // dot and length of B, which has not been played.
    cell->configWithModel(clipB);
    EXPECT_FALSE(cell->isPlaying());
    EXPECT_FALSE(cell->voiceImage()->isAnimating());
    EXPECT_TRUE(cell->voiceRedPoint()->isVisibleTo(cell.get()));
    EXPECT_EQ(cell->voiceLabel()->text(), QStringLiteral("1″"));
    // A's end reaches the row of B without changing it.
    endClip();
    EXPECT_FALSE(cell->voiceImage()->isAnimating());

    // B plays on one click, and back on A the cell is still.
    click(*cell);
    // On failure this prints the paths played, the address now playing and the server's download
    // lines, enough to tell a failed fetch from a failed play.
    ASSERT_TRUE(waitUntil([&] { return cell->isPlaying(); }))
        << m_output.played.join(u' ').toStdString() << " "
        << VoicePlayback::shared().playingUrl().toStdString() << " "
        << m_server.reportLines(QStringLiteral("http-download")).join(u'|').toStdString();
    EXPECT_EQ(m_output.played.last(), VoiceClipFetcher::wavPathOf(other));
    // B is still playing at this point, so the cell is still because it holds A again. Its dot
    // stays away since A was played earlier.
    cell->configWithModel(clipA);
    EXPECT_FALSE(cell->isPlaying());
    EXPECT_FALSE(cell->voiceImage()->isAnimating());
    EXPECT_FALSE(cell->voiceRedPoint()->isVisibleTo(cell.get()));
}

TEST_F(VoiceCellNetTest, ClipsComeOnlyFromTheFileServer)
{
    OtherServer elsewhere(QStringLiteral("127.0.0.1"));
    const QString base = AppCenter::sharedInstance().fileDomain();
    // The first three addresses must be turned down without a request; the fourth belongs to the
    // file server, which has no such clip.
    const struct
    {
        const char* name;
        QString url;
    } cases[] = {
        {"another server", elsewhere.base() + QStringLiteral("/download?fileId=x1")},
        {"a local file", QStringLiteral("file:///etc/passwd?fileId=x2")},
        {"another scheme",
         QStringLiteral("ftp://") + QUrl(base).host() + QStringLiteral("/download?fileId=x3")},
        {"the file server, no such clip", base + QStringLiteral("/download?fileId=missing")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = shown(voice(c.url, 2));
        click(*cell);
        std::optional<VoiceClipFetcher::Result> outcome;
        QObject context;
        // The cell does not tell how its fetch ended, so the test fetches the same address itself
        // to learn the result.
        VoiceClipFetcher::shared().fetch(c.url, true, &context,
                                         [&](const VoiceClipFetcher::Result& r) { outcome = r; });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        EXPECT_FALSE(outcome->ok);
        // Lets events already queued for the cell run first, so that a late start of playback
        // would be seen by the checks below.
        QApplication::processEvents();
        EXPECT_FALSE(cell->isPlaying());
        EXPECT_TRUE(cell->voiceRedPoint()->isVisibleTo(cell.get()));
        EXPECT_FALSE(QFileInfo::exists(VoiceClipFetcher::amrPathOf(c.url)));
    }
    EXPECT_EQ(elsewhere.requests, 0);
    EXPECT_TRUE(m_output.played.isEmpty());
    // Nothing half-written is left in the folder.
    const QDir folder(QFileInfo(VoiceClipFetcher::amrPathOf(base)).path());
    EXPECT_TRUE(folder.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(VoiceCellNetTest, AFileThatIsNoClipIsNotPlayedAndIsFetchedAgainNextTime)
{
    const QString path = m_work + QStringLiteral("/not-a-clip.amr");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file has an .amr name but no AMR header, so only a look at its content can reject it.
    file.write("<html>not audio</html>");
    file.close();
    const QString url = upload(path);
    auto cell = shown(voice(url, 2));
    click(*cell);
    ASSERT_TRUE(waitUntil([&] { return downloadsOf(url) == 1; }));
    const QDir folder(QFileInfo(VoiceClipFetcher::amrPathOf(url)).path());
    // The server's "done" says that the bytes were sent, not that the client has finished with
    // them, so the removal of the partial file is waited for separately.
    EXPECT_TRUE(waitUntil([&] {
        return folder.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty();
    }));
    EXPECT_FALSE(QFileInfo::exists(VoiceClipFetcher::amrPathOf(url)));
    EXPECT_FALSE(cell->isPlaying());
    // Nothing was kept under the clip's name, so this click has to ask the server again; a second
    // finished download proves that the failure was not remembered.
    click(*cell);
    ASSERT_TRUE(waitUntil([&] { return downloadsOf(url) == 2; }));
    EXPECT_TRUE(m_output.played.isEmpty());
}

TEST_F(VoiceCellNetTest, ClipsWithTheLongestStoredNamesPlay)
{
    // The stored name is what follows "fileId=" in the address, as a file server's address for a
    // named upload reads; the names run up to the longest a file name can be, and one past it.
    const QString address = upload(amrClip(QStringLiteral("named"), 1));
    const QString id = AppCenter::VoicefileName(address);
    const auto named = [&](int padding) -> QString {
        return address + QStringLiteral("&&fileName=") + QString(padding, QLatin1Char('n'));
    };
    // Counted in UTF-8 bytes, since file systems limit a name by its bytes and not by its
    // characters.
    const auto storedBytes = [](const QString& url) {
        return QFileInfo(VoiceClipFetcher::amrPathOf(url)).fileName().toUtf8().size();
    };
    // Each further "n" adds one byte to the stored name. If one "n" gives 60 bytes, a name of 240
    // needs 1 + 240 - 60 = 181 of them.
    const int shortest = int(storedBytes(named(1)));
    // 255 bytes is the usual limit for one name. The close steps below it catch working names made
    // by adding a suffix: with ".part" added, 250 bytes still fit and 251 do not.
    for (int bytes : {240, 249, 250, 251, 252, 253, 254, 255, 256}) {
        SCOPED_TRACE(bytes);
        const QString url = named(1 + bytes - shortest);
        if (bytes <= 255)
            ASSERT_EQ(storedBytes(url), bytes) << "the name is kept as the address gives it";
        else
            ASSERT_LE(storedBytes(url), 255) << "a longer name is cut";
        ASSERT_TRUE(VoiceClipFetcher::amrPathOf(url).contains(id) || bytes > 255);
        auto cell = shown(voice(url, 1));
        // The list of plays grows through the loop, so each pass waits for exactly one more than
        // it found.
        const qsizetype before = m_output.played.size();
        click(*cell);
        ASSERT_TRUE(waitUntil([&] { return m_output.played.size() == before + 1; }));
        EXPECT_EQ(m_output.played.last(), VoiceClipFetcher::wavPathOf(url));
        EXPECT_TRUE(QFileInfo::exists(VoiceClipFetcher::amrPathOf(url)));
        // Ends this clip so that the next pass starts with nothing playing.
        endClip();
    }
    const QDir folder(QFileInfo(VoiceClipFetcher::amrPathOf(address)).path());
    EXPECT_TRUE(folder.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(VoiceCellNetTest, TwoClicksWhileFetchingFetchOnce)
{
    const QString url = upload(amrClip(QStringLiteral("twice"), 2));
    auto first = shown(voice(url, 2));
    auto second = shown(voice(url, 2));
    // Both clicks come before the event loop is entered again, so the second one meets a fetch
    // that is still under way for the same address.
    click(*first);
    click(*second);
    ASSERT_TRUE(waitUntil([&] { return !m_output.played.isEmpty(); }));
    QApplication::processEvents();
    EXPECT_EQ(downloadsOf(url), 1);
}

TEST_F(VoiceCellNetTest, AClipWithoutALengthIsMeasuredAndSavedButStaysUnplayed)
{
    const QString url = upload(amrClip(QStringLiteral("watch"), 3));
    auto message = voice(url, 0);
    // The row must exist beforehand, as the measured length is later looked for in it.
    ASSERT_TRUE(store().insertChatMsg(message));
    auto cell = shown(message);
    // There is no click in this test: showing a message whose length is 0 is enough to have the
    // clip fetched and measured.
    ASSERT_TRUE(waitUntil([&] { return message->voiceTime != 0; }));
    EXPECT_EQ(message->voiceTime, 3);
    EXPECT_EQ(cell->voiceLabel()->text(), QStringLiteral("3″"));
    // Fetching for the length is not playing, so the dot stays and no WAV is made.
    EXPECT_TRUE(cell->voiceRedPoint()->isVisibleTo(cell.get()));
    EXPECT_FALSE(QFileInfo::exists(VoiceClipFetcher::wavPathOf(url)));
    // The stored row is waited for on its own, since it may be written after the message in memory
    // has changed. Either quote style is accepted because both mean the same in XML.
    EXPECT_TRUE(waitUntil([&] {
        const auto rows = sql(QStringLiteral("SELECT _content FROM msg_center WHERE _msgUuid = ?"),
                              {message->msgUuid});
        const QString body =
            rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("_content")).toString();
        return body.contains(QLatin1String("duration=\"3\"")) ||
               body.contains(QLatin1String("duration='3'"));
    }));
}

TEST_F(VoiceCellNetTest, WithoutAudioOutputTheClipSaysItCannotPlay)
{
    // Takes away the output SetUp() installed, leaving the player with nothing to play through.
    amrPlayerManager::sharedManager().setOutput(nullptr);
    const QString url = upload(amrClip(QStringLiteral("silent"), 2));
    auto cell = shown(voice(url, 2));
    click(*cell);
    ASSERT_TRUE(waitUntil([&] { return VoicePlayback::shared().couldNotPlay(url); }));
    EXPECT_FALSE(cell->isPlaying());
    EXPECT_FALSE(cell->voiceImage()->isAnimating());
    // The length stays on the label, followed by the words for "cannot play".
    EXPECT_EQ(cell->voiceLabel()->text(), QStringLiteral("2″ 无法播放"));
    // The clip is there; it was only not sounded.
    EXPECT_TRUE(QFileInfo::exists(VoiceClipFetcher::wavPathOf(url)));
}

} // namespace
