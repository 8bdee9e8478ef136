// Message records from incoming stanzas: parsed elements to records to msg_center row values,
// against copying the same elements' attributes and texts into plain maps.
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "BenchHome.h"
#include "Platform/XMLElement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QVariantMap>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

int stanzaCount()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE") ? 2000 : 100000;
}

// Everything follows from i, so each run gets the same stanzas. i % 7 picks the body and i % 3
// group or single chat; as 7 and 3 share no factor, every body comes up in both forms within 21
// stanzas. For i = 21 that is body 0 in a group, sequence 22, status 1.
QString stanzaText(int i)
{
    // The inner markup is escaped, so the parsed body is plain text that is itself markup. An
    // ampersand inside it is escaped twice: the first parse leaves one level for whoever parses
    // the text again.
    static const char* const bodies[] = {
        "<body type=\"1\" hasAt=\"false\">&lt;sections&gt;&lt;s type=\"0\"&gt;你好, "
        "今天下午三点开会 "
        "&amp;amp; 带上材料&lt;/s&gt;&lt;/sections&gt;</body>",
        "<body type=\"1\" hasAt=\"true\">&lt;sections&gt;&lt;s type=\"0\"&gt;请看&lt;/s&gt;&lt;s "
        "type=\"2\"&gt;all@q&lt;/s&gt;&lt;s type=\"1\"&gt;http://f/d?x&amp;amp;fileId=T&amp;amp;"
        "picSize=1&amp;amp;srcFileId=S&amp;amp;srcPicSize=2&lt;/s&gt;&lt;/sections&gt;</body>",
        "<body type=\"2\">&lt;voiceRecord duration=\"5\"&gt;&lt;voiceFileUrl&gt;http://f/v?fileId="
        "v1&lt;/voiceFileUrl&gt;&lt;/voiceRecord&gt;</body>",
        "<body type=\"3\">&lt;file fileName=\"季度报告.pdf\" fileSize=\"123456\"&gt;&lt;fileUrl&gt;"
        "http://f/FileTransfer/p/a.pdf&lt;/fileUrl&gt;&lt;validity/&gt;&lt;/file&gt;</body>",
        "<body type=\"4\">&lt;sms&gt;&lt;content&gt;验证码 "
        "123456&lt;/content&gt;&lt;/sms&gt;</body>",
        "<body type=\"5\">&lt;richText&gt;&lt;title&gt;公告&lt;/title&gt;&lt;abstract&gt;摘要&lt;/"
        "abstract&gt;&lt;url&gt;http://w/a&lt;/url&gt;&lt;/richText&gt;</body>",
        "<body "
        "type=\"6\">&lt;prompt&gt;&lt;content&gt;你撤回了一条消息&lt;/content&gt;&lt;/prompt&gt;"
        "</body>",
    };
    // Has to match the number of bodies above.
    const int kind = i % 7;
    const bool group = i % 3 == 0;
    // Each arg fills only the literal it follows. The id is i in hexadecimal, padded to 32 digits:
    // 255 gives thirty zeros and "ff".
    return QStringLiteral("<message type=\"") +
           (group ? QStringLiteral("groupchat\" from=\"g%1@conference.q/m\"").arg(i % 50)
                  : QStringLiteral("chat\" from=\"u%1@q/mac\"").arg(i % 500)) +
           QStringLiteral(" to=\"me@q/mac\" id=\"%1\">").arg(i, 32, 16, QLatin1Char('0')) +
           QString::fromUtf8(bodies[kind]) +
           (group ? QStringLiteral("<operator>m%1@q/pc_win</operator>").arg(i % 200) : QString()) +
           QStringLiteral("<x xmlns=\"jabber:x:data\"><field var=\"sequence\"><value>%1</value>"
                          "</field><field var=\"date\"><value>2016-12-14 15:30:12.345</value>"
                          "</field><field var=\"status\"><value>%2</value></field></x></message>")
               .arg(i + 1)
               .arg(i % 4);
}

// Parsed at the first call and kept for the whole run. main() calls it before any timing, so
// parsing is in neither rate.
const QList<XMLElementPtr>& stanzas()
{
    static const QList<XMLElementPtr> parsed = [] {
        QList<XMLElementPtr> list;
        const int n = stanzaCount();
        list.reserve(n);
        for (int i = 0; i < n; ++i)
            list.append(XMLElement::parse(stanzaText(i)));
        return list;
    }();
    return parsed;
}

