#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "PackageFixture.h"
#include "packages/AnalyzerPackage.h"
#include "packages/PackageError.h"
#include "packages/PackageOptions.h"
#include "packages/PackageRedaction.h"
#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/RecordDecodingError.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::writeText;

const std::string stemA = "0123456789abcdef0123";
const std::string stemB = "fedcba9876543210fedc";

json fullManifest() {
    return json::parse(R"({"version": 2, "appVersion": "1.13.2", "exportedAt": "2026-03-01T10:00:00Z",
        "podcastTitle": "Talk", "author": "Ada", "summary": "About talk", "homepage": "https://talk.example/",
        "imageURL": "https://talk.example/a.jpg", "feedURL": "https://talk.example/feed",
        "episodeCount": 3, "transcriptCount": 2, "analysisCount": 1, "diarizationCount": 1, "speakerCount": 2,
        "promptOverrideLeftOut": true, "partial": true, "utteranceCount": 1, "somethingNew": [1, 2]})");
}

TEST(AnalyzerPackageTest, FolderAndArchiveNamesComeFromTheTitle) {
    const struct {
        const char* title;
        const char* folder;
    } cases[] = {
        {"Talk: A/B", "Talk- A-B.velmarin"},
        {"  \n\t ", "Podcast.velmarin"},
        {"", "Podcast.velmarin"},
        {"  Inner  blanks stay \n", "Inner  blanks stay.velmarin"},
        {"Ünïcode ✓", "Ünïcode ✓.velmarin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnalyzerPackage::folderName(c.title), c.folder) << c.title;
        EXPECT_EQ(AnalyzerPackage::zipName(c.title), std::string(c.folder) + ".zip") << c.title;
    }
}

TEST(AnalyzerPackageTest, ManifestRoundTripsAndLeavesOutAbsentFields) {
    TemporaryFolder temp("pkg-");
    const AnalyzerPackage package(temp.path());
    const auto full = PackageManifest::fromJson(fullManifest());
    package.write(full);
    EXPECT_EQ(package.manifest(), full);

    PackageManifest bare;
    bare.exportedAt = *parseIsoDate("2026-03-01T10:00:00Z");
    bare.podcastTitle = "Talk";
    package.write(bare);
    EXPECT_EQ(package.manifest(), bare);
    const auto written = readJsonFile(package.manifestPath());
    for (const char* key :
         {"author", "homepage", "imageURL", "feedURL", "promptOverrideLeftOut", "partial", "utteranceCount"}) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    for (const char* key : {"appVersion", "summary", "episodeCount", "speakerCount"}) {
        EXPECT_TRUE(written.contains(key)) << key;
    }
    const std::string text = readFile(package.manifestPath());
    EXPECT_LT(text.find("\"analysisCount\""), text.find("\"appVersion\""));
    EXPECT_NE(text.find("\n  \""), std::string::npos) << "pretty-printed";
    EXPECT_NE(text.find("\"2026-03-01T10:00:00Z\""), std::string::npos);
}

TEST(AnalyzerPackageTest, ManifestDefaultsMissingOptionalKeys) {
    const auto manifest = PackageManifest::fromJson(
        json::parse(R"({"version": 1, "exportedAt": "2026-03-01T10:00:00Z", "podcastTitle": "Talk"})"));
    EXPECT_EQ(manifest.appVersion, "");
    EXPECT_EQ(manifest.summary, "");
    EXPECT_EQ(manifest.episodeCount + manifest.transcriptCount + manifest.analysisCount + manifest.diarizationCount +
                  manifest.speakerCount,
              0);
    EXPECT_FALSE(manifest.author);
    EXPECT_FALSE(manifest.utteranceCount);
}

TEST(AnalyzerPackageTest, ManifestRequiredKeysTypesAndCountBounds) {
    const struct {
        const char* name;
        const char* key;
        json value;  // null removes the key
        bool readable;
        bool numberError;
    } cases[] = {
        {"no version", "version", nullptr, false, false},
        {"no exportedAt", "exportedAt", nullptr, false, false},
        {"no podcastTitle", "podcastTitle", nullptr, false, false},
        {"date with a fraction", "exportedAt", "2026-03-01T10:00:00.5Z", false, false},
        {"title as a number", "podcastTitle", 5, false, false},
        {"count as text", "episodeCount", "3", false, false},
        {"flag as a number", "partial", 1, false, false},
        {"feed address with a space", "feedURL", "https://a b/", false, false},
        {"episode count at the limit", "episodeCount", 1000000, true, false},
        {"episode count beyond", "episodeCount", 1000001, false, true},
        {"negative transcript count", "transcriptCount", -1, false, true},
        {"speaker count beyond", "speakerCount", 1000001, false, true},
        {"no utterance count", "utteranceCount", nullptr, true, false},
        {"negative utterance count", "utteranceCount", -1, false, true},
    };
    for (const auto& c : cases) {
        auto object = fullManifest();
        if (c.value.is_null()) {
            object.erase(c.key);
        } else {
            object[c.key] = c.value;
        }
        if (c.readable) {
            EXPECT_NO_THROW(PackageManifest::fromJson(object)) << c.name;
        } else if (c.numberError) {
            try {
                PackageManifest::fromJson(object);
                ADD_FAILURE() << c.name;
            } catch (const InvalidNumericValue& error) {
                EXPECT_EQ(error, InvalidNumericValue("package item count", "a count from 0 to 1000000")) << c.name;
            }
        } else {
            EXPECT_THROW(PackageManifest::fromJson(object), RecordDecodingError) << c.name;
        }
    }
}

TEST(AnalyzerPackageTest, ManifestReaderRefusesNewerFormatsAndMissingFiles) {
    TemporaryFolder temp("pkg-");
    const AnalyzerPackage package(temp.path());
    try {
        package.manifest();
        ADD_FAILURE();
    } catch (const PackageError& error) {
        EXPECT_EQ(error, PackageError::notAPackage());
    }

    const struct {
        std::int64_t version;
        bool readable;
    } cases[] = {{3, false}, {2, true}, {1, true}, {0, true}, {-4, true}};
    for (const auto& c : cases) {
        auto object = fullManifest();
        object["version"] = c.version;
        writeText(package.manifestPath(), object.dump());
        if (c.readable) {
            EXPECT_EQ(package.manifest().version, c.version);
            continue;
        }
        try {
            package.manifest();
            ADD_FAILURE() << c.version;
        } catch (const PackageError& error) {
            EXPECT_EQ(error, PackageError::unsupportedVersion(3));
            EXPECT_STREQ(error.what(),
                         "This package was written by a newer Velmarin (format 3). Update the app to import it.");
        }
    }
}

TEST(AnalyzerPackageTest, EpisodeEntriesReadWithDefaultsAndWriteOnlyWhatTheyHold) {
    const auto entry = PackageEpisode::fromJson(json::parse(R"({"stem": "0123456789abcdef0123", "title": "One"})"));
    EXPECT_FALSE(entry.hasTranscript || entry.hasAnalysis || entry.hasDiarization || entry.hasUtterances);
    EXPECT_FALSE(entry.guid || entry.publishedAt || entry.enclosureURL || entry.duration);

    auto written = entry.toJson();
    EXPECT_EQ(written, json::parse(R"({"stem": "0123456789abcdef0123", "title": "One", "hasTranscript": false,
        "hasAnalysis": false, "hasDiarization": false})"));

    PackageEpisode onlyUtterances = entry;
    onlyUtterances.hasUtterances = true;
    EXPECT_FALSE(onlyUtterances.hasFiles());
    EXPECT_EQ(onlyUtterances.toJson()["hasUtterances"], true);
    onlyUtterances.hasDiarization = true;
    EXPECT_TRUE(onlyUtterances.hasFiles());

    PackageEpisode full = entry;
    full.guid = "guid-1";
    full.publishedAt = *parseIsoDate("2026-03-01T10:00:00Z");
    full.enclosureURL = Url::parse("https://talk.example/1.mp3");
    full.duration = 1805.5;
    full.hasTranscript = true;
    EXPECT_EQ(PackageEpisode::fromJson(full.toJson()), full);
    const auto identity = full.identity();
    EXPECT_EQ(identity.identityStem, full.stem);
    EXPECT_EQ(identity.guid, full.guid);
    EXPECT_EQ(identity.enclosureURL, full.enclosureURL);
    ASSERT_TRUE(identity.publishedAt);
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*identity.publishedAt), *full.publishedAt);
}

