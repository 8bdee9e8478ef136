// The message list over conversations of 100,000 stored messages, offscreen: time from opening
// the conversation to its first painted page, the 99th percentile of one scroll step (a few lines
// further up, laid out and painted) while scrolling back through 2,000 messages with older pages
// read in as the header row comes into sight, and the resident memory growth over that scroll.
// Three conversations: mixed texts, files and hints with a person; every kind a person can send
// (a fifth voice clips and articles, record notices, cards, SMS); and the little helper's page
// (a fifth applications, its items, feedback and replies, voice).
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Model/NBFeedbackMsg.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/NBReplFeedbackMsg.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NBTimeIntervalFormatter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "BenchHome.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/View/ReAttribute.h"
#include "Message/Main/ViewModel/NBChatViewBaseModel.h"
#include "Message/helper/HelperMessageViewController.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

// These three ids tie the stored rows to the peer handed to loadData: a conversation is inserted
// under one of them and opened with the same one.
const QString kPeer = QStringLiteral("peer@q");
const QString kKindsPeer = QStringLiteral("kinds@q");
const QString kHelper = QStringLiteral("sec.q");

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

// Messages per conversation, not in all: prepare() stores three conversations, so 300,000 rows, or
// 9,000 in a smoke run.
int messages()
{
    return smoke() ? 3000 : 100000;
}

// Has to stay well below messages(), or the scroll in measure() runs out of older pages before it
// gets this far.
int scrollBack()
{
    return smoke() ? 300 : 2000;
}

// Builds the same message for the same id on every run. The last digit picks the kind: 4 is a
// file, 7 a hint and the other eight are texts. Every third message is the user's own, so id 24 is
// a file sent by the user, with file status 3.
AppMessagePtr message(qint64 id)
{
    const bool mine = id % 3 == 0;
    AppMessagePtr m;
    switch (id % 10) {
    case 4: {
        auto file =
            std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
        file->fileName = QStringLiteral("季度报告-%1.pdf").arg(id);
        file->fileSize = 1024 * id;
        file->setFileStatus(mine ? 3 : 0);
        m = file;
        break;
    }
    case 7: {
        auto hint =
            std::static_pointer_cast<NBChatHintMsg>(AppMessage::appMsgWithType(AppMessage::Hint));
        hint->hintMSg = QStringLiteral("对方已成功接收了您发送的离线文件");
        m = hint;
        break;
    }
    default: {
        auto mix =
            std::static_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(AppMessage::Mix));
        // Odd ids get a short text with a link, even ids a longer one meant to wrap, so row
        // heights differ from one text to the next.
        if (id % 2)
            mix->appendText(
                QStringLiteral("下午的会议改到三点[微笑]，请大家准时参加 https://example.com/a/%1")
                    .arg(id));
        else
            mix->appendText(QStringLiteral("好的[OK]，收到。第%1条：明天上午把方案发给我，谢谢！"
                                           "这一段话稍微长一点，用来测一测换行以后的高度。")
                                .arg(id));
        m = mix;
        break;
    }
    }
    m->fromUser = mine ? QStringLiteral("me@q") : kPeer;
    m->toUser = mine ? kPeer : QStringLiteral("me@q");
    m->subUser = mine ? QStringLiteral("P-me") : QStringLiteral("P-peer");
    m->msgType = QStringLiteral("chat");
    m->msgId = id;
    m->localMsgId = id;
    m->sndState = AppMessage::Sent;
    m->isRead = true;
    // Messages lie 45 seconds apart and time rises with the id, so the highest id is the newest.
    // 100,000 of them span 4,500,000 seconds, about 52 days, which spreads the conversation over
    // many dates.
    m->msgDate = QDateTime::fromSecsSinceEpoch(1700000000 + id * 45, Qt::UTC);
    // All three conversations use the same ids from 1 up; the prefix is what keeps the uuids apart
    // between them.
    m->msgUuid = QStringLiteral("b-%1").arg(id);
    return m;
}

