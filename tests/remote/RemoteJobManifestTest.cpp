/*
 * The tests pin three things: the texts and codes of job kinds, the rules a manifest is checked
 * against, and its JSON form. The rules run through problem(), which gives the text of the first
 * broken rule or nothing for a good manifest. The JSON tests encode a manifest and read it back,
 * or break one field of good JSON and expect reading to fail. Each case starts from a valid
 * fixture manifest and changes a copy, so the cases don't depend on one another.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RemoteFixtures.h"
#include "remote/RemoteJSON.h"
#include "remote/RemoteJobManifest.h"
#include "support/InvalidNumericValue.h"
#include "support/RecordDecodingError.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

using namespace velmarin::testing;

// Rows must stand in the order of allRemoteJobKinds, because one index walks both lists.
TEST(RemoteJobKind, TextsCodesAndOrder) {
    struct Row {
        RemoteJobKind kind;
        const char* raw;
        const char* code;
        const char* display;
        const char* progressive;
    };
    const Row rows[] = {
        {RemoteJobKind::transcribe, "transcribe", "t", "Transcribe", "Transcribing"},
        {RemoteJobKind::diarize, "diarize", "d", "Find speakers", "Finding speakers"},
        {RemoteJobKind::analyze, "analyze", "a", "Analyze", "Analyzing"},
    };
    // Guards the indexing below, and stops the test when a kind is added without a row here.
    ASSERT_EQ(std::size(rows), allRemoteJobKinds.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allRemoteJobKinds[i], row.kind);
        EXPECT_EQ(rawValue(row.kind), row.raw);
        EXPECT_EQ(code(row.kind), row.code);
        EXPECT_EQ(displayName(row.kind), row.display);
        EXPECT_EQ(progressive(row.kind), row.progressive);
        // The two lookups undo the two writers above: transcribe gives "transcribe" and "t", and
        // either text leads back to transcribe.
        EXPECT_EQ(remoteJobKind(row.raw), row.kind);
        EXPECT_EQ(remoteJobKindFromCode(row.code), row.kind);
    }
}

// Matching is exact in case, length and white space, and the two lookups do not accept each
// other's texts: "transcribe" is no code and "t" is no raw text.
TEST(RemoteJobKind, OnlyExactTextsAndCodesBuildAKind) {
    for (const char* text : {"x", "", "D", "T", "transcribe", "dd"}) {
        EXPECT_EQ(remoteJobKindFromCode(text), std::nullopt) << text;
    }
    // "diarize " with its trailing space fails, so the text is not trimmed first.
    for (const char* text : {"Transcribe", "t", "diarize ", ""}) {
        EXPECT_EQ(remoteJobKind(text), std::nullopt) << text;
    }
}

// Where a manifest breaks several rules, the expected text shows which is checked first. Number
// ranges come before names (speaker limit 0 beats ".hidden"), names before the inputs a kind needs
// (".hidden" alone is not reported as missing audio), and repeats before the count of audio inputs
// (two "audio.mp3" are "Repeated input names."). Moving a check inside problem() changes these
// results.
TEST(RemoteJobManifest, ProblemRulesInOrder) {
    struct Row {
        const char* name;
        RemoteJobManifest manifest;
        // Empty means the manifest is valid.
        std::optional<std::string> problem;
    };
    // A settings record for another kind is allowed as long as its numbers are in range; compare
    // foreignNumbers below.
    auto withDiarize = transcribeManifest();
    withDiarize.diarize = RemoteDiarizeSpec{};
    // The reverse case: settings of another kind do not stand in for the job's own.
    auto onlyDiarizeSettings = manifestOf(RemoteJobKind::transcribe, {"audio.m4a"});
    onlyDiarizeSettings.diarize = RemoteDiarizeSpec{};
    // Breaks two rules at once, so that its row can show the number is reported and not the name.
    auto badNameAndNumber = transcribeManifest({".hidden"});
    badNameAndNumber.transcribe->diarization.maxSpeakers = 0;
    // An analyze job does not use the diarize record, yet its threshold of 2.5, above the limit of
    // 2.0, still makes the manifest invalid.
    auto foreignNumbers = analyzeManifest();
    foreignNumbers.diarize = RemoteDiarizeSpec{};
    foreignNumbers.diarize->options.matchThreshold = 2.5;
    auto bigConfig = analyzeManifest();
    // One more than the largest allowed count, 100000000.
    bigConfig.analyze->config.maxTranscriptChars = 100000001;
    auto badRegistry = transcribeManifest();
    badRegistry.transcribe->registry = SpeakerRegistry{};
    // The -1 is the duration of the speaker's only voice reference, just below the allowed 0.
    badRegistry.transcribe->registry->speakers.push_back({Uuid::random(), "Ann", {{{0.5f}, "stem", -1}}, {}});

    // The two sides of the length limit. A name of 200 passes the name rule and is then refused as
    // "Unexpected analysis input."; 201 is refused as a bad name. The different texts tell which
    // rule was reached.
    const std::string longest(200, 'a');
    const std::string tooLong(201, 'a');
    // 200 user-perceived characters of two bytes each.
    // A file name holds at most 255 bytes, however few characters they make.
    std::string accented;
    // Each é takes two bytes in UTF-8, so 127 of them make 254 bytes, which fits. One more makes
    // 256 bytes, over the limit of 255, although 128 characters are well within the limit of 200.
    for (int i = 0; i < 127; ++i) accented += "\u00E9";
    const std::string overBytes = accented + "\u00E9";

    const Row rows[] = {
        {"transcribe with its audio", transcribeManifest(), std::nullopt},
        {"transcribe with a diarize record too", withDiarize, std::nullopt},
        {"transcribe without inputs", transcribeManifest({}), "No audio input."},
        {"transcribe with bare audio.", transcribeManifest({"audio."}), "Expected exactly one audio input."},
        {"transcribe with a cover", transcribeManifest({"audio.mp3", "cover.jpg"}),
         "Expected exactly one audio input."},
        {"transcribe with only diarize settings", onlyDiarizeSettings, "No transcription settings."},
        {"diarize with audio", diarizeManifest(), std::nullopt},
        {"diarize without settings", manifestOf(RemoteJobKind::diarize, {"audio.mp3"}), "No diarization settings."},
        {"diarize without audio", diarizeManifest({"speakers.json"}), "No audio input."},
        {"analyze with transcript and speakers", analyzeManifest({"transcript.json", "speakers.json"}), std::nullopt},
        {"analyze with every metadata file", analyzeManifest({"diarization.json", "transcript.json", "speakers.json"}),
         std::nullopt},
        {"analyze without transcript", analyzeManifest({"speakers.json"}), "No transcript input."},
        {"analyze with audio", analyzeManifest({"transcript.json", "audio.mp3"}), "Unexpected analysis input."},
        {"analyze without settings", manifestOf(RemoteJobKind::analyze, {"transcript.json"}), "No analysis settings."},
        {"hidden name", transcribeManifest({".hidden"}), "Bad input name \u201C.hidden\u201D."},
        {"dot dot", transcribeManifest({"audio.mp3", ".."}), "Bad input name \u201C..\u201D."},
        {"empty name", transcribeManifest({""}), "Bad input name \u201C\u201D."},
        {"slash", transcribeManifest({"audio/x.mp3"}), "Bad input name \u201Caudio/x.mp3\u201D."},
        // The file system would cut the name at the NUL and write "audio.mp3".
        {"NUL", transcribeManifest({std::string("audio.mp3\0.txt", 14)}),
         "Bad input name \u201Caudio.mp3<U+0000>.txt\u201D."},
        {"backslash", transcribeManifest({"audio\\x.mp3"}), "Bad input name \u201Caudio\\x.mp3\u201D."},
        {"200 characters", analyzeManifest({"transcript.json", longest}), "Unexpected analysis input."},
        {"254 bytes", analyzeManifest({"transcript.json", accented}), "Unexpected analysis input."},
        {"256 bytes in 128 characters", analyzeManifest({"transcript.json", overBytes}),
         "Bad input name \u201C" + overBytes + "\u201D."},
        {"control character", transcribeManifest({"audio.mp3\n"}), "Bad input name \u201Caudio.mp3<U+000A>\u201D."},
        {"C1 control character", transcribeManifest({"audio.\u0085mp3"}),
         "Bad input name \u201Caudio.<U+0085>mp3\u201D."},
        // Shown as it stands, "audio.\u202E3pm.exe" reads as "audio.exe.mp3".
        {"right-to-left override", transcribeManifest({"audio.\u202E3pm.exe"}),
         "Bad input name \u201Caudio.<U+202E>3pm.exe\u201D: it holds a text-direction mark, which makes a name read "
         "differently from what it is."},
        {"isolate", analyzeManifest({"transcript.json", "\u2067speakers.json\u2069"}),
         "Bad input name \u201C<U+2067>speakers.json<U+2069>\u201D: it holds a text-direction mark, which makes a "
         "name read differently from what it is."},
        {"right-to-left mark", transcribeManifest({"audio.mp3\u200F"}),
         "Bad input name \u201Caudio.mp3<U+200F>\u201D: it holds a text-direction mark, which makes a name read "
         "differently from what it is."},
        // Each reads as "audio.m4a" or breaks the line where it is shown.
        {"zero-width space", transcribeManifest({"audio.\u200Bm4a"}),
         "Bad input name \u201Caudio.<U+200B>m4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"zero-width joiner", transcribeManifest({"audio.m\u200D4a"}),
         "Bad input name \u201Caudio.m<U+200D>4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"soft hyphen", transcribeManifest({"audio.m\u00AD4a"}),
         "Bad input name \u201Caudio.m<U+00AD>4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"word joiner", transcribeManifest({"audio.\u2060m4a"}),
         "Bad input name \u201Caudio.<U+2060>m4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"byte order mark", transcribeManifest({"\uFEFFaudio.m4a"}),
         "Bad input name \u201C<U+FEFF>audio.m4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"line separator", transcribeManifest({"audio.\u2028m4a"}),
         "Bad input name \u201Caudio.<U+2028>m4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"paragraph separator", transcribeManifest({"audio.\u2029m4a"}),
         "Bad input name \u201Caudio.<U+2029>m4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"combining grapheme joiner", transcribeManifest({"audio.m\u034F4a"}),
         "Bad input name \u201Caudio.m<U+034F>4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"variation selector", transcribeManifest({"audio.m4a\uFE0F"}),
         "Bad input name \u201Caudio.m4a<U+FE0F>\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"supplementary variation selector", transcribeManifest({"audio.m\U000E01004a"}),
         "Bad input name \u201Caudio.m<U+E0100>4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"Hangul choseong filler", transcribeManifest({"\u115Faudio.m4a"}),
         "Bad input name \u201C<U+115F>audio.m4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"Hangul filler", transcribeManifest({"audio.\u3164m4a"}),
         "Bad input name \u201Caudio.<U+3164>m4a\u201D: it holds an invisible character, which makes a name read "
         "differently from what it is."},
        {"trailing space", transcribeManifest({"audio.mp3 "}),
         "Bad input name \u201Caudio.mp3 \u201D: it begins or ends with white space."},
        {"leading no-break space", analyzeManifest({"\u00A0transcript.json"}),
         "Bad input name \u201C\u00A0transcript.json\u201D: it begins or ends with white space."},
        {"inner space", transcribeManifest({"audio.my show.mp3"}), std::nullopt},
        {"201 characters", analyzeManifest({"transcript.json", tooLong}),
         "Bad input name \u201C" + tooLong + "\u201D."},
        {"repeated", transcribeManifest({"audio.mp3", "audio.mp3"}), "Repeated input names."},
        {"number before name", badNameAndNumber, "Invalid speaker limit: expected 1 to 256 speakers."},
        {"numbers of another kind's record", foreignNumbers,
         "Invalid voice match threshold: expected a number from 0.0 to 2.0."},
        {"transcript limit", bigConfig, "Invalid transcript character limit: expected a count from 0 to 100000000."},
        {"registry duration", badRegistry, "Invalid voice reference duration: expected a time from 0 to 7 days."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.manifest.problem(), row.problem) << row.name;
    }
}

TEST(RemoteJobManifest, AudioInputIsTheFirstAudioName) {
    // The cover is skipped and list order decides between the two audio names. The lookup answers
    // even for a list that problem() would refuse.
    EXPECT_EQ(transcribeManifest({"cover.jpg", "audio.mp3", "audio.m4a"}).audioInput(), "audio.mp3");
    // The match is case-sensitive, so "Audio.mp3" does not count as audio.
    EXPECT_EQ(transcribeManifest({"Audio.mp3", "transcript.json"}).audioInput(), std::nullopt);
}

TEST(RemoteJobManifest, MinimalManifestIsWrittenCompactWithSortedKeys) {
    const auto manifest = transcribeManifest();
    auto bare = manifest;
    // With the settings gone, none of the optional fields is set. The expected text has no key for
    // them at all, rather than keys holding null.
    bare.transcribe.reset();
    // Compared as raw text, so key order, the missing spaces, the upper-case id, the unescaped
    // slashes and dates in whole seconds with Z are all fixed. A change to any of them breaks this
    // check even if the JSON means the same.
    EXPECT_EQ(RemoteJSON::encode(bare),
              R"({"createdAt":"2025-03-01T09:30:00Z","episodeKey":"https://example.com/ep12.mp3",)"
              R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","inputs":["audio.m4a"],"kind":"transcribe",)"
              R"("podcastTitle":"The Show","title":"Episode 12"})");
    EXPECT_EQ(RemoteJSON::decode<RemoteJobManifest>(RemoteJSON::encode(bare)), bare);
}

// A field added to the manifest should be set here too, or nothing in this test shows that it
// survives the trip.
TEST(RemoteJobManifest, EveryFieldTravelsExceptTheSendersRevisions) {
    TemporaryFolder folder("velmarin-test-");
    auto manifest = transcribeManifest();
    manifest.controllerName = "Studio";
    manifest.publishedAt = at("2024-12-31T23:59:59Z");
    manifest.deadline = at("2025-03-01T13:30:00Z");
    manifest.transcribe->language = "de";
    manifest.transcribe->initialPrompt = "Names: Ann";
    manifest.transcribe->diarizeAfter = true;
    manifest.transcribe->diarization = {4, 0.7, 0.25};
    manifest.transcribe->registry = SpeakerRegistry{};
    // Together with the lines around it, this puts settings for all three kinds in one manifest,
    // so each record's JSON is covered although the job runs only one kind.
    manifest.diarize = RemoteDiarizeSpec{};
    manifest.analyze = analyzeSpec(LLMProviderKind::ollama);
    manifest.analyze->publishedAt = at("2024-12-31T23:59:59Z");

    // nlohmann::json keeps object keys sorted, so the loop below yields them alphabetically
    // whatever order the encoder wrote. This list checks which keys exist; the order on the wire
    // is checked by the minimal manifest's test.
    const auto json = nlohmann::json::parse(RemoteJSON::encode(manifest));
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"analyze", "controllerName", "createdAt", "deadline", "diarize", "episodeKey",
                                        "id", "inputs", "kind", "podcastTitle", "publishedAt", "title", "transcribe"}));
    // Holds only while localRevisions is still empty, which is why the revision is added after
    // this line.
    EXPECT_EQ(RemoteJSON::decode<RemoteJobManifest>(json.dump()), manifest);

    // The file does not exist; an entry in the map is all the test needs.
    manifest.localRevisions.emplace("transcript.json", PodcastFileRevision(folder.path() / "missing.json"));
    const auto decoded = RemoteJSON::decode<RemoteJobManifest>(RemoteJSON::encode(manifest));
    EXPECT_TRUE(decoded.localRevisions.empty());
    // So a manifest that carries revisions never equals its decoded copy, and code comparing the
    // two has to allow for that.
    EXPECT_NE(decoded, manifest) << "the revisions take part in equality";
}

TEST(RemoteJobManifest, ReadingAcceptsLowerCaseIdsNullOptionalsAndUnknownKeys) {
    auto json = nlohmann::json::parse(RemoteJSON::encode(transcribeManifest()));
    // The encoder writes ids in upper case; reading must give the same id for either case.
    json["id"] = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    // For an optional field null means the same as a missing key. A required field differs: null
    // inputs are refused in the next test.
    json["deadline"] = nullptr;
    // Keys the reader does not know are skipped, so a sender may add fields without breaking it.
    json["somethingNew"] = {{"x", 1}};
    EXPECT_EQ(RemoteJobManifest::fromJson(json), transcribeManifest());
}

TEST(RemoteJobManifest, ReadingFailsOnBadShapesAndNumbers) {
    const auto good = nlohmann::json::parse(RemoteJSON::encode(transcribeManifest()));
    struct Row {
        const char* name;
        nlohmann::json json;
        // True where the shape is right but a number is out of range. Those rows must throw
        // InvalidNumericValue itself; for the others any exception will do.
        bool numeric;
    };
    std::vector<Row> rows;
    // Copies the good JSON for every row, so each row has just the one fault its name tells, and
    // one row's change cannot hide another's.
    auto add = [&](const char* name, auto change, bool numeric = false) {
        auto json = good;
        change(json);
        rows.push_back({name, json, numeric});
    };
    add("no title", [](auto& json) { json.erase("title"); });
    add("null inputs", [](auto& json) { json["inputs"] = nullptr; });
    add("number as title", [](auto& json) { json["title"] = 12; });
    // The braces make the array [1], so the list is there but its element is not text.
    add("input not text", [](auto& json) { json["inputs"] = {1}; });
    add("unknown kind", [](auto& json) { json["kind"] = "summarize"; });
    // The reader is as strict about case as remoteJobKind().
    add("kind in capitals", [](auto& json) { json["kind"] = "Transcribe"; });
    add("bad id", [](auto& json) { json["id"] = "not-a-uuid"; });
    // Only whole seconds are read, and the next row shows that the zone is required as well.
    add("date with a fraction", [](auto& json) { json["createdAt"] = "2025-03-01T09:30:00.5Z"; });
    add("date without zone", [](auto& json) { json["createdAt"] = "2025-03-01T09:30:00"; });
    add("settings without model", [](auto& json) { json["transcribe"].erase("modelFileName"); });
    // Zero lies just below the allowed 1 to 256, so a limit of 0 cannot be used to mean no limit.
    add(
        "speaker limit 0", [](auto& json) { json["transcribe"]["diarization"]["maxSpeakers"] = 0; }, true);
    add(
        "reference of negative length",
        [](auto& json) {
            auto registry = SpeakerRegistry{};
            // Built with a valid duration of 1 to get JSON of the right shape. The bad -1 is put
            // in afterwards, directly in the JSON, so the failure can only come from reading.
            registry.speakers.push_back({Uuid::random(), "Ann", {{{0.5f}, "stem", 1}}, {}});
            json["transcribe"]["registry"] = registry.toJson();
            json["transcribe"]["registry"]["speakers"][0]["references"][0]["duration"] = -1;
        },
        true);
    add(
        "transcript limit",
        [](auto& json) {
            // Added to a transcribe job, which does not use it: as in problem(), the numbers of
            // every record present are checked, not just those of the job's own kind.
            json["analyze"] = analyzeSpec().toJson();
            json["analyze"]["config"]["maxTranscriptChars"] = 100000001;
        },
        true);
    for (const auto& row : rows) {
        if (row.numeric) {
            EXPECT_THROW(RemoteJobManifest::fromJson(row.json), InvalidNumericValue) << row.name;
        } else {
            EXPECT_ANY_THROW(RemoteJobManifest::fromJson(row.json)) << row.name;
        }
    }
    EXPECT_THROW(RemoteJSON::decode<RemoteJobManifest>("{\"id\":"), nlohmann::json::parse_error);
    // The brackets are complete, but 1e400 is beyond the largest double, about 1.8e308. It must
    // fail as a parse error, like the cut-off text above, and not be read as infinity.
    EXPECT_THROW(RemoteJSON::decode<RemoteJobManifest>("{\"id\": 1e400}"), nlohmann::json::parse_error);
}

}  // namespace
}  // namespace velmarin
