/*
 * Turns real and broken audio files into disk-backed sample sources and checks the samples, the
 * typed errors, the log lines and what is left in the temporary folder. One suite-wide set of
 * input files is built with outside tools, and each test then gets its own factory, log sink and
 * private folder. The factory tests run from an input file to a mapped file of raw floats and
 * compare it with what AudioDecoder returns directly. The mapping tests leave the factory out and
 * write the raw floats by hand, so that size and range rules can be checked with exact numbers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stop_token>

#include "audio/AudioDecoder.h"
#include "audio/AudioSourceFactory.h"
#include "kit/ExternalTool.h"
#include "kit/PrivateTmpdir.h"
#include "support/CancellationError.h"
#include "support/TemporaryFolder.h"
#include "support/Uuid.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using SourceKind = AudioSourceError::Kind;

// The factory writes into the temporary folder; each test gets a private one.
class DiskBackedAudioSourceTest : public ::testing::Test {
protected:
    // Runs once before the first test, and the tests share these files, so a test must only read
    // them. The order matters: the MP3 is made from the WAV, and the two shortened files are cut
    // from the MP3.
    static void SetUpTestSuite() {
        fixtures = std::make_unique<TemporaryFolder>("velmarin-disk-source-");
        const auto wav = testkit::makeSpeechWav(path("speech.wav"), "Four score and seven years ago, a new nation.");
        testkit::convertWithFfmpeg(wav, path("speech.mp3"), {"-c:a", "libmp3lame", "-b:a", "64k"});
        // Opening the stream is what creates the file; nothing is written, so it stays at zero
        // bytes.
        std::ofstream(path("empty.mp3")).flush();
        std::ofstream(path("notes.txt")) << "Show notes, not audio: guests, links and a sponsor.\n";
        // The cut is made on a copy because speech.mp3 itself must stay whole for its own row.
        fs::copy_file(path("speech.mp3"), path("half.mp3"));
        fs::resize_file(path("half.mp3"), fs::file_size(path("speech.mp3")) / 2);
        fs::copy_file(path("speech.mp3"), path("head.mp3"));
        fs::resize_file(path("head.mp3"), 300);
        // With no input and a trim to length zero, sox writes a WAV that has a header but no
        // samples. That is valid audio, unlike empty.mp3, which has no header either.
        testkit::runTool(
            {"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", path("silent.wav").string(), "trim", "0", "0"});
    }
    static void TearDownTestSuite() { fixtures.reset(); }

    // Usable only between suite set-up and tear-down, because fixtures is null outside that time.
    static fs::path path(const std::string& name) { return fixtures->path() / name; }

    // Names in the temporary folder that the factory would have written.
    std::vector<std::string> streamingFiles() const { return tmp.entriesStartingWith("sonquill-streaming-"); }

    // The reference for the mapped samples: compared value by value at 16000 Hz and by length at
    // 8000 Hz.
    std::vector<float> decodedAt16k(const fs::path& file) { return AudioDecoder::decode(file, nullptr).samples; }

    // Declared before factory because members are initialised in this order and the factory's
    // logger takes the sink.
    std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
    AudioSourceFactory factory{Logger("AudioSourceFactory", sink)};
    // Constructed after factory, so files can only land here if the factory looks up the temporary
    // folder when it is called, not when it is built.
    testkit::PrivateTmpdir tmp;
    static inline std::unique_ptr<TemporaryFolder> fixtures;
};

// The prefix ends in a dash and the suffix begins with a dot, so they cannot overlap in a short
// name and the length subtraction cannot wrap below zero.
bool isStreamingName(const std::string& name) {
    const std::string prefix = "sonquill-streaming-", suffix = ".raw";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto uuid = Uuid::parse(middle);
    // Parsing alone is not enough: the middle must also equal the identifier's own text form, so
    // another spelling of the same identifier is refused.
    return uuid && uuid->text() == middle;
}

// Reads everything in one call. A short copy is reported but the vector is still returned, with
// zeros where nothing was written.
std::vector<float> allSamples(const AudioSampleSource& source) {
    std::vector<float> samples(static_cast<std::size_t>(source.sampleCount()));
    EXPECT_EQ(source.copySamples(samples.data(), 0, source.sampleCount()), source.sampleCount());
    return samples;
}

TEST_F(DiskBackedAudioSourceTest, FilesBecomeMappedSamplesOrTypedFailuresAndLeaveNoFileBehind) {
    struct Row {
        const char* name;
        fs::path file;
        std::int64_t rate;
        std::optional<SourceKind> failure;  // none: a source
        const char* logStart = "";
    };
    // The WAV appears at 16000, 8000 and 0 Hz, so a difference between those rows comes from the
    // rate and not from the input. A missing file and a folder must give the same kind of error.
    const Row rows[] = {
        {"WAV at 22,050 Hz", path("speech.wav"), 16000, std::nullopt},
        {"MP3", path("speech.mp3"), 16000, std::nullopt},
        {"MP3 cut in the middle", path("half.mp3"), 16000, std::nullopt},
        {"WAV without samples", path("silent.wav"), 16000, std::nullopt},
        {"WAV at another rate", path("speech.wav"), 8000, std::nullopt},
        {"empty file", path("empty.mp3"), 16000, SourceKind::unsupportedFormat, "Unsupported audio format in "},
        {"text file", path("notes.txt"), 16000, SourceKind::unsupportedFormat, "Unsupported audio format in "},
        {"MP3 cut inside its first frame", path("head.mp3"), 16000, SourceKind::unsupportedFormat,
         "Unsupported audio format in "},
        {"missing file", path("nowhere.wav"), 16000, SourceKind::unreadableFile, "Failed to open audio file "},
        {"a folder", fixtures->path(), 16000, SourceKind::unreadableFile, "Failed to open audio file "},
        {"rate of zero", path("speech.wav"), 0, SourceKind::converterUnavailable,
         "Failed to create an audio converter to mono float at 0 Hz: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The sink lives as long as the test, so without this the exact message counts below would
        // include lines from earlier rows.
        sink->clear();
        if (!row.failure) {
            const DiskBackedAudio loaded = factory.makeDiskBackedSource(row.file, row.rate);
            const auto& source = *loaded.source;
            EXPECT_GE(loaded.loadDuration, 0.0);
            // The one file, named as the system names it, holding exactly the samples.
            EXPECT_TRUE(isStreamingName(source.file().filename().string())) << source.file();
            EXPECT_EQ(source.file().parent_path(), tmp.path());
            EXPECT_EQ(streamingFiles().size(), 1u);
            // Each sample takes sizeof(float) bytes with no header: at 4 bytes a float, 16000
            // samples make a file of exactly 64000 bytes.
            EXPECT_EQ(fs::file_size(source.file()), static_cast<std::uintmax_t>(source.sampleCount()) * sizeof(float));
            if (row.file == path("silent.wav")) {
                EXPECT_EQ(source.sampleCount(), 0);
            } else if (row.rate == 16000) {
                // The same decoder as the in-memory road, sample for sample.
                EXPECT_EQ(allSamples(source), decodedAt16k(row.file));
            } else {
                // Half the rate gives about half the samples, for example 32000 at 16 kHz against
                // 16000 at 8 kHz, with 8 either way allowed for the resampler.
                const auto at16k = static_cast<double>(decodedAt16k(row.file).size());
                EXPECT_NEAR(static_cast<double>(source.sampleCount()), at16k / 2, 8);
            }
            EXPECT_TRUE(sink->messages(LogLevel::error).empty());
            loaded.source->cleanup();
        } else {
            try {
                factory.makeDiskBackedSource(row.file, row.rate);
                ADD_FAILURE() << "no failure";
            } catch (const AudioSourceError& error) {
                EXPECT_EQ(error.kind(), *row.failure);
                const auto lines = sink->messages(LogLevel::error);
                // ASSERT, because the next lines index the first element. A wrong count ends the
                // whole test, not just this row.
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_TRUE(lines[0].starts_with(row.logStart)) << lines[0];
                EXPECT_EQ(lines[0], error.what());
                EXPECT_EQ(sink->messages("AudioSourceFactory").size(), 1u);
            }
        }
        EXPECT_EQ(streamingFiles(), std::vector<std::string>{});
    }
}

TEST_F(DiskBackedAudioSourceTest, AStopEndsTheDecodeWithCancellationAndNoFile) {
    std::stop_source stop;
    // Stopping before the call keeps the outcome independent of how fast the decode runs.
    stop.request_stop();
    EXPECT_THROW(factory.makeDiskBackedSource(path("speech.mp3"), 16000, stop.get_token()), CancellationError);
    EXPECT_EQ(streamingFiles(), std::vector<std::string>{});
    EXPECT_TRUE(sink->messages(LogLevel::error).empty()) << "a cancellation is not a failure";
}

TEST_F(DiskBackedAudioSourceTest, AMappedFileOfAnotherSizeIsACountMismatch) {
    const fs::path file = tmp.path() / "samples.raw";
    const float samples[] = {0.5f, -0.25f, 1.0f};
    struct Row {
        const char* name;
        std::size_t bytes;
        std::int64_t expected;
        bool mismatch;
    };
    // With 4-byte floats the array is 12 bytes. The partial row writes 11 and expects 2 samples:
    // dividing 11 by 4 and dropping the rest would also give 2, so the leftover bytes themselves
    // must count as a mismatch.
    const Row rows[] = {
        {"exact", sizeof samples, 3, false},          {"one sample short", sizeof samples, 4, true},
        {"one sample more", sizeof samples, 2, true}, {"part of a sample", sizeof samples - 1, 2, true},
        {"empty as expected", 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is mapped. Truncating keeps a longer file from an earlier row out of
        // this one.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(samples), static_cast<std::streamsize>(row.bytes));
        if (row.mismatch) {
            try {
                DiskBackedAudioSampleSource::map(file, row.expected);
                ADD_FAILURE() << "mapped";
            } catch (const AudioSourceError& error) {
                EXPECT_EQ(error.kind(), SourceKind::sampleCountMismatch);
                EXPECT_TRUE(
                    std::string(error.what())
                        .starts_with("Memory-mapped sample count mismatch: expected " + std::to_string(row.expected)))
                    << error.what();
            }
        } else {
            EXPECT_EQ(DiskBackedAudioSampleSource::map(file, row.expected)->sampleCount(), row.expected);
        }
    }
}

TEST_F(DiskBackedAudioSourceTest, CopiesOnlyWhatLiesInsideAndStaysReadableAfterCleanup) {
    const fs::path file = tmp.path() / "samples.raw";
    std::vector<float> samples(10);
    // Sample i holds i + 1, so a copied value tells where it came from: 9 can only be index 8.
    for (int i = 0; i < 10; ++i) samples[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    const auto source = DiskBackedAudioSampleSource::map(file, 10);
    // On Linux a mapping outlives the file's name, so the copies below still read the samples
    // after the file has been removed.
    source->cleanup();
    EXPECT_FALSE(fs::exists(file));
    source->cleanup();  // already gone: ignored

    // No sample is -1, so any -1 left over marks an untouched slot. From offset 8 only 9 and 10
    // remain of the 5 asked for. An offset of -3 becomes 0 and the count stays 4, giving 1 to 4;
    // it does not shrink to the single sample a shifted window would leave.
    const struct {
        const char* name;
        std::int64_t offset, count;
        std::vector<float> expected;  // the 5-float destination afterwards, pre-filled with -1
    } cases[] = {
        {"runs past the end", 8, 5, {9, 10, -1, -1, -1}},
        {"negative offset counts as zero", -3, 4, {1, 2, 3, 4, -1}},
        {"offset at the end", 10, 4, {-1, -1, -1, -1, -1}},
        {"negative count", 2, -1, {-1, -1, -1, -1, -1}},
        {"inside", 3, 2, {4, 5, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        std::vector<float> destination(5, -1.0f);
        source->copySamples(destination.data(), c.offset, c.count);
        EXPECT_EQ(destination, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace velmarin