// Fills in what every kind has in common: sender, receiver, ids, state and date. It is called
// after the kind's own fields are set and leaves those alone. Dates follow the same 45-second
// spacing as in message().
void address(const AppMessagePtr& m, qint64 id, bool mine, const QString& peer,
             const QString& peerAccount)
{
    m->fromUser = mine ? QStringLiteral("me@q") : peer;
    m->toUser = mine ? peer : QStringLiteral("me@q");
    m->subUser = mine ? QStringLiteral("P-me") : peerAccount;
    m->msgType = peer == kHelper ? QStringLiteral("headline") : QStringLiteral("chat");
    m->msgId = id;
    m->localMsgId = id;
    m->sndState = AppMessage::Sent;
    m->isRead = true;
    m->msgDate = QDateTime::fromSecsSinceEpoch(1700000000 + id * 45, Qt::UTC);
    // The prefix is the part of the peer id before the @, giving "kinds-5" for id 5. The helper's
    // id has no @, so section() returns it whole and the uuid is "sec.q-5".
    m->msgUuid = QStringLiteral("%1-%2").arg(peer.section(u'@', 0, 0)).arg(id);
}

std::shared_ptr<NBChatVoiceMsg> voiceClip(qint64 id)
{
    auto voice =
        std::static_pointer_cast<NBChatVoiceMsg>(AppMessage::appMsgWithType(AppMessage::Voice));
    // A length is known, so no row fetches the clip before it is clicked.
    voice->voiceTime = int(1 + id % 59);
    // Points at this machine itself, so even an unexpected fetch would not leave it.
    voice->voiceUrl = QStringLiteral("http://127.0.0.1:9/download?fileId=v%1").arg(id);
    return voice;
}

// The filler text for the second and third conversations: one sentence with an emoticon and no
// link, the id making each text different.
std::shared_ptr<NBMessageMixMsg> mixText(qint64 id)
{
    auto mix =
        std::static_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(AppMessage::Mix));
    mix->appendText(QStringLiteral("第%1条：明天上午把方案发给我[微笑]，谢谢！").arg(id));
    return mix;
}

// Every kind a person sends, by the message's number: voice and articles a fifth, then cards,
// files, SMS, hints, the four record notices, a request and a feedback (only named: they are
// no person's to send), the rest mixed texts.
AppMessagePtr kindMessage(qint64 id)
{
    const bool mine = id % 3 == 0;
    AppMessagePtr m;
    switch (id % 20) {
    case 0:
    case 1:
        m = voiceClip(id);
        break;
    case 2:
    case 3: {
        auto article = std::static_pointer_cast<NBRichTextMsg>(
            AppMessage::appMsgWithType(AppMessage::RichText));
        article->titleStr = QStringLiteral("季度总结 %1").arg(id);
        article->detailStr = QStringLiteral("本季度销售额增长百分之二十，详情请看全文。");
        article->urlStr = QStringLiteral("https://example.com/news/%1").arg(id);
        article->sourceString = QStringLiteral("公司新闻");
        m = article;
        break;
    }
    // A card is the same record type as the article above; here it carries a roomJid and no detail
    // text or link.
    case 4: {
        auto card = std::static_pointer_cast<NBRichTextMsg>(
            AppMessage::appMsgWithType(AppMessage::RichText));
        card->titleStr = QStringLiteral("读书会");
        card->roomJid = QStringLiteral("g%1@conference.q").arg(id);
        m = card;
        break;
    }
    case 5: {
        auto file =
            std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
        file->fileName = QStringLiteral("季度报告-%1.pdf").arg(id);
        file->fileSize = 1024 * id;
        file->setFileStatus(mine ? 3 : 0);
        m = file;
        break;
    }
    case 6: {
        auto sms =
            std::static_pointer_cast<NBChatSmsMsg>(AppMessage::appMsgWithType(AppMessage::Sms));
        sms->contentStr = QStringLiteral("短信：今晚八点前回复。");
        m = sms;
        break;
    }
    case 7: {
        auto hint =
            std::static_pointer_cast<NBChatHintMsg>(AppMessage::appMsgWithType(AppMessage::Hint));
        hint->hintMSg = QStringLiteral("对方已成功接收了您发送的离线文件");
        m = hint;
        break;
    }
    // Four kinds in a row from WorkCircle on: id 29 has remainder 9 and becomes WorkCircle + 1.
    // This needs the four enum values to stay consecutive and in step with the case labels.
    case 8:
    case 9:
    case 10:
    case 11:
        m = AppMessage::appMsgWithType(AppMessage::WorkCircle + int(id % 20) - 8);
        break;
    case 12:
        m = AppMessage::appMsgWithType(AppMessage::Interaction);
        break;
    // Remainders 13 to 19, so seven messages in twenty are plain mixed texts.
    default:
        m = mixText(id);
        break;
    }
    // Record notices are only received.
    address(m, id, mine && (id % 20 < 8 || id % 20 > 12), kKindsPeer, QStringLiteral("P-kinds"));
    return m;
}

