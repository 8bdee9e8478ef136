/*
 * Compares the speed of XMLStreamParser, which builds element trees, with bare libxml2 SAX
 * callbacks on the same generated chat stanzas. Each round feeds the cached byte stream in chunks
 * to one parser and then the other, checks both stanza counts and records the ratio of their CPU
 * times. The results collect in g_rates, which main reads after the benchmarks have run to print a
 * summary line. The rates come from the summed times, while the median ratio comes from the single
 * rounds.
 */
#include "Platform/XMLStreamParser.h"

#include <QtCore/QByteArray>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <libxml/parser.h>
#include <vector>

namespace {

constexpr qsizetype kChunk = 4096;

// Unset, empty and 0 all mean the full run of 200000 stanzas.
int stanzaCount()
{
    const char* smoke = std::getenv("TESSEL_BENCH_SMOKE");
    return (smoke && *smoke && std::strcmp(smoke, "0") != 0) ? 2000 : 200000;
}

// Chat messages as the server delivers them: escaped inner XML with Chinese text in the body and
// the data form with sequence, date and unread status.
const QByteArray& stream()
{
    static const QByteArray bytes = [] {
        QByteArray out;
        const int count = stanzaCount();
        out.reserve(qsizetype(count) * 720);
        for (int i = 0; i < count; ++i) {
            const QByteArray n = QByteArray::number(i);
            out += "<message type=\"chat\" id=\"5f0c1e2d3b4a59687766554433" +
                   n.rightJustified(6, '0') + "\" from=\"13800" +
                   QByteArray::number(100000 + i % 500) + "@q/mac\" to=\"13900" +
                   QByteArray::number(200000 + i % 300) +
                   "@q\"><body type=\"1\">&lt;msg&gt;&lt;text font=&quot;宋体&quot; size=&quot;"
                   "12&quot;&gt;今天下午三点在三楼会议室开会，请大家准时参加，第" +
                   n +
                   "号议题：季度总结 &amp;amp; 计划。&lt;/text&gt;&lt;/msg&gt;</body>"
                   "<x xmlns=\"jabber:x:data\" type=\"result\"><field var=\"sequence\"><value>" +
                   n +
                   "</value></field><field var=\"date\"><value>2017-03-01 09:30:15.123</value>"
                   "</field><field var=\"status\"><value>1</value></field></x></message>";
            // Whitespace after every fiftieth stanza gives the parsers text between top-level
            // elements, which must not change the count.
            if (i % 50 == 49)
                out += ' ';
        }
        return out;
    }();
    return bytes;
}

// CPU time of the calling thread, so time spent waiting for the processor does not count.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Each round parses the whole stream once with each parser; the ratio of one round moves with the
// machine's load, so the figure is the median over the rounds, with their spread.
constexpr int kRounds = 9;

struct Rates
{
    double bareSax = 0;
    double tree = 0;
    std::vector<double> ratios;
    double median() const
    {
        if (ratios.empty())
            return 0;
        std::vector<double> sorted = ratios;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        // Nine ratios give the fifth in order, index 4; an even number gives the mean of the
        // middle two.
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double lowest() const
    {
        return ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    }
    double highest() const
    {
        return ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    }
};
Rates g_rates;

// libxml2 alone, with callbacks that do nothing but count the top-level ends.
struct BareSax
{
    int depth = 0;
    int stanzas = 0;

    static void start(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int,
                      const xmlChar**, int, int, const xmlChar**)
    {
        ++static_cast<BareSax*>(ctx)->depth;
    }
    static void end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        auto* self = static_cast<BareSax*>(ctx);
        // The opening stream tag leaves depth at 1, so a message runs at 2 and its body at 3; the
        // message's end returns to 1 and counts, the body's end returns to 2 and does not.
        if (--self->depth == 1)
            ++self->stanzas;
    }
    static void characters(void*, const xmlChar*, int) {}

