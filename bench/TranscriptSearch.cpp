// One podcast of 1,000 one-hour transcripts (1,500 segments with their words
// each): loading the index on every core, the first answer of a search made
// while it loads, memory against the text, and searching the whole index
// against the floor of reading the same folded text once. The load is also
// set against reading the same files alone on as many threads, and made once
// from a cold page cache. Threads: as many as the affinity mask allows. Each
// byte-search width the processor runs scans the folded text on its own, so
// a width that runs another's scan shows in its rate.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchReport.h"
#include "store/PodcastFolder.h"
#include "support/Processors.h"
#include "support/TemporaryFolder.h"
#include "support/Text.h"
#include "transcription/ByteSearch.h"
#include "transcription/TranscriptFiles.h"
#include "transcription/TranscriptIndex.h"
#include "transcription/TranscriptTextReader.h"

namespace {

using namespace velmarin;

constexpr int transcriptCount = 1000;
constexpr int segmentsPerTranscript = 1500;

const std::vector<std::string> vocabulary = {
    "the",     "and",     "a",        "to",       "of",      "in",       "that",    "is",          "it",
    "you",     "we",      "so",       "this",     "was",     "they",     "podcast", "episode",     "really",
    "think",   "people",  "know",     "like",     "just",    "about",    "very",    "interesting", "question",
    "because", "there",   "would",    "could",    "Café",    "naïve",    "résumé",  "Zürich",      "Ärger",
    "über",    "straße",  "music",    "history",  "science", "guest",    "today",   "story",       "quantum",
    "garden",  "kitchen", "river",    "mountain", "coffee",  "morning",  "evening", "language",    "Science",
    "THE",     "Podcast", "économie", "señor",    "año",     "Ølstykke", "crème",   "brûlée",      "Œuvre",
};

std::string segmentText(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    std::uniform_int_distribution<int> length(10, 20);
    std::string text;
    int words = length(random);
    for (int index = 0; index < words; ++index) {
        if (index > 0) {
            text += ' ';
        }
        text += vocabulary[pick(random)];
    }
    text += '.';
    return text;
}

// User and system seconds of this process so far: a busy machine stretches
// the wall time of a load far more than the work it costs.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Writes the files' dirty pages out and drops them from the page cache, so the
// next read comes from the disk.
void dropFromPageCache(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) continue;
        ::fdatasync(descriptor);
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        ::close(descriptor);
    }
}

// Pages of the files still in the page cache, of all their pages.
double cachedShare(const std::vector<std::filesystem::path>& files) {
    std::size_t cached = 0, total = 0;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const auto& file : files) {
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) continue;
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(file));
        if (size > 0) {
            void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
            if (mapped != MAP_FAILED) {
                std::vector<unsigned char> resident((size + page - 1) / page);
                if (::mincore(mapped, size, resident.data()) == 0)
                    for (unsigned char r : resident) cached += r & 1;
                total += resident.size();
                ::munmap(mapped, size);
            }
        }
        ::close(descriptor);
    }
    return total > 0 ? static_cast<double>(cached) / static_cast<double>(total) : 0;
}

const int loadThreads = velmarin::Processors::usable();

struct Podcast {
    TemporaryFolder folder{"velmarin-bench-search-"};
    std::unique_ptr<TranscriptIndex> index;
    std::size_t originalTextBytes = 0;
    std::size_t indexResidentBytes = 0;
    double loadSeconds = 0;
    double loadCpuSeconds = 0;
    // The same load with the files first dropped from the page cache.
    double coldLoadSeconds = 0;
    double coldLoadCpuSeconds = 0;
    double coldCachedShare = 0;  // of the files' pages still cached when the cold load began
    double loadAverageDuringLoad = 0;
    long loadPageFaults = 0;
    // The reference for the load: the same files read on as many threads
    // into one buffer per thread, nothing decoded.
    double readOnlySeconds = 0;
    double readOnlyCpuSeconds = 0;
    std::size_t fileBytes = 0;
    double firstResultSeconds = 0;
    // The floor: every folded segment text back to back in one buffer.
    std::string allFolded;