// The little helper's conversation: applications a fifth, its items, the user's feedback and
// the replies, voice, the rest texts.
AppMessagePtr helperMessage(qint64 id)
{
    // Only the feedback case turns this on; everything else on this page comes from the helper.
    bool mine = false;
    AppMessagePtr m;
    switch (id % 10) {
    case 0:
    case 1: {
        auto request = std::static_pointer_cast<NBInteractionMsg>(
            AppMessage::appMsgWithType(AppMessage::Interaction));
        // Only ids ending in 0 or 1 get here. Of each twenty, remainders 0 and 1 become friend
        // requests, 10 and 11 organisation applications: id 21 is a friend request, id 30 an
        // application.
        request->type =
            id % 20 < 10 ? NBInteractionMsg::FriendRequest : NBInteractionMsg::OrgApplication;
        // An id ending in 0 or 1 that divides by 4 is a multiple of 20, so one request in four is
        // accepted, and it is always a friend request. The other three still await an answer.
        request->statusType = id % 4 == 0 ? NBInteractionMsg::Accepted : NBInteractionMsg::Awaiting;
        request->name = QStringLiteral("王五");
        request->phoneNumber = QStringLiteral("13900000003");
        request->sexType = id % 2;
        // Thread and profile id are different for each request, so no two rows stand for the same
        // applicant although the name is the same.
        request->thread = QStringLiteral("t%1").arg(id);
        request->profileId = QStringLiteral("P-w%1").arg(id);
        request->jidStr = request->profileId + QStringLiteral("@q");
        request->groupAppliContent = QStringLiteral("王五请求添加您为好友");
        m = request;
        break;
    }
    case 2:
    case 3: {
        auto item = std::static_pointer_cast<NBRichTextMsg>(
            AppMessage::appMsgWithType(AppMessage::RichText));
        item->titleStr = QStringLiteral("系统通知 %1").arg(id);
        item->detailStr = QStringLiteral("欢迎使用，新版本已经发布。");
        item->urlStr = QStringLiteral("https://example.com/info/%1").arg(id);
        m = item;
        break;
    }
    case 4: {
        auto feedback = std::static_pointer_cast<NBFeedbackMsg>(
            AppMessage::appMsgWithType(AppMessage::Feedback));
        feedback->feedBackContent = QStringLiteral("消息有时发不出去");
        m = feedback;
        mine = true;
        break;
    }
    // Carries both the answer and the text of the feedback it answers, the same words as in the
    // case above behind a short prefix.
    case 5: {
        auto reply = std::static_pointer_cast<NBReplFeedbackMsg>(
            AppMessage::appMsgWithType(AppMessage::ReplFeedback));
        reply->responseContent = QStringLiteral("已经修好了，谢谢反馈");
        reply->feedBackContent = QStringLiteral("意见反馈: 消息有时发不出去");
        m = reply;
        break;
    }
    case 6:
        m = voiceClip(id);
        break;
    default:
        m = mixText(id);
        break;
    }
    // The helper has no separate account name here, so its id serves as both peer and account.
    address(m, id, mine, kHelper, kHelper);
    return m;
}