    int run(const QByteArray& bytes)
    {
        xmlSAXHandler sax;
        std::memset(&sax, 0, sizeof(sax));
        // Without this mark libxml2 ignores the namespace-aware start and end callbacks; the
        // handlers left zero are skipped.
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = start;
        sax.endElementNs = end;
        sax.characters = characters;
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
        xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
        // An XML document has one root, so the stanzas are wrapped in a stream element; it is left
        // open, and the flag for the final chunk stays 0.
        xmlParseChunk(ctxt, "<stream>", 8, 0);
        for (qsizetype at = 0; at < bytes.size(); at += kChunk)
            xmlParseChunk(ctxt, bytes.constData() + at, int(std::min(kChunk, bytes.size() - at)),
                          0);
        xmlFreeParserCtxt(ctxt);
        return stanzas;
    }
};

// Returns -1 on a parse error, which cannot equal the expected count, so the caller's check also
// catches errors. The stanzas are fed without the enclosing element that BareSax adds.
int parseWithTree(const QByteArray& bytes)
{
    XMLStreamParser parser;
    int seen = 0;
    qsizetype children = 0;
    parser.onElement = [&](XMLElementPtr element) {
        ++seen;
        children += element->children().size();
    };
    for (qsizetype at = 0; at < bytes.size(); at += kChunk)
        parser.feed(bytes.constData() + at, std::min(kChunk, bytes.size() - at));
    // Uses the summed child counts so that the visits to the trees cannot be optimised away.
    benchmark::DoNotOptimize(children);
    return parser.hasError() ? -1 : seen;
}

// Both parsers take turns on the same bytes so that load on the machine affects them alike; rates
// are per CPU second of this thread.
void BM_XMLStreamParserVsBareSax(benchmark::State& state)
{
    const QByteArray& bytes = stream();
    const int count = stanzaCount();
    double bareSeconds = 0;
    double treeSeconds = 0;
    // Untimed warm-up, so that neither pays for first use of the allocator and caches.
    const QByteArray warmUp = bytes.left(std::min<qsizetype>(bytes.size(), 2 * 1024 * 1024));
    BareSax().run(warmUp);
    parseWithTree(warmUp);
    g_rates.ratios.clear();
    for (auto _ : state) {
        double start = threadSeconds();
        const int bare = BareSax().run(bytes);
        const double bareRound = threadSeconds() - start;
        start = threadSeconds();
        const int tree = parseWithTree(bytes);
        const double treeRound = threadSeconds() - start;
        // A wrong count ends the benchmark before its round enters the sums or ratios.
        if (bare != count || tree != count) {
            state.SkipWithError("wrong number of stanzas");
            return;
        }
        bareSeconds += bareRound;
        treeSeconds += treeRound;
        // Bare time over tree time equals tree rate over bare rate: 2 s against 4 s gives 0.5,
        // meaning half the bare speed.
        if (treeRound > 0)
            g_rates.ratios.push_back(bareRound / treeRound);
    }
    const double stanzas = double(count) * double(state.iterations());
    g_rates.bareSax = bareSeconds > 0 ? stanzas / bareSeconds : 0;
    g_rates.tree = treeSeconds > 0 ? stanzas / treeSeconds : 0;
    state.counters["bare_sax_stanzas_per_s"] = g_rates.bareSax;
    state.counters["tree_stanzas_per_s"] = g_rates.tree;
    state.counters["ratio_median"] = g_rates.median();
    // Doubled because both parsers read the bytes in each iteration.
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size() * 2);
}

BENCHMARK(BM_XMLStreamParserVsBareSax)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If the benchmark was filtered out, the rates and ratios print as 0.
    std::printf("XMLStreamParser: %d stanzas in %lld bytes, 4 KiB chunks: bare SAX %.0f stanzas/s, "
                "tree %.0f stanzas/s; tree/bare ratio over %zu rounds: median %.3f, %.3f to %.3f "
                "(goal at least 0.5)\n",
                stanzaCount(), static_cast<long long>(stream().size()), g_rates.bareSax,
                g_rates.tree, g_rates.ratios.size(), g_rates.median(), g_rates.lowest(),
                g_rates.highest());
    return 0;
}