TEST(AnalyzerPackageTest, EpisodeDurationBounds) {
    const struct {
        const char* name;
        json duration;
        bool readable;
    } cases[] = {
        {"zero", 0, true},       {"seven days", 604800, true}, {"half a second beyond", 604800.5, false},
        {"negative", -1, false}, {"huge", 1e300, false},
    };
    for (const auto& c : cases) {
        auto object = json::parse(R"({"stem": "0123456789abcdef0123", "title": "One"})");
        object["duration"] = c.duration;
        if (c.readable) {
            EXPECT_NO_THROW(PackageEpisode::fromJson(object)) << c.name;
            continue;
        }
        try {
            PackageEpisode::fromJson(object);
            ADD_FAILURE() << c.name;
        } catch (const InvalidNumericValue& error) {
            EXPECT_EQ(error, InvalidNumericValue("episode duration", "a time from 0 to 7 days")) << c.name;
        }
    }
}

TEST(AnalyzerPackageTest, EpisodeListRefusesBadAndRepeatedStemsInFileOrder) {
    TemporaryFolder temp("pkg-");
    const AnalyzerPackage package(temp.path());
    const auto entry = [](const std::string& stem) { return json{{"stem", stem}, {"title", "T"}}; };
    const struct {
        const char* name;
        json list;
        const char* reason;  // nullptr: readable
    } cases[] = {
        {"two good stems", json::array({entry(stemA), entry(stemB)}), nullptr},
        {"capital digits", json::array({entry("0123456789ABCDEF0123")}), PackageError::invalidStem},
        {"19 digits", json::array({entry(stemA.substr(1))}), PackageError::invalidStem},
        {"21 digits", json::array({entry(stemA + "0")}), PackageError::invalidStem},
        {"not hexadecimal", json::array({entry("0123456789abcdef012g")}), PackageError::invalidStem},
        {"path in a stem", json::array({entry("../../../../../etc/pw")}), PackageError::invalidStem},
        {"repeated", json::array({entry(stemA), entry(stemB), entry(stemA)}), PackageError::duplicateStem},
        {"invalid before repeated", json::array({entry(stemA), entry("bad"), entry(stemA)}), PackageError::invalidStem},
    };
    for (const auto& c : cases) {
        writeText(package.episodesPath(), c.list.dump());
        if (c.reason == nullptr) {
            const auto episodes = package.episodes();
            ASSERT_EQ(episodes.size(), 2u) << c.name;
            EXPECT_EQ(episodes[0].stem, stemA);
            EXPECT_EQ(episodes[1].stem, stemB);
            continue;
        }
        try {
            package.episodes();
            ADD_FAILURE() << c.name;
        } catch (const PackageError& error) {
            EXPECT_EQ(error, PackageError::invalidContents(c.reason)) << c.name;
        }
    }

    fs::remove(package.episodesPath());
    EXPECT_THROW(package.episodes(), fs::filesystem_error) << "a missing list is a read error";
}