// Stores messages 1 to messages() from the given builder. The whole conversation goes into one
// transaction, since a commit for each of 100,000 rows would make the preparation very slow.
void insertConversation(DBConnection& db, const std::function<AppMessagePtr(qint64)>& make)
{
    db.transaction([&] {
        for (int id = 1; id <= messages(); ++id) {
            // The record names its own columns. QVariantMap returns keys() and values() in the
            // same key order, which is what keeps each value beside its column in the statement
            // below.
            const QVariantMap row = make(id)->msgCenterRowValues();
            // One placeholder per column, so three columns give "?,?,?" and the values are bound
            // instead of being written into the statement text.
            QStringList marks(row.size(), QStringLiteral("?"));
            db.exec(QStringLiteral("INSERT INTO msg_center (") + row.keys().join(QLatin1Char(',')) +
                        QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) +
                        QLatin1Char(')'),
                    row.values());
        }
        return true;
    });
}

// Sets up everything the lists read, in this order: an empty folder, the signed-in user and
// account, the selected database, the profiles, and last the messages.
void prepare()
{
    const QString folder = Paths::appSupport() + QStringLiteral("/bench/Tessel_DB");
    // Rows of an earlier run have to go first, because the same ids and uuids are inserted again.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    auto me = std::make_shared<AppUser>();
    me->profileId = QStringLiteral("P-me");
    me->account = me->profileId;
    // The same id that message() and address() write for the user's side of each conversation.
    me->Jid = QStringLiteral("me@q");
    me->nickName = QStringLiteral("我");
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setCurrentAccount(QStringLiteral("bench"));
    DBserver& store = DBserver::sharedInstance();
    store.selectDB(QStringLiteral("bench"));
    auto peer = std::make_shared<AppUser>();
    peer->profileId = QStringLiteral("P-peer");
    peer->account = peer->profileId;
    peer->Jid = kPeer;
    peer->nickName = QStringLiteral("李娜");
    auto kinds = std::make_shared<AppUser>();
    kinds->profileId = QStringLiteral("P-kinds");
    kinds->account = kinds->profileId;
    kinds->Jid = kKindsPeer;
    kinds->nickName = QStringLiteral("王芳");
    store.insertUserInfoUseTransaction({me, peer, kinds});
    // The profiles are known, as after a sign-in's data pull: no row asks the server for them.
    NBCacheManager::sharedInstance().modifyUserInfoDic({me, peer, kinds}, false);
    // Each call is a transaction of its own, and the three builders fill the same table under
    // different peers.
    store.inDatabase([](DBConnection& db) {
        insertConversation(db, message);
        insertConversation(db, kindMessage);
        insertConversation(db, helperMessage);
    });
}

