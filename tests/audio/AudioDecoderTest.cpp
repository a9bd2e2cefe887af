/*
 * Tests decoding of real audio files to 16 kHz mono samples, with progress, cancelling, time
 * ranges and the errors for unusable input. The suite makes one spoken WAV and converts it to
 * other formats before the first test; these files sit in a shared folder and serve as the
 * reference for length and content. Tests that need a damaged or unusual file write it there under
 * a name of its own and leave the shared ones alone. The last two tests need no files and check
 * the limits on duration and sample values directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/AudioDecoder.h"
#include "kit/ExternalTool.h"
#include "support/CancellationError.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

using testkit::convertWithFfmpeg;
using testkit::runTool;
using Kind = AudioDecodeError::Kind;

// Files made once for the whole suite: espeak-ng speech and conversions of it.
class AudioDecoderTest : public ::testing::Test {
protected:
    // The folder must exist first because path() reads it, and the WAV must come before the
    // conversions, which all start from it.
    static void SetUpTestSuite() {
        folder = std::make_unique<TemporaryFolder>("velmarin-decoder-");
        const auto wav = testkit::makeSpeechWav(path("speech.wav"),
                                                "The quick brown fox jumps over the lazy dog, twice over.");
        convertWithFfmpeg(wav, path("speech.mp3"), {"-c:a", "libmp3lame", "-b:a", "64k"});
        convertWithFfmpeg(wav, path("speech.m4a"), {"-c:a", "aac", "-b:a", "64k"});
        convertWithFfmpeg(wav, path("stereo-44k.wav"), {"-ac", "2", "-ar", "44100"});
    }
    static void TearDownTestSuite() { folder.reset(); }

    static std::filesystem::path path(const std::string& name) { return folder->path() / name; }

    // espeak-ng writes 16-bit mono PCM after a 44-byte header at 22,050 Hz.
    static double sourceSeconds() {
        // Two bytes make one sample: a file of 88,244 bytes would be 88,200 / 2 / 22,050 = 2
        // seconds.
        return static_cast<double>(std::filesystem::file_size(path("speech.wav")) - 44) / 2.0 / 22050.0;
    }

    // Runs body and gives the kind of the AudioDecodeError it throws, with the message if text is
    // set. If nothing is thrown the test is already marked as failed, and the value returned is
    // there only because one is needed. Other exceptions pass through.
    static AudioDecodeError::Kind failureOf(const std::function<void()>& body, std::string* text = nullptr) {
        try {
            body();
        } catch (const AudioDecodeError& error) {
            if (text) *text = error.what();
            return error.kind();
        }
        ADD_FAILURE() << "no AudioDecodeError";
        return Kind::readerFailed;
    }

    // Static because googletest makes a new fixture object for each test, while the files are to
    // be made only once.
    static inline std::unique_ptr<TemporaryFolder> folder;
};

// Collects progress reports and the threads they came on. The mutex is there because reports
// arrive on another thread than the test's. The callback keeps a pointer to the log, so the log
// must outlive the decode.
struct ProgressLog {
    std::mutex mutex;
    std::vector<double> fractions;
    std::vector<std::thread::id> threads;

    AudioDecodeProgress callback() {
        return [this](double fraction) {
            std::lock_guard lock(mutex);
            fractions.push_back(fraction);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

TEST_F(AudioDecoderTest, DecodesEachFormatTo16kMonoOfTheSourceLength) {
    struct Row {
        const char* file;
        double frameSeconds;  // one codec frame at the source rate
    };
    const Row rows[] = {
        {"speech.wav", 1.0 / 22050},
        {"speech.mp3", 1152.0 / 22050},
        {"speech.m4a", 1024.0 / 22050},
        {"stereo-44k.wav", 1.0 / 44100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        ProgressLog log;
        const DecodedAudio audio = AudioDecoder::decode(path(row.file), log.callback());
        EXPECT_EQ(audio.sampleRate, 16000);
        // Encoders pad to whole frames, so the length may be off by one frame, at 1152 / 22,050
        // about 0.052 s, plus one output sample.
        EXPECT_NEAR(audio.duration(), sourceSeconds(), row.frameSeconds + 1.0 / 16000);
        float loudest = 0;
        for (float sample : audio.samples) loudest = std::max(loudest, std::abs(sample));
        EXPECT_GT(loudest, 0.05f) << "speech should not decode to silence";
        EXPECT_LE(loudest, 1.0f);

        ASSERT_FALSE(log.fractions.empty());
        EXPECT_EQ(log.fractions.back(), 1.0);
        // Stops before the last pair: the closing 1.0 is always due and may follow the report
        // before it by less than 1%.
        for (std::size_t i = 1; i + 1 < log.fractions.size(); ++i) {
            EXPECT_GE(log.fractions[i] - log.fractions[i - 1], 0.01) << "reported more often than every 1%";
        }
        for (auto id : log.threads) EXPECT_NE(id, std::this_thread::get_id()) << "progress came on the caller's thread";
        EXPECT_NO_THROW(AudioDecoder::validate(audio));
    }
}

TEST_F(AudioDecoderTest, DecodesOnlyTheFirstAudioStream) {
    // Stream 0 is silence, stream 1 a loud tone; a video stream comes first of all.
    const auto file = path("two-streams.mkv");
    runTool({"ffmpeg",
             "-nostdin",
             "-v",
             "error",
             "-y",
             "-f",
             "lavfi",
             "-i",
             "color=c=black:s=32x32:r=5:d=1",
             "-f",
             "lavfi",
             "-i",
             "anullsrc=r=8000:cl=mono",
             "-f",
             "lavfi",
             "-i",
             "sine=f=440:r=8000:d=1",
             "-map",
             "0:v",
             "-map",
             "1:a",
             "-map",
             "2:a",
             "-t",
             "1",
             "-c:v",
             "mjpeg",
             "-c:a",
             "pcm_s16le",
             file.string()});
    const DecodedAudio audio = AudioDecoder::decode(file, nullptr);
    // Asks for more than half a second of sound, so that the loop below can't pass on an empty
    // result.
    ASSERT_GT(audio.samples.size(), 8000u);
    // Exact zeros are expected, because even a faint share of the tone mixed in would show as
    // another value.
    for (float sample : audio.samples) ASSERT_EQ(sample, 0.0f);
}

TEST_F(AudioDecoderTest, RefusesFilesItCannotUse) {
    const auto videoOnly = path("video-only.mp4");
    runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=32x32:r=5:d=1", "-c:v",
             "mpeg4", videoOnly.string()});

    const auto truncatedHeader = path("truncated-header.wav");
    std::filesystem::copy_file(path("speech.wav"), truncatedHeader);
    // 30 bytes end inside the 44-byte header, so the file can't be opened as a WAV at all.
    std::filesystem::resize_file(truncatedHeader, 30);

    const auto empty = path("empty-audio.wav");
    // Trimming to a length of zero leaves a complete header without samples. Such a file opens,
    // and so gives emptyFile instead of readerFailed.
    runTool({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", empty.string(), "trim", "0", "0"});

    struct Row {
        const char* name;
        std::filesystem::path file;
        Kind kind;
        const char* textStart;
    };
    const Row rows[] = {
        {"only video", videoOnly, Kind::noAudioTrack, "The file has no audio track."},
        {"cut inside the header", truncatedHeader, Kind::readerFailed, "Couldn't decode the audio: "},
        {"missing file", path("nowhere.mp3"), Kind::readerFailed, "Couldn't decode the audio: "},
        {"no samples", empty, Kind::emptyFile, "The audio file decoded to nothing."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text;
        EXPECT_EQ(failureOf([&] { AudioDecoder::decode(row.file, nullptr); }, &text), row.kind);
        EXPECT_TRUE(text.starts_with(row.textStart)) << text;
        // A readerFailed text must go on after the fixed start, so that the reason isn't lost.
        if (row.kind == Kind::readerFailed) {
            EXPECT_GT(text.size(), std::string(row.textStart).size());
        }
    }
}

TEST_F(AudioDecoderTest, TruncatedStreamDecodesWhatIsThere) {
    const auto cut = path("truncated.mp3");
    std::filesystem::copy_file(path("speech.mp3"), cut);
    // The bit rate is constant, so about half the bytes hold about half the speech; the bounds of
    // 0.3 and 0.7 leave room for the frame that is cut.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2 + 17);
    const DecodedAudio audio = AudioDecoder::decode(cut, nullptr);
    EXPECT_GT(audio.duration(), sourceSeconds() * 0.3);
    EXPECT_LT(audio.duration(), sourceSeconds() * 0.7);
}

TEST_F(AudioDecoderTest, RefusesADeclaredLengthOverTwelveHoursBeforeReading) {
    // Raise the frame count in the encoder's info header: about 120 hours declared.
    std::ifstream in(path("speech.mp3"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The encoder names this tag "Info" at a constant bit rate and "Xing" at a variable one. After
    // the four letters come four bytes of flags, whose lowest bit, in the byte at tag + 7, says
    // that a frame count follows at tag + 8, highest byte first.
    auto tag = bytes.find("Info");
    if (tag == std::string::npos) tag = bytes.find("Xing");
    ASSERT_NE(tag, std::string::npos);
    ASSERT_TRUE(bytes[tag + 7] & 1) << "header carries no frame count";
    // Makes the count 0x00FFFFFF, or 16,777,215 frames. At 576 samples each and 22,050 Hz that is
    // about 438,000 s, while the audio itself stays as short as it was.
    bytes[tag + 8] = 0x00;
    bytes[tag + 9] = bytes[tag + 10] = bytes[tag + 11] = static_cast<char>(0xFF);
    const auto longFile = path("declared-long.mp3");
    std::ofstream(longFile, std::ios::binary) << bytes;

    ProgressLog log;
    std::string text;
    EXPECT_EQ(failureOf([&] { AudioDecoder::decode(longFile, log.callback()); }, &text), Kind::tooLong);
    EXPECT_EQ(text, "Audio processing is limited to 12 hours per episode.");
    EXPECT_TRUE(log.fractions.empty()) << "reading started";
}

TEST_F(AudioDecoderTest, CancellingStopsAtTheNextBuffer) {
    std::stop_source source;
    std::vector<double> seen;
    // Asks for the stop from inside the first report, when decoding is surely under way. A second
    // report would mean that work went on after it.
    auto stopAtFirstReport = [&](double fraction) {
        seen.push_back(fraction);
        source.request_stop();
    };
    EXPECT_THROW(AudioDecoder::decode(path("speech.mp3"), stopAtFirstReport, source.get_token()), CancellationError);
    ASSERT_EQ(seen.size(), 1u) << "decoding went on after the stop";
    EXPECT_LT(seen.front(), 1.0);

    std::stop_source already;
    // A token stopped beforehand must end the call before any progress is reported.
    already.request_stop();
    ProgressLog log;
    EXPECT_THROW(AudioDecoder::decode(path("speech.wav"), log.callback(), already.get_token()), CancellationError);
    EXPECT_TRUE(log.fractions.empty());
}

TEST_F(AudioDecoderTest, DecodesATimeRange) {
    const DecodedAudio whole = AudioDecoder::decode(path("speech.wav"), nullptr);
    ProgressLog log;
    // The second value is a length, not an end: 0.5 s from 1.0 s on is 0.5 * 16,000 = 8,000
    // samples.
    const DecodedAudio part = AudioDecoder::decode(path("speech.wav"), AudioTimeRange{1.0, 0.5}, log.callback());
    ASSERT_EQ(part.samples.size(), 8000u);
    // The stretch matches the whole decode at one second, give or take a few samples.
    double best = std::numeric_limits<double>::infinity();
    // Tries offsets of up to 8 samples, half a millisecond, either way and keeps the smallest mean
    // difference. A negative shift wraps when cast to an unsigned type and the addition wraps it
    // back, so -8 gives index 15,992. The highest index is 24,007, so the speech must last just
    // over 1.5 s.
    for (int shift = -8; shift <= 8; ++shift) {
        double difference = 0;
        for (std::size_t i = 0; i < part.samples.size(); ++i) {
            difference += std::abs(part.samples[i] - whole.samples[16000 + static_cast<std::size_t>(shift) + i]);
        }
        best = std::min(best, difference / static_cast<double>(part.samples.size()));
    }
    EXPECT_LT(best, 0.01);
    EXPECT_EQ(log.fractions.back(), 1.0);

    // Without a length the range runs to the end of the file.
    const DecodedAudio tail = AudioDecoder::decode(path("speech.wav"), AudioTimeRange{2.0, std::nullopt}, nullptr);
    EXPECT_NEAR(tail.duration(), whole.duration() - 2.0, 0.01);

    // A start that is negative, infinite or not a number is refused as an invalid duration, even
    // though the length beside it is fine.
    for (double start : {-1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(failureOf([&] {
                      AudioDecoder::decode(path("speech.wav"), AudioTimeRange{start, 1.0}, nullptr);
                  }),
                  Kind::invalidDuration)
            << start;
    }
}

TEST(AudioDecoder, ExpectedSampleCount) {
    struct Row {
        const char* name;
        double duration;
        std::optional<std::int64_t> samples;  // none: invalidDuration
        bool tooLong = false;
    };
    // Duration times 16,000 is cut down to a whole number: 1.000003 s gives 16,000.048 and so
    // 16,000. Twelve hours are still allowed, 43,200 * 16,000 = 691,200,000, and a millisecond
    // more is tooLong. Infinity counts as invalid, not as too long, and negative zero passes as
    // zero.
    const Row rows[] = {
        {"fraction of a sample truncated", 1.000003, 16000},
        {"zero", 0.0, 0},
        {"negative zero", -0.0, 0},
        {"exactly twelve hours", 43200.0, 691'200'000},
        {"just over twelve hours", 43200.001, std::nullopt, true},
        {"negative", -1.0, std::nullopt},
        {"infinite", std::numeric_limits<double>::infinity(), std::nullopt},
        {"not a number", std::nan(""), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.samples) {
            EXPECT_EQ(AudioDecoder::expectedSampleCount(row.duration), *row.samples);
            continue;
        }
        try {
            AudioDecoder::expectedSampleCount(row.duration);
            ADD_FAILURE() << "accepted";
        } catch (const AudioDecodeError& error) {
            EXPECT_EQ(error.kind(), row.tooLong ? Kind::tooLong : Kind::invalidDuration);
        }
    }
}

TEST(AudioDecoder, ValidateChecksRateAndValues) {
    // Audio without samples passes here; having none is reported by decode, as emptyFile.
    EXPECT_NO_THROW(AudioDecoder::validate(DecodedAudio{}));
    struct Row {
        const char* name;
        DecodedAudio audio;
    };
    // Each row breaks one rule only. The NaN comes after a good sample, so looking at the first
    // value isn't enough.
    const Row rows[] = {
        {"CD sample rate", DecodedAudio{{0.1f, 0.2f}, 44100}},
        {"NaN", DecodedAudio{{0.1f, std::nanf("")}, 16000}},
        {"infinity", DecodedAudio{{std::numeric_limits<float>::infinity()}, 16000}},
    };
    for (const auto& row : rows) {
        try {
            AudioDecoder::validate(row.audio);
            ADD_FAILURE() << row.name << " passed";
        } catch (const AudioDecodeError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidSamples) << row.name;
            EXPECT_STREQ(error.what(), "The audio contains invalid samples or has an unsupported sample rate.");
        }
    }
    // Errors of the same kind are equal only if their reasons are equal too.
    EXPECT_NE(AudioDecodeError::readerFailed("a"), AudioDecodeError::readerFailed("b"));
    EXPECT_EQ(AudioDecodeError::readerFailed("a"), AudioDecodeError::readerFailed("a"));
    EXPECT_STREQ(AudioDecodeError::invalidDuration().what(), "The audio file has an invalid duration.");
}

}  // namespace
}  // namespace velmarin