// Returns how many stanzas ended in a non-empty row. One that gives no record is skipped, and
// main() notices by comparing the count with the number of stanzas.
qint64 recordsToRows()
{
    qint64 made = 0;
    for (const XMLElementPtr& stanza : stanzas()) {
        const AppMessagePtr record = AppMessage::appMessageWithXmppMsg(stanza);
        if (!record)
            continue;
        const QVariantMap row = record->msgCenterRowValues();
        made += row.isEmpty() ? 0 : 1;
    }
    return made;
}

// Attributes go under the path with "@" added, text under the path itself and only for elements
// without children. Siblings of one name share a key, as the three fields under "message/x" do, so
// the last one stays; the copying work is done for each.
void copyElement(const XMLElementPtr& element, QVariantMap& out, const QString& path)
{
    QVariantMap attributes;
    for (const XMLElement::Attribute& attribute : element->attributes())
        attributes.insert(attribute.first, attribute.second);
    out.insert(path + QStringLiteral("@"), attributes);
    if (element->children().isEmpty()) {
        out.insert(path, element->stringValue());
        return;
    }
    for (const XMLElementPtr& child : element->children())
        copyElement(child, out, path + QLatin1Char('/') + child->name());
}

// The yardstick for recordsToRows(): same stanzas and same walk, with a fresh map for each.
qint64 plainCopies()
{
    qint64 made = 0;
    for (const XMLElementPtr& stanza : stanzas()) {
        QVariantMap map;
        copyElement(stanza, map, stanza->name());
        made += map.isEmpty() ? 0 : 1;
    }
    return made;
}

void BM_RecordsToRows(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(recordsToRows());
    // Makes the reported rate count stanzas; one iteration is a pass over all of them.
    state.SetItemsProcessed(state.iterations() * stanzas().size());
}
BENCHMARK(BM_RecordsToRows)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plainCopies());
    state.SetItemsProcessed(state.iterations() * stanzas().size());
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

// Runs one whole pass. The count goes back through the pointer, so the work has a used result and
// the caller can turn the time into a rate.
double secondsOf(qint64 (*run)(), qint64* made)
{
    QElapsedTimer timer;
    timer.start();
    *made = run();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    auto me = std::make_shared<AppUser>();
    me->profileId = QStringLiteral("me");
    me->account = me->profileId;
    me->Jid = QStringLiteral("me@q");
    AppCenter::sharedInstance().setAppUser(me);
    stanzas();

    // Warm both paths once, then take the best of three passes each.
    qint64 records = 0;
    qint64 copies = 0;
    secondsOf(recordsToRows, &records);
    secondsOf(plainCopies, &copies);
    // Larger than any real pass, so the first one always replaces it.
    double recordSeconds = 1e30;
    double copySeconds = 1e30;
    // The two kinds of pass take turns, so a slow spell of the machine is likely to touch both
    // rates and not just one.
    for (int pass = 0; pass < 3; ++pass) {
        recordSeconds = std::min(recordSeconds, secondsOf(recordsToRows, &records));
        copySeconds = std::min(copySeconds, secondsOf(plainCopies, &copies));
    }
    // 100,000 records in half a second make 200,000 a second. The ratio printed is this rate over
    // the plain copies' rate, so higher is better.
    const double recordRate = double(records) / recordSeconds;
    const double copyRate = double(copies) / copySeconds;
    std::printf("%lld stanzas of mixed kinds: %.0f records/s to row values, %.0f plain copies/s, "
                "ratio %.2f (goals: 100000 records/s, ratio 0.30)\n",
                static_cast<long long>(stanzas().size()), recordRate, copyRate,
                recordRate / copyRate);
    // Written out now, ahead of the output of the benchmark library.
    std::fflush(stdout);
    if (records != stanzas().size())
        std::printf("only %lld of the stanzas gave records\n", static_cast<long long>(records));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Fails only when a stanza gave no row; missing the printed goals does not.
    return records == stanzas().size() ? 0 : 1;
}