double ms(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

// Takes the list by value because it sorts it. The index is size * p / 100, rounded down and
// capped at the last element: 5 times at p 50 read element 2, the true median, and 200 times at p
// 99 read element 198. An empty list gives 0, as when no older page was read.
double percentile(std::vector<qint64> times, int p)
{
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    return ms(times[std::min(times.size() - 1, times.size() * size_t(p) / 100)]);
}

// Reads the VmRSS line, which Linux gives in kB: 204,800 kB becomes 200 MiB. Without a readable
// status file or that line the result is 0, and the growth printed later is then 0 as well.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Runs the event loop until the list has at least this many rows, because rows may arrive through
// events. It gives up after 30 seconds without reporting it, so a caller that needs the rows has
// to check the count itself.
void waitForRows(ChatBaseMessageViewController& list, int rows)
{
    QElapsedTimer guard;
    guard.start();
    while (list.msgTable()->numberOfRows() < rows && guard.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_ScrollStep(benchmark::State& state)
{
    MessageTableViewController list;
    list.resize(600, 500);
    list.show();
    // The lambda is called on the spot; loadData gets the peer it returns, not the lambda.
    list.loadData([] {
        auto peer = std::make_shared<AppUser>();
        peer->Jid = kPeer;
        return peer;
    }());
    // 21 rows are a page of 20 messages and the header row.
    waitForRows(list, 21);
    MessageTable* table = list.msgTable();
    qint64 offset = 0;
    for (auto _ : state) {
        // Worked out again at each step, since the content height may change as rows are laid out.
        // 500 is the list's height set above, and the lower limit of 1 keeps the remainder below
        // from dividing by zero.
        const qint64 range = std::max<qint64>(table->contentHeight() - 500, 1);
        // Moves 60 pixels down and wraps to the top: with a range of 1,000, offset 960 goes on to
        // 20.
        offset = (offset + 60) % range;
        table->scrollToOffset(offset);
        // repaint() paints before it returns. update() would only queue the painting, and the loop
        // would then time the scroll alone.
        table->viewport()->repaint();
    }
}
BENCHMARK(BM_ScrollStep);

// The label of one time bar, as a row of a scroll step builds it: today's, yesterday's, this
// week's and an older one in turn.
void BM_TimeBarLabel(benchmark::State& state)
{
    const NBTimeIntervalFormatter& formatter = AppCenter::sharedInstance().timeIntervalFormatter();
    // Taken once, so every label is worked out against the same moment however long the run lasts.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 agesInHours[] = {1, 26, 75, 24 * 40};
    size_t i = 0;
    for (auto _ : state) {
        // Hours become seconds: 26 is 93,600 seconds back, and the last age, 24 * 40, is forty
        // days.
        const QDateTime date = now.addSecs(-3600 * agesInHours[i++ % std::size(agesInHours)]);
        benchmark::DoNotOptimize(formatter.stringForTimeIntervalFromDate(date, now));
    }
}
BENCHMARK(BM_TimeBarLabel);

// Opens the conversation once cold and five times again, scrolls back through it, prints one line
// of figures and returns whether enough messages were loaded. The goals in the printed line are
// for the reader; a missed one does not change the result.
bool measure(const char* which, ChatBaseMessageViewController& listRef, const AppUserPtr& peer)
{
    ChatBaseMessageViewController* list = &listRef;
    list->resize(600, 500);
    list->show();
    // Lets the events from showing the window run first, so that they do not count towards the
    // first paint.
    QCoreApplication::processEvents();
    MessageTable* table = list->msgTable();

    QElapsedTimer timer;
    timer.start();
    list->loadData(peer);
    // The clock keeps running while events are handled, so the figure covers reading the page,
    // building the rows and painting them.
    waitForRows(*list, 21);
    table->viewport()->repaint();
    const double firstPaintMs = ms(timer.nsecsElapsed());
    // Opening it again: the process-wide caches (emoticons, bubble pictures, fonts, the text
    // patterns) are warm, as for every conversation after the first.
    std::vector<qint64> reopen;
    for (int again = 0; again < 5; ++again) {
        // Loads no peer first, and restarts the clock only after the events this causes. The wait
        // below depends on the row count having dropped: with 21 old rows still there it would end
        // at once.
        list->loadData(nullptr);
        QCoreApplication::processEvents();
        timer.restart();
        list->loadData(peer);
        waitForRows(*list, 21);
        table->viewport()->repaint();
        reopen.push_back(timer.nsecsElapsed());
    }
    // Let the history check after the first page finish before measuring memory.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The starting point for the growth figure, so the stored data, fonts and first page are not
    // part of it.
    const double rssOpen = residentMiB();

    std::vector<qint64> steps;
    std::vector<qint64> pages;
    // The loop below ends by distance, not by number of steps: with 2,100 records and row 100 the
    // first in sight, the view is 2,000 back. Records read in at the top raise both numbers, so
    // the distance holds while a page arrives.
    constexpr int kStep = 40;
    // Until the first row in sight shows the message 2,000 back from the newest.
    while (int(list->msgRecords().size()) - table->firstVisibleRow() < scrollBack()) {
        const qint64 offset = table->scrollOffset();
        if (offset <= 0) {
            // The header row is in sight: the next page, as a pull or the header's click asks.
            const int before = table->numberOfRows();
            // Page times go into their own list. They include the read, and would otherwise hide
            // the cost of a plain scroll step in its 99th percentile.
            timer.restart();
            list->refreshHistoryMessage();
            // A full page adds 20 rows. A shorter one, at the very start of a conversation, would
            // be waited for until the 30-second limit.
            waitForRows(*list, before + 20);
            table->viewport()->repaint();
            pages.push_back(timer.nsecsElapsed());
            // No older messages came. Without this exit the offset could stay at 0 and the loop
            // would ask for the same page forever.
            if (table->numberOfRows() == before)
                break;
            continue;
        }
        timer.restart();
        // Stops at the top edge: from offset 25 a step goes to 0, and the next round then reads a
        // page.
        table->scrollToOffset(std::max<qint64>(offset - kStep, 0));
        table->viewport()->repaint();
        steps.push_back(timer.nsecsElapsed());
    }
    const double rssAfter = residentMiB();
    // Only the second number, the count of row views, is printed below.
    const std::pair<int, int> shown = table->rowsWithViews();

    std::printf("%s: %d messages stored; open to first paint %.1f ms the first time, "
                "%.1f ms (median of 5) when opened again (goal under 100 ms); scrolling "
                "back %d messages: %zu steps of %d px, p50 %.2f ms, p99 %.2f ms (goal under 8 ms); "
                "%zu pages of 20 read in, p50 %.2f ms, p99 %.2f ms from asking to painted; "
                "%d row views; resident memory %.1f MiB after opening, %.1f MiB after the scroll, "
                "growth %.1f MiB (goal under 30 MiB)\n",
                which, messages(), firstPaintMs, percentile(reopen, 50), scrollBack(), steps.size(),
                kStep, percentile(steps, 50), percentile(steps, 99), pages.size(),
                percentile(pages, 50), percentile(pages, 99), shown.second, rssOpen, rssAfter,
                rssAfter - rssOpen);
    const bool loaded = list->msgRecords().size() >= qsizetype(scrollBack());

    return loaded;
}

} // namespace

int main(int argc, char** argv)
{
    // Made before the application and the database, and kept until main returns.
    BenchHome home;
    QApplication app(argc, argv);
    // Drops every log line, so none gets between the printed figures.
    Log::setSink([](LogLevel, const QString&) {});
    prepare();

    // The main window has painted Chinese text (the conversation list) before any conversation
    // opens: the fonts are loaded by then. Timed on its own.
    QElapsedTimer fontTimer;
    fontTimer.start();
    {
        // The label lives in a block of its own and is gone before the first conversation opens.
        QLabel chrome(QStringLiteral("李娜 下午的会议改到三点，请大家准时参加 上午 09:24"));
        chrome.resize(600, 60);
        chrome.show();
        chrome.repaint();
    }
    const double fontMs = ms(fontTimer.nsecsElapsed());
    // The conversation list's previews have read the emoticon table and used the text patterns
    // too; timed on its own as well.
    fontTimer.restart();
    // The result is thrown away; the call is here for the tables and patterns it leaves loaded.
    ReAttribute().createAttributedText(
        QStringLiteral("下午[微笑] https://example.com 13900000001"));
    const double textMs = ms(fontTimer.nsecsElapsed());
    std::printf("first paint of Chinese text in the process (fonts) %.1f ms; first rich text "
                "(emoticon table, text patterns) %.1f ms\n",
                fontMs, textMs);

    bool loaded = true;
    // Each text is both the printed title and the choice of conversation. The branches below look
    // at its first word, so a title that starts with neither "mixed" nor "every" opens the
    // helper's page.
    for (const char* which : {"mixed texts, files and hints", "every kind a person sends",
                              "the little helper's page"}) {
        const QString name = QLatin1String(which);
        // A new controller for each conversation, destroyed at the end of its round, so no rows
        // carry over to the next one.
        std::unique_ptr<ChatBaseMessageViewController> list;
        auto peer = std::make_shared<AppUser>();
        if (name.startsWith(QLatin1String("mixed"))) {
            list = std::make_unique<MessageTableViewController>();
            peer->Jid = kPeer;
        } else if (name.startsWith(QLatin1String("every"))) {
            list = std::make_unique<MessageTableViewController>();
            peer->Jid = kKindsPeer;
        } else {
            list = std::make_unique<HelperMessageViewController>();
            peer->Jid = kHelper;
            peer->infoType = 4;
        }
        // measure() stands on the left of && on purpose: the other way round, one failed
        // conversation would keep the later ones from being measured at all.
        loaded = measure(which, *list, peer) && loaded;
    }

    benchmark::Initialize(&argc, argv);
    // The registered benchmarks read the same stored conversations, which is why the database is
    // closed only after them.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DBserver::sharedInstance().closeDB();
    // The exit code tells only whether every conversation loaded enough messages; timings do not
    // affect it.
    return loaded ? 0 : 1;
}
