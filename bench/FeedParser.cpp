// Parsing a large feed against a bare libxml2 SAX pass over the same bytes.
#include "feeds/FeedParser.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <malloc.h>

#include <cstdio>
#include <string>

namespace {

// About 25 MB: 5,000 items with show notes of about 4.5 KB in content:encoded.
const std::string& largeFeed() {
    // Built once, at the first call, and kept to the end of the program, so the benchmarks can
    // hold a reference to it and both sides read the same bytes.
    static const std::string feed = [] {
        // The notes go into a CDATA section, where an XML reader leaves markup and entities as
        // plain text. Outside one, &nbsp; would be an undeclared entity, and the tags would count
        // as elements. The text must not contain the section's end mark.
        std::string notes;
        for (int p = 0; p < 9; ++p) {
            notes += "<p>In this part we talk about <b>topic " + std::to_string(p) +
                     "</b> &amp; its history, with <a href=\"https://example.com/ref/" + std::to_string(p) +
                     "?utm_source=feed&amp;x=1\">a reference</a> and a few notes &#8212; listen on.</p>\n";
            notes += "<ul><li>First point about the subject at hand</li><li>Second point, longer, with "
                     "<i>emphasis</i> and &quot;quotes&quot;</li><li>Third point</li></ul>\n";
            notes += "<p>Sponsor: Example&nbsp;Company makes things for people who need them; visit "
                     "example.com/offer for a discount.&nbsp; Thanks for listening to the show.</p>\n";
        }
        std::string out = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" xmlns:content="http://purl.org/rss/1.0/modules/content/">
<channel><title>Benchmark Show</title><link>https://example.com/</link><description>A generated feed</description>
<itunes:author>Bench</itunes:author><itunes:image href="https://example.com/art.jpg"/>
)";
        // 26 << 20 is 27,262,976 bytes, a little above the finished size, so appending the items
        // does not reallocate and copy the feed.
        out.reserve(26u << 20);
        const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        for (int i = 0; i < 5000; ++i) {
            const std::string n = std::to_string(i);
            char date[64];
            // The remainders keep the day within 1 to 28, the hour below 24 and the minute below
            // 60. Item 100 gives "Wed, 17 Mar 2024 04:40:00 +0000". The pattern repeats after 840
            // items, so many episodes share a date.
            std::snprintf(date, sizeof date, "%s, %02d Mar 2024 %02d:%02d:00 +0000", days[i % 7], 1 + i % 28, i % 24,
                          i % 60);
            out += "<item><title>Episode " + n + ": A &amp; B</title><guid isPermaLink=\"false\">ep-" + n +
                   "</guid><pubDate>" + date + "</pubDate><link>https://example.com/ep/" + n +
                   "</link><enclosure url=\"https://cdn.example.com/ep" + n +
                   ".mp3?src=feed\" length=\"12345678\" type=\"audio/mpeg\"/><itunes:duration>1:02:03"
                   "</itunes:duration><itunes:episode>" +
                   n + "</itunes:episode><itunes:episodeType>full</itunes:episodeType><description>Short " + n +
                   "</description><content:encoded><![CDATA[" + notes + "]]></content:encoded></item>\n";
        }
        out += "</channel></rss>\n";
        return out;
    }();
    return feed;
}

// Characters are counted in bytes, as libxml2 passes lengths of UTF-8 text, so a letter outside
// ASCII counts more than once.
struct SaxCounts {
    long elements = 0;
    long characters = 0;
};

// The context argument is the parser context, not the counts, because bareSaxPass sets userData
// so; the counts are reached through its _private field.
void countStart(void* context, const xmlChar*, const xmlChar**) {
    ++static_cast<SaxCounts*>(static_cast<xmlParserCtxtPtr>(context)->_private)->elements;
}
void countCharacters(void* context, const xmlChar*, int length) {
    static_cast<SaxCounts*>(static_cast<xmlParserCtxtPtr>(context)->_private)->characters += length;
}

