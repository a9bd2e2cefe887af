/*
 * Holds TranscriptTextReader to the behaviour of the full JSON reader, except that its transcripts
 * come back without words. Each text or file goes through both readers, every exception is reduced
 * to a class of outcome, and where a read succeeds the two transcripts must be equal. In-memory
 * texts probe syntax, types and number ranges; saved files probe loading from disk. A last test
 * keeps one FileReader across files of different sizes and counts page faults to show that its
 * memory is reused, so the order of its files matters.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"
#include "transcription/TranscriptFiles.h"
#include "transcription/TranscriptTextReader.h"

namespace velmarin {
namespace {

// Classes coarse enough for two readers with different internals to agree on. How a text fails is
// compared, while the wording of the message is left out.
enum class Outcome { read, notJson, format, bounds, other };

// Runs a read, drops its result and turns what it throws into a class.
template <class Read>
Outcome outcomeOf(Read&& read) {
    // Handlers are tried from top to bottom, so std::exception has to stay last: parse_error
    // derives from it and would otherwise be reported as `other`.
    try {
        read();
        return Outcome::read;
    } catch (const nlohmann::json::parse_error&) {
        // The two readers may report broken syntax with different exception types, so this one and
        // JsonReadError count as the same outcome.
        return Outcome::notJson;
    } catch (const JsonReadError&) {
        return Outcome::notJson;
    } catch (const TranscriptFormatError&) {
        return Outcome::format;
    } catch (const InvalidNumericValue&) {
        return Outcome::bounds;
    } catch (const std::exception&) {
        return Outcome::other;
    }
}

// The yardstick for the fast reader: parses the whole text, checks types, then number ranges, and
// only then drops the words.
Transcript fullRead(std::string_view json) {
    auto transcript = Transcript::fromJson(parseJson(json));
    // Must run before the words are cleared. A word with confidence 1.5 would otherwise leave no
    // trace, and the case expecting `bounds` would come out as `read`.
    transcript.validateNumbers();
    transcript.words.clear();
    return transcript;
}

// A small transcript with every field, written as the app writes it, with
// `segments` and `words` standing for the two lists.
std::string document(const std::string& segments = R"([{"end": 1.5, "start": 0, "text": "Hello"}])",
                     const std::string& words = R"([{"confidence": 0.9, "end": 0.5, "start": 0, "text": "Hello"}])",
                     const std::string& extra = "") {
    // `extra` lands between two members, so it must be empty or end with a comma. It also stands
    // ahead of "segments", which makes a second "segments" passed in it the earlier of the two,
    // the one that has to lose.
    return R"({"createdAt": "2026-01-02T03:04:05Z", "duration": 60, "episodeKey": "k", "episodeTitle": "T",)" + extra +
           R"( "model": "m", "segments": )" + segments + R"(, "transcribeSeconds": 2, "version": 2, "words": )" +
           words + "}";
}

// The document with its version written as given.
std::string withVersion(const std::string& version) {
    // Works because the default document contains the searched text once. If its spelling there
    // changed, find would return npos and replace would throw std::out_of_range.
    // withVersion("2.5") turns `"version": 2` into `"version": 2.5`.
    std::string json = document();
    const std::string plain = R"("version": 2)";
    return json.replace(json.find(plain), plain.size(), R"("version": )" + version);
}

TEST(TranscriptTextReader, AcceptsAndRefusesWhatTheFullReaderDoes) {
    // `expected` applies to both readers, so a row cannot record a difference between them.
    struct Case {
        const char* name;
        std::string json;
        Outcome expected;
    };
    // Faults rank as syntax, then format, then bounds, wherever they stand in the text: a segment
    // `1` followed by a stray brace at the very end is `notJson`, and a confidence of 2 followed
    // by a word lacking fields is `format`. Versions must be whole and fit 64 signed bits. Doubles
    // near 5497781847627659.5 lie 1 apart, so it rounds to the even 5497781847627660 and passes as
    // whole. Rows with a NUL byte give std::string an explicit length, since the literal alone
    // would end there.
    const std::vector<Case> cases = {
        {"a plain transcript", document(), Outcome::read},
        {"words null", document(R"([])", "null"), Outcome::read},
        {"words left out", R"({"createdAt": "2026-01-02T03:04:05Z", "duration": 1, "episodeKey": "k",
            "episodeTitle": "T", "model": "m", "segments": [], "transcribeSeconds": 0})",
         Outcome::read},
        {"escapes and characters outside ASCII",
         document(R"([{"start": 0, "end": 1, "text": "Caf\u00e9 \"quoted\" back\\slash\n\ud83c\udf99 Ärger \/"}])"),
         Outcome::read},
        {"keys in another order and unknown members of any depth",
         R"({"words": [{"text": "w", "start": 0, "end": 0, "confidence": 0, "x": {"a": [1, {"b": null}]}}],
            "segments": [{"text": "t", "extra": [[], {}, true, false, -1.5e3], "start": 1, "end": 2}],
            "unknown": {"deep": [[[{"x": "]"}]]]}, "transcribeSeconds": 0, "model": "m",
            "episodeTitle": "T", "episodeKey": "k", "duration": 0, "createdAt": "2026-01-02T03:04:05Z"})",
         Outcome::read},
        {"a key twice: the last one counts",
         document(R"([{"start": 0, "end": 1, "text": "first"}])", "[]",
                  R"( "segments": [{"start": 0, "end": 9, "text": "x"}],)"),
         Outcome::read},
        {"a byte order mark first", "\xEF\xBB\xBF" + document(), Outcome::read},
        {"a whole version written with a point", withVersion("3.0"), Outcome::read},
        {"a whole version written with an exponent", withVersion("2e0"), Outcome::read},
        {"the lowest 64-bit version", withVersion("-9223372036854775808"), Outcome::read},
        {"times of many digits", document(R"([{"start": 0.44999999999999996, "end": 123456.78901234567, "text": ""}])"),
         Outcome::read},
        {"a time just below a power of two, whose neighbour below is nearer",
         document(R"([{"start": 0.015624999999999999, "end": 1, "text": ""}])"), Outcome::read},
        {"a version halfway between two doubles, read as the even one", withVersion("5497781847627659.5"),
         Outcome::read},
        {"language and publication date",
         document("[]", "[]", R"( "language": "de", "publishedAt": "2025-05-05T00:00:00Z",)"), Outcome::read},
        {"a number too small to hold is zero", document(R"([{"start": 1e-400, "end": 0.0, "text": ""}])"),
         Outcome::read},

        {"a fractional version", withVersion("2.5"), Outcome::format},
        {"a version above 64 bits", withVersion("9223372036854775808"), Outcome::format},
        {"segments missing", R"({"createdAt": "2026-01-02T03:04:05Z", "duration": 1, "episodeKey": "k",
            "episodeTitle": "T", "model": "m", "transcribeSeconds": 0})",
         Outcome::format},
        {"segments not a list", document("{}"), Outcome::format},
        {"segments null", document("null"), Outcome::format},
        {"a segment not an object", document("[1]"), Outcome::format},
        {"a segment without text", document(R"([{"start": 0, "end": 1}])"), Outcome::format},
        {"a segment's time as text", document(R"([{"start": "0", "end": 1, "text": ""}])"), Outcome::format},
        {"a word without confidence", document("[]", R"([{"start": 0, "end": 1, "text": "w"}])"), Outcome::format},
        {"a word's text as a number", document("[]", R"([{"start": 0, "end": 1, "text": 3, "confidence": 1}])"),
         Outcome::format},
        {"words not a list", document("[]", R"("none")"), Outcome::format},
        {"a date with a fraction of a second", document("[]", "[]", R"( "publishedAt": "2025-05-05T00:00:00.5Z",)"),
         Outcome::format},
        {"the whole file a list", "[]", Outcome::format},

        {"a segment ending before it starts", document(R"([{"start": 2, "end": 1, "text": ""}])"), Outcome::bounds},
        {"a word's confidence above one", document("[]", R"([{"start": 0, "end": 1, "text": "w", "confidence": 1.5}])"),
         Outcome::bounds},
        {"a bad word's bounds after a later word's bad type",
         document("[]", R"([{"start": 0, "end": 1, "text": "w", "confidence": 2}, {"start": 0}])"), Outcome::format},

        {"a number too large to hold", document(R"([{"start": 1e400, "end": 1, "text": ""}])"), Outcome::notJson},
        {"a trailing comma", document("[]", "[]") + ",", Outcome::notJson},
        {"a NUL byte after the value ends the text", document() + std::string("\0@\xAD", 3), Outcome::read},
        {"a value that is no object, then a NUL byte", std::string("4\0@\xAD\0\0@", 7), Outcome::format},
        {"a comma before the end of a list", document(R"([{"start": 0, "end": 1, "text": ""},])"), Outcome::notJson},
        {"an unterminated string", R"({"episodeKey": "k)", Outcome::notJson},
        {"a leading zero", document(R"([{"start": 01, "end": 1, "text": ""}])"), Outcome::notJson},
        {"a control character in a string",
         document(R"([{"start": 0, "end": 1, "text": "a)"
                  "\t"
                  R"(b"}])"),
         Outcome::notJson},
        {"invalid UTF-8 in a word", document("[]", "[{\"text\": \"\xC3\x28\"}]"), Outcome::notJson},
        {"an overlong encoding",
         document(R"([{"start": 0, "end": 1, "text": ")"
                  "\xC0\xAF"
                  R"("}])"),
         Outcome::notJson},
        {"a lone surrogate", document(R"([{"start": 0, "end": 1, "text": "\ud800"}])"), Outcome::notJson},
        {"a broken words list", document("[]", "[{]"), Outcome::notJson},
        {"an unknown member that is not JSON", document("[]", "[]", R"( "x": [tru],)"), Outcome::notJson},
        {"a format fault before a syntax fault", document("[1]") + "}", Outcome::notJson},
        {"nothing", "", Outcome::notJson},
    };
    for (const auto& c : cases) {
        // Kept in a variable because the comparison of contents below depends on it.
        const Outcome fast = outcomeOf([&] { TranscriptTextReader::parse(c.json); });
        EXPECT_EQ(fast, c.expected) << c.name;
        EXPECT_EQ(outcomeOf([&] { fullRead(c.json); }), c.expected) << c.name << " (full reader)";
        // Both conditions are needed: the parse below runs outside outcomeOf, so a text that is
        // refused would throw out of the loop and hide the rows after it.
        if (fast == Outcome::read && c.expected == Outcome::read) {
            // Agreeing on the outcome is not enough; this catches a text accepted by both but read
            // differently, such as the first of two "segments" lists being taken.
            EXPECT_EQ(TranscriptTextReader::parse(c.json), fullRead(c.json)) << c.name;
        }
    }
}

// Goes through the app's own writer, so the reader meets the escapes, number spellings and layout
// that real files have.
TEST(TranscriptTextReader, ReadsASavedFileLikeTheFullReaderWithoutTheWords) {
    TemporaryFolder folder("velmarin-text-reader-");
    Transcript transcript;
    // Quotes inside the key force the writer to escape them, and the reader to undo that.
    transcript.episodeKey = "https://example.com/e?id=1&x=\"2\"";
    transcript.episodeTitle = "Ärger über <Œuvre>";
    // 20,000 days after the epoch is 2024-10-04 at midnight. Whole seconds matter, as a date with
    // a fraction of a second is refused.
    transcript.publishedAt = std::chrono::sys_seconds{std::chrono::days{20000}};
    transcript.model = "ggml-base.bin";
    transcript.language = "de";
    transcript.duration = 3600.25;
    transcript.transcribeSeconds = 61.5;
    // 4.8000000000000007 is the double directly above 4.8, so a reader that loses the last bit
    // returns 4.8 and fails. The texts mix control characters, a backslash and characters of
    // several bytes.
    transcript.segments = {{0, 2.4, "Hello\tworld\n"}, {2.4, 4.8000000000000007, "emoji 🎙️ and \\ back"}};
    transcript.words = {{"Hello", 0, 0.5, 0.25}, {"world", 0.5, 1, 1}};
    const auto file = folder.path() / "t.json";
    TranscriptFiles::save(transcript, file);

    Transcript read = TranscriptTextReader::load(file);
    Transcript expected = TranscriptFiles::load(file);
    // Without words in the file, a reader that wrongly kept them would pass the comparison below
    // as well.
    ASSERT_FALSE(expected.words.empty());
    expected.words.clear();
    EXPECT_EQ(read, expected);
    // Compared with the values in memory too, because two readers making the same rounding error
    // would still agree with each other.
    EXPECT_EQ(read.segments, transcript.segments) << "times read back to the last bit";

    // A file that cannot be found surfaces as a filesystem error, distinct from one that is there
    // but holds bad JSON.
    EXPECT_THROW(TranscriptTextReader::load(folder.path() / "missing.json"), std::filesystem::filesystem_error);
}

// Files of several sizes through one reader, a large one first: each reads as
// it would alone, none with bytes left from the one before, and a file no
// larger than one read before costs no fresh pages.
TEST(TranscriptTextReader, OneReaderReadsFilesOfAnySizeIntoTheSamePages) {
    TemporaryFolder folder("velmarin-text-reader-");
    // Asked of the system, since both the size of the "larger" file and the fault limit are
    // counted in pages.
    const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t large = 8 * 1024 * 1024;
    // Bulk in a key the reader passes over, so reading costs pages and parsing almost none.
    auto write = [&](const std::string& name, std::size_t padding, const std::string& text) {
        const auto file = folder.path() / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. The padding goes in through `extra`, hence its
        // trailing comma.
        std::ofstream(file, std::ios::binary)
            << document(R"([{"start": 0, "end": 1, "text": ")" + text + R"("}])", "[]",
                        R"( "padding": ")" + std::string(padding, 'p') + R"(",)");
        return file;
    };
    const auto broken = folder.path() / "broken.json";
    // Stops inside the list, so bytes left over from an earlier, longer file could complete it and
    // turn the failure into a success.
    std::ofstream(broken, std::ios::binary) << R"({"segments": [)";
    struct Row {
        const char* name;
        std::filesystem::path file;
        bool reusesPages;  // a file as large as this one was read before
    };
    // Order carries the meaning. "large" sets the first high mark, three more pages in "larger"
    // exceed it, and every row marked true is no bigger than some row above it. Each text differs,
    // so content left from another file shows up.
    const Row rows[] = {
        {"large", write("large.json", large, "large"), false},
        {"small after large", write("small.json", 10, "small"), true},
        {"a little larger than the first", write("larger.json", large + 3 * pageSize, "larger"), false},
        {"large again", write("again.json", large, "again"), true},
        {"empty", write("empty.json", 0, ""), true},
        {"not JSON", broken, true},
    };
    // Made once outside the loop; a reader per row would have no earlier pages to reuse.
    TranscriptTextReader::FileReader reader;
    for (const Row& row : rows) {
        // Done before the first getrusage, so the faults of this separate read stay out of the
        // count.
        const Outcome alone = outcomeOf([&] { TranscriptTextReader::load(row.file); });
        rusage before{};
        // RUSAGE_THREAD limits the count to this thread, so work on other threads cannot push a
        // row over the limit.
        getrusage(RUSAGE_THREAD, &before);
        const Outcome reused = outcomeOf([&] { reader.load(row.file); });
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        EXPECT_EQ(reused, alone) << row.name;
        if (alone == Outcome::read) {
            // Reads the file a second time, after the measurement, because outcomeOf throws the
            // first result away.
            EXPECT_EQ(reader.load(row.file), TranscriptTextReader::load(row.file)) << row.name;
        }
        // Reading 8 MiB into fresh pages faults about 2,000 times.
        if (row.reusesPages) {
            // With 4,096-byte pages, 8 MiB is 2,048 pages and the limit is 204 faults: room for
            // parsing and small allocations, far below what a fresh buffer would cost.
            EXPECT_LT(after.ru_minflt - before.ru_minflt, static_cast<long>(large / pageSize / 10)) << row.name;
        }
    }
}

}  // namespace
}  // namespace velmarin
