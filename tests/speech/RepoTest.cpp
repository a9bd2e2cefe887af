/*
 * Pins the fixed facts about the diarizer repository and its files that other code depends on:
 * identifiers, folder, revision and the set of files an install needs. Lookups go from text to a
 * Repo or from a Repo and variant to file names, and both are exact.
 */
#include "speech/models/ModelNames.h"
#include "speech/models/Repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

namespace velmarin {
namespace {

TEST(Repo, DiarizerRowNamesThePublicRepositoryItsFolderAndRevision) {
    const Repo& repo = Repo::diarizer;
    EXPECT_EQ(repo.rawValue(), "pyannote/speaker-diarization-community-1");
    EXPECT_EQ(repo.remotePath(), "pyannote/speaker-diarization-community-1");
    EXPECT_EQ(repo.name(), "speaker-diarization-community-1");
    EXPECT_TRUE(repo.convertsOnInstall());
    EXPECT_EQ(repo.subPath(), std::nullopt);
    // The application looks for the models in this folder, so it may not keep the suffix.
    EXPECT_EQ(repo.folderName(), "speaker-diarization");
    // The commit "main" names is resolved and recorded at each install.
    EXPECT_EQ(repo.revision(), "main");
    EXPECT_NE(std::find(Repo::allCases().begin(), Repo::allCases().end(), repo), Repo::allCases().end());
    // Finding the entry through Repo::diarizer exercises std::hash and equality together, which a
    // Repo needs to serve as a key.
    EXPECT_EQ(std::unordered_set<Repo>{repo}.count(Repo::diarizer), 1u);
}

// Case, a trailing slash, surrounding spaces and a missing owner each make the lookup fail,
// because the text is compared as it stands. An unknown name gives an empty optional rather than
// an exception.
TEST(Repo, RawValueLookupIsExact) {
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"pyannote/speaker-diarization-community-1", true},
        {"Pyannote/speaker-diarization-community-1", false},
        {"pyannote/speaker-diarization-community-1/", false},
        {" pyannote/speaker-diarization-community-1 ", false},
        {"speaker-diarization-community-1", false},
        {"Quillmark/speaker-diarization-coreml", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto repo = Repo::fromRawValue(c.text);
        EXPECT_EQ(repo.has_value(), c.found) << '"' << c.text << '"';
        if (repo) {
            EXPECT_EQ(*repo, Repo::diarizer);
        }
    }
}

TEST(ModelNames, OfflineVariantOfTheDiarizerRequiresItsFiveFiles) {
    // A std::set, so the comparison ignores order but fails on a missing or an additional file.
    const std::set<std::string> five{"Segmentation.gguf", "FBank.gguf", "Embedding.gguf", "PldaRho.gguf",
                                     "plda-parameters.json"};
    EXPECT_EQ(ModelNames::getRequiredModelNames(Repo::diarizer, "offline"), five);
    EXPECT_EQ(ModelNames::OfflineDiarizer::requiredModels(), five);
    // The variant is matched with its case. Another spelling, or no variant at all, must not yield
    // the offline set.
    EXPECT_NE(ModelNames::getRequiredModelNames(Repo::diarizer, "Offline"), five);
    EXPECT_NE(ModelNames::getRequiredModelNames(Repo::diarizer, std::nullopt), five);

    // What the engine asks the loader for lies inside the required set.
    for (const auto name : {ModelNames::OfflineDiarizer::segmentationFile, ModelNames::OfflineDiarizer::embeddingFile,
                            ModelNames::OfflineDiarizer::pldaRhoPath})
        EXPECT_EQ(five.count(std::string(name)), 1u) << name;
}

}  // namespace
}  // namespace velmarin