// The reference: libxml2 reading the same bytes with the same options and
// handlers that only count.
SaxCounts bareSaxPass(const std::string& feed) {
    // The parser context points at this local through _private, which holds because the context is
    // freed before the function returns.
    SaxCounts counts;
    xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(feed.data(), static_cast<int>(feed.size()));
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Version 1 selects the startElement callback in place of the namespace-aware one. The call
    // fills the handler table with defaults, so the counting handlers have to be set after it.
    xmlSAXVersion(context->sax, 1);
    context->sax->startElement = countStart;
    context->sax->characters = countCharacters;
    // CDATA arrives through a callback of its own. Without this line the show notes, most of the
    // large feed, would go to the default handler and not be counted.
    context->sax->cdataBlock = countCharacters;
    context->_private = &counts;
    // The default handlers still in the table expect the parser context as user data, which is why
    // the counts travel in _private.
    context->userData = context;
    xmlParseDocument(context);
    // The default startDocument handler still makes a document, though no elements are added by
    // countStart. Freeing the parser context does not free that document, so it goes first.
    if (context->myDoc) xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    xmlFreeParserCtxt(context);
    return counts;
}

void BM_BareSaxPass(benchmark::State& state) {
    const std::string& feed = largeFeed();
    for (auto _ : state) benchmark::DoNotOptimize(bareSaxPass(feed));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * feed.size()));
    velmarin::bench::noteMachine(state, 1);
}
BENCHMARK(BM_BareSaxPass)->Unit(benchmark::kMillisecond);

void BM_FeedParserParse(benchmark::State& state) {
    const std::string& feed = largeFeed();
    for (auto _ : state) {
        auto parsed = velmarin::FeedParser::parse(feed);
        // A parse that stopped early would look fast; the count turns such a run into an error
        // instead of a good time.
        if (parsed.episodes.size() != 5000) state.SkipWithError("wrong episode count");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * feed.size()));
    velmarin::bench::noteMachine(state, 1);
}
BENCHMARK(BM_FeedParserParse)->Unit(benchmark::kMillisecond);

// A small feed, as most of a library's are: three items, two of their dates in
// forms the quick reader leaves to the date formats. Refreshing many such
// feeds costs what one parse costs beyond reading its bytes.
const std::string& smallFeed() {
    static const std::string feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"><channel>
<title>Small Show</title><link>https://example.com/</link><description>A &amp; B</description>
<item><title>One</title><guid>1</guid><pubDate>Tue, 05 Mar 2024 10:00:00 GMT</pubDate>
<enclosure url="https://example.com/1.mp3" type="audio/mpeg"/><itunes:duration>30:00</itunes:duration>
<description>&lt;p&gt;First&lt;/p&gt;</description></item>
<item><title>Two</title><guid>2</guid><pubDate>Tue, 5 Mar 2024 10:00:00 PST</pubDate>
<enclosure url="https://example.com/2.mp3" type="audio/mpeg"/><description>Second</description></item>
<item><title>Three</title><guid>3</guid><pubDate>2024-03-05</pubDate>
<enclosure url="https://example.com/3.mp3" type="audio/mpeg"/><description>Third</description></item>
</channel></rss>
)";
    return feed;
}

// Each pass also creates and frees a parser context, a cost that weighs far more on a feed this
// small than on the large one.
void BM_SmallFeedBareSaxPass(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bareSaxPass(smallFeed()));
    velmarin::bench::noteMachine(state, 1);
}
BENCHMARK(BM_SmallFeedBareSaxPass)->Unit(benchmark::kMicrosecond);

void BM_SmallFeedParse(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = velmarin::FeedParser::parse(smallFeed());
        // The third item's date is the bare "2024-03-05", so this check also fails the run if that
        // form stops being read.
        if (parsed.episodes.size() != 3 || !parsed.episodes[2].publishedAt) state.SkipWithError("wrong episodes");
        benchmark::DoNotOptimize(parsed);
    }
    velmarin::bench::noteMachine(state, 1);
}
BENCHMARK(BM_SmallFeedParse)->Unit(benchmark::kMicrosecond);