TEST(AnalyzerPackageTest, EpisodeListIsWrittenAsABareArrayInOrder) {
    TemporaryFolder temp("pkg-");
    const AnalyzerPackage package(temp.path());
    std::vector<PackageEpisode> list(2);
    list[0].stem = stemB;
    list[0].title = "Second stem first";
    list[1].stem = stemA;
    list[1].title = "First stem second";
    package.write(list);
    const auto written = readJsonFile(package.episodesPath());
    ASSERT_TRUE(written.is_array());
    EXPECT_EQ(package.episodes(), list);

    const AnalyzerPackage missing(temp.path() / "not-made");
    EXPECT_THROW(missing.write(list), fs::filesystem_error) << "the package folder must exist already";
    EXPECT_FALSE(fs::exists(missing.root()));
}

TEST(AnalyzerPackageTest, AnalyzerSettingsLoseTheWritersSolution) {
    TemporaryFolder temp("pkg-");
    const AnalyzerPackage package(temp.path());
    auto config = AnalyzerConfig::standard("Talk");
    config.solutionID = Uuid::random();
    config.promptOverride = "Be brief.";
    (void)config.save(package.analyzerPath());
    const auto read = package.analyzerConfig();
    EXPECT_FALSE(read.solutionID);
    EXPECT_EQ(read.promptOverride, config.promptOverride);
    EXPECT_EQ(read.dimensions, config.dimensions);
}

TEST(AnalyzerPackageTest, EntryNamesAndPackageFolderTest) {
    TemporaryFolder temp("pkg-");
    const AnalyzerPackage package(temp.path() / "Talk.velmarin");
    EXPECT_EQ(package.transcriptPath(stemA), package.root() / "transcripts" / (stemA + ".json"));
    EXPECT_EQ(package.utterancesPath(stemA), package.root() / "utterances" / (stemA + ".json"));
    EXPECT_FALSE(AnalyzerPackage::isPackageFolder(package.root()));
    writeText(package.manifestPath(), "not even JSON");
    EXPECT_TRUE(AnalyzerPackage::isPackageFolder(package.root()));
    EXPECT_EQ(package, AnalyzerPackage(temp.path() / "Talk.velmarin"));
}