    Podcast() {
        PodcastFolder podcast(folder.path());
        std::mt19937 random(20261216);
        for (int number = 0; number < transcriptCount; ++number) {
            Transcript transcript;
            transcript.episodeKey = "https://example.com/episodes/" + std::to_string(number);
            transcript.episodeTitle = "Episode " + std::to_string(number);
            transcript.publishedAt = std::chrono::sys_seconds{std::chrono::days{19000 + number}};
            transcript.model = "ggml-base.bin";
            transcript.duration = segmentsPerTranscript * 2.0;
            transcript.transcribeSeconds = 60;
            transcript.segments.reserve(segmentsPerTranscript);
            for (int segment = 0; segment < segmentsPerTranscript; ++segment) {
                double start = segment * 2.4;
                transcript.segments.push_back({start, start + 2.4, segmentText(random)});
                originalTextBytes += transcript.segments.back().text.size();
                // Every word timed, as the speech engine writes them.
                std::size_t from = 0;
                const std::string& text = transcript.segments.back().text;
                double at = start;
                while (from < text.size()) {
                    std::size_t end = std::min(text.find(' ', from), text.size());
                    transcript.words.push_back({text.substr(from, end - from), at, at + 0.15, 0.9});
                    at += 0.15;
                    from = end + 1;
                }
            }
            TranscriptFiles::save(transcript, TranscriptFiles::pathForKey(transcript.episodeKey, podcast));
        }
        const auto files = TranscriptFiles::allPaths(podcast);
        {
            dropFromPageCache(files);
            coldCachedShare = cachedShare(files);
            TranscriptIndex cold(podcast);
            const double cpuBefore = cpuSeconds();
            const auto started = std::chrono::steady_clock::now();
            if (cold.load() != static_cast<std::size_t>(transcriptCount)) std::abort();
            coldLoadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            coldLoadCpuSeconds = cpuSeconds() - cpuBefore;
        }
        malloc_trim(0);
        std::size_t before = residentBytes();
        for (const auto& file : files) fileBytes += std::filesystem::file_size(file);
        index = std::make_unique<TranscriptIndex>(podcast);
        const long faultsBefore = minorFaults();
        const double cpuBefore = cpuSeconds();
        auto started = std::chrono::steady_clock::now();
        if (index->load() != static_cast<std::size_t>(transcriptCount)) {
            std::fprintf(stderr, "load lost transcripts\n");
            std::abort();
        }
        loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        loadCpuSeconds = cpuSeconds() - cpuBefore;
        loadPageFaults = minorFaults() - faultsBefore;
        loadAverageDuringLoad = bench::loadAverage();
        malloc_trim(0);
        indexResidentBytes = residentBytes() - before;

        // A fresh index searched while it loads: how long until the first hit.
        TranscriptIndex fresh(podcast);
        auto begun = std::chrono::steady_clock::now();
        std::thread loader([&] { fresh.loadIfNeeded(); });
        while (fresh.search("quantum garden", 40, 300).totalHits == 0) {}
        firstResultSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        loader.join();

        readOnly(TranscriptFiles::allPaths(podcast));

        for (const auto& file : TranscriptFiles::allPaths(podcast)) {
            for (const auto& segment : TranscriptFiles::load(file).segments) {
                allFolded += text::fold(segment.text);
            }
        }
    }
    void readOnly(const std::vector<std::filesystem::path>& files) {
        const double cpuBefore = cpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        std::atomic<std::size_t> next = 0;
        std::atomic<std::size_t> bytes = 0;
        auto work = [&] {
            std::string buffer;
            for (std::size_t at = next++; at < files.size(); at = next++) {
                std::ifstream in(files[at], std::ios::binary);
                buffer.resize(std::filesystem::file_size(files[at]));
                in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                bytes += static_cast<std::size_t>(in.gcount());
            }
        };
        {
            std::vector<std::jthread> threads;
            for (int n = 1; n < loadThreads; ++n) threads.emplace_back(work);
            work();
        }
        readOnlySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        readOnlyCpuSeconds = cpuSeconds() - cpuBefore;
        if (bytes != fileBytes) std::abort();
    }
};

Podcast& podcast() {
    static Podcast instance;
    return instance;
}

void reportMemory(benchmark::State& state) {
    auto& shared = podcast();
    state.counters["indexMB"] = static_cast<double>(shared.indexResidentBytes) / 1e6;
    state.counters["textMB"] = static_cast<double>(shared.originalTextBytes) / 1e6;
    state.counters["loadSeconds"] = shared.loadSeconds;
    state.counters["loadCpuSeconds"] = shared.loadCpuSeconds;
    state.counters["loadAvgAtLoad"] = shared.loadAverageDuringLoad;
    state.counters["filesMB"] = static_cast<double>(shared.fileBytes) / 1e6;
    state.counters["loadPageFaults"] = static_cast<double>(shared.loadPageFaults);
    state.counters["readOnlySeconds"] = shared.readOnlySeconds;
    state.counters["readOnlyCpuSeconds"] = shared.readOnlyCpuSeconds;
    state.counters["firstResultMs"] = shared.firstResultSeconds * 1000;
    state.counters["indexPerText"] = static_cast<double>(shared.indexResidentBytes) /
                                     static_cast<double>(shared.originalTextBytes);
    state.counters["loadThreads"] = loadThreads;
    state.counters["coldLoadSeconds"] = shared.coldLoadSeconds;
}