// The two in turns, round by round, for a ratio that a change of load moves less.
velmarin::bench::PairedRounds rounds("parse", "bare SAX pass", "goal: at most 2");

void BM_ParseAgainstBareSax(benchmark::State& state) {
    const std::string& feed = largeFeed();
    // Each side starts from a trimmed heap: otherwise a side may find pages the
    // other has just freed still mapped, and the ratio depends on who ran last.
    const auto ours = [&] {
        // Trimming stays outside measure, so its own cost is not part of either side's time.
        malloc_trim(0);
        return velmarin::bench::measure([&] {
            // The parsed feed is destroyed inside the measured lambda, so freeing it counts, as
            // freeing the context does in bareSaxPass.
            auto parsed = velmarin::FeedParser::parse(feed);
            if (parsed.episodes.size() != 5000) state.SkipWithError("wrong episode count");
            benchmark::DoNotOptimize(parsed);
        });
    };
    const auto reference = [&] {
        malloc_trim(0);
        return velmarin::bench::measure([&] { benchmark::DoNotOptimize(bareSaxPass(feed)); });
    };
    for (auto _ : state) rounds.round(ours, reference);
    rounds.note(state, 1);
}
// A fixed count gives 15 rounds, where the library would otherwise choose the number of iterations
// by elapsed time.
BENCHMARK(BM_ParseAgainstBareSax)->Iterations(15)->Unit(benchmark::kMillisecond);

// The small feed's pair in turns too. One parse takes tens of microseconds,
// so each side of a round is a batch of them.
constexpr int smallBatch = 10000;
// The labels spell out the batch size as text, so they have to be changed together with
// smallBatch.
velmarin::bench::PairedRounds smallRounds("10,000 small-feed parses", "10,000 bare SAX passes", "small feed");

void BM_SmallFeedParseAgainstBareSax(benchmark::State& state) {
    const auto ours = [&] {
        return velmarin::bench::measure([&] {
            // At 30 microseconds a parse, for example, a batch lasts 0.3 seconds, long enough that
            // the clock's own cost hardly matters. Both sides must run the same number for the
            // ratio to hold.
            for (int i = 0; i < smallBatch; ++i) {
                auto parsed = velmarin::FeedParser::parse(smallFeed());
                if (parsed.episodes.size() != 3 || !parsed.episodes[2].publishedAt)
                    state.SkipWithError("wrong episodes");
                benchmark::DoNotOptimize(parsed);
            }
        });
    };
    const auto reference = [&] {
        return velmarin::bench::measure([&] {
            for (int i = 0; i < smallBatch; ++i) benchmark::DoNotOptimize(bareSaxPass(smallFeed()));
        });
    };
    for (auto _ : state) smallRounds.round(ours, reference);
    smallRounds.note(state, 1);
}
BENCHMARK(BM_SmallFeedParseAgainstBareSax)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Asking for the size also builds the large feed here, before any benchmark starts. The figure
    // is in decimal megabytes.
    std::printf("feed size %.1f MB\n", static_cast<double>(largeFeed().size()) / 1e6);
    // The pairs are named as the benchmarks are registered, so renaming a function means changing
    // its name here too.
    const int status = velmarin::bench::runWithRatios(
        argc, argv,
        {{"BM_FeedParserParse", "BM_BareSaxPass", "parse / bare SAX pass (goal: at most 2)"},
         {"BM_SmallFeedParse", "BM_SmallFeedBareSaxPass", "small feed: parse / bare SAX pass"}});
    // The paired rounds are filled while the benchmarks run, so they can be printed only
    // afterwards; the status is kept until then and returned last.
    rounds.print(1);
    smallRounds.print(1);
    return status;
}