TEST(AnalyzerPackageTest, OptionsPresetsAndFormatVersion) {
    const auto everything = PackageOptions::everything();
    EXPECT_TRUE(everything.includeTranscripts && everything.includeSpeakerData && everything.includePromptOverride);
    EXPECT_FALSE(everything.includeUtterances || everything.artwork || everything.onlyStems);
    EXPECT_EQ(everything.formatVersion(), 1);

    const auto publishing = PackageOptions::publishing(true, true, std::set<std::string>{stemA});
    EXPECT_TRUE(publishing.includeTranscripts && publishing.includeUtterances);
    EXPECT_FALSE(publishing.includeSpeakerData || publishing.includePromptOverride || publishing.artwork);
    EXPECT_EQ(publishing.onlyStems, std::set<std::string>{stemA});

    const struct {
        const char* name;
        PackageOptions options;
        std::int64_t version;
    } cases[] = {
        {"transcripts only", PackageOptions::publishing(true, false), 1},
        {"utterances", PackageOptions::publishing(false, true), 2},
        {"chosen episodes", PackageOptions::publishing(false, false, std::set<std::string>{stemA}), 2},
        {"an empty choice", PackageOptions::publishing(false, false, std::set<std::string>{}), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.options.formatVersion(), c.version) << c.name;
    EXPECT_NE(PackageOptions::publishing(false, false, std::set<std::string>{}),
              PackageOptions::publishing(false, false));
}

TEST(AnalyzerPackageTest, PrivateFeedsLoseWhatLeadsToTheFeed) {
    const auto url = [](const char* text) { return Url::parse(text); };
    const struct {
        const char* homepage;
        bool isPrivate;
        const char* expected;
    } homepages[] = {
        {"https://user:secret@talk.example:8443/show/?token=abc#top", true, "https://talk.example:8443/show/"},
        {"https://talk.example/show?token=abc", true, "https://talk.example/show"},
        {"https://talk.example/plain", true, "https://talk.example/plain"},
        {"https://user:secret@talk.example/show/?token=abc#top", false,
         "https://user:secret@talk.example/show/?token=abc#top"},
    };
    for (const auto& c : homepages) {
        EXPECT_EQ(PackageRedaction::safeHomepage(url(c.homepage), c.isPrivate), url(c.expected)) << c.homepage;
    }
    EXPECT_FALSE(PackageRedaction::safeHomepage(std::nullopt, true));

    const struct {
        const char* image;
        bool isPrivate;
        bool kept;
    } images[] = {
        {"HTTPS://talk.example/a.jpg", false, true},
        {"http://talk.example/a.jpg", false, true},
        {"ftp://talk.example/a.jpg", false, false},
        {"file:///etc/passwd", false, false},
        {"a.jpg", false, false},
        {"https://talk.example/a.jpg", true, false},
    };
    for (const auto& c : images) {
        const auto result = PackageRedaction::safeImageURL(url(c.image), c.isPrivate);
        EXPECT_EQ(result.has_value(), c.kept) << c.image;
        if (c.kept) {
            EXPECT_EQ(result, url(c.image));
        }
    }
}

TEST(AnalyzerPackageTest, ErrorTexts) {
    const struct {
        PackageError error;
        const char* text;
    } cases[] = {
        {PackageError::unsupportedVersion(12),
         "This package was written by a newer Velmarin (format 12). Update the app to import it."},
        {PackageError::archiveFailed("Not a zip archive"), "Couldn't handle the zip archive: Not a zip archive"},
        {PackageError::invalidContents(PackageError::undeclaredFile),
         "This package cannot be imported. An episode file is not declared in episodes.json."},
        {PackageError::notAPackage(), "That is not a Velmarin package: no manifest.json inside."},
        {PackageError::destinationExists(), "Something already exists at that location."},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text);
    EXPECT_NE(PackageError::archiveFailed("a"), PackageError::archiveFailed("b"));
    EXPECT_NE(PackageError::unsupportedVersion(3), PackageError::unsupportedVersion(4));
}

}  // namespace
}  // namespace velmarin