void searchIndex(benchmark::State& state, const char* query) {
    auto& index = *podcast().index;
    std::size_t hits = 0;
    for (auto _ : state) {
        auto result = index.search(query, 40, 300);
        hits = result.totalHits;
        benchmark::DoNotOptimize(result);
    }
    state.counters["totalHits"] = static_cast<double>(hits);
    reportMemory(state);
    bench::noteMachine(state, 1);
}

// The floor: every folded byte read once, by the C library's fastest scan
// (memchr for a byte folded text never holds), with no matching at all. No
// search that looks at all the text can be faster.
void readOnceFloor(benchmark::State& state) {
    const std::string& haystack = podcast().allFolded;
    for (auto _ : state) {
        const void* at = std::memchr(haystack.data(), '\0', haystack.size());
        benchmark::DoNotOptimize(at);
    }
    state.counters["scannedMB"] = static_cast<double>(haystack.size()) / 1e6;
    bench::noteMachine(state, 1);
}

// One byte-search width alone over the first 256 KiB of folded text, for a
// needle found nowhere: small enough to stay in the second-level cache, so
// the rate is the scan's own and not the memory's (over all the text every
// width above SSE2 runs at about the memory's speed).
void scanWidth(benchmark::State& state, ByteSearch::Width width) {
    const std::string_view haystack = std::string_view(podcast().allFolded).substr(0, 256 * 1024);
    for (auto _ : state) {
        const std::size_t at = ByteSearch::find(haystack, 0, "zzqx", width);
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(haystack.size()));
    state.SetLabel(ByteSearch::name(width));
    bench::noteMachine(state, 1);
}

// One transcript file (its words included) read by the full reader,
// the one the inspector uses, and by the reader the index loads with.
void readOneFile(benchmark::State& state, bool full) {
    const auto file = TranscriptFiles::allPaths(PodcastFolder(podcast().folder.path())).front();
    for (auto _ : state) {
        Transcript transcript = full ? TranscriptFiles::load(file) : TranscriptTextReader::load(file);
        benchmark::DoNotOptimize(transcript.segments.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(file)));
    bench::noteMachine(state, 1);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    podcast();  // build once, outside the timings
    for (const char* query : {"zzqx", "quantum garden", "cafe", "Ärger über", "the"}) {
        benchmark::RegisterBenchmark(("Index/" + std::string(query)).c_str(), searchIndex, query)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("ReadOnceFloor", readOnceFloor)->Unit(benchmark::kMillisecond);
    std::vector<velmarin::bench::RatioReporter::Ratio> ratios;
    const auto& widths = ByteSearch::supported();
    for (std::size_t w = 0; w < widths.size(); ++w) {
        const std::string name = std::string("Scan/") + ByteSearch::name(widths[w]);
        benchmark::RegisterBenchmark(name.c_str(), scanWidth, widths[w])->Unit(benchmark::kMillisecond);
        if (w > 0) {
            const std::string narrower = std::string("Scan/") + ByteSearch::name(widths[w - 1]);
            ratios.push_back({name, narrower, name + " / " + narrower + " (below 1: the wider scan is faster)"});
        }
    }
    benchmark::RegisterBenchmark("ReadOneFile/full", readOneFile, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadOneFile/searchText", readOneFile, false)->Unit(benchmark::kMillisecond);
    ratios.insert(ratios.begin(), {{"Index/zzqx", "ReadOnceFloor", "search missing everywhere / floor"},
                                   {"Index/the", "ReadOnceFloor", "search of the commonest word / floor"},
                                   {"ReadOneFile/searchText", "ReadOneFile/full", "index's reader / full reader"}});
    velmarin::bench::RatioReporter reporter(ratios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& shared = podcast();
    std::printf("index load of %d transcripts (%.0f MB of files) on %d threads (the affinity mask's): %.2f s wall, "
                "%.2f CPU-s, %ld page faults (goal: at most 3 s and 12 CPU-s); the files only read: %.2f s wall, %.2f "
                "CPU-s; load average %.2f at the load\n",
                transcriptCount, static_cast<double>(shared.fileBytes) / 1e6, loadThreads, shared.loadSeconds,
                shared.loadCpuSeconds, shared.loadPageFaults, shared.readOnlySeconds, shared.readOnlyCpuSeconds,
                shared.loadAverageDuringLoad);
    std::printf("index load from a cold page cache (%.0f%% of the files' pages still cached): %.2f s wall, %.2f "
                "CPU-s\n",
                100 * shared.coldCachedShare, shared.coldLoadSeconds, shared.coldLoadCpuSeconds);
    std::printf("search scans with %s; each width's own rate is its Scan/ row\n",
                ByteSearch::name(ByteSearch::widest()));
    benchmark::Shutdown();
    return 0;
}
