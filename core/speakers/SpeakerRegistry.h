#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/PodcastFolder.h"
#include "support/IsoDate.h"
#include "support/Uuid.h"

namespace velmarin {

// One named speaker of a podcast with up to 20 reference voices, one per episode stem.
struct GlobalSpeaker {
    static constexpr std::size_t maxReferences = 20;

    struct Reference {
        std::vector<float> embedding;  // unit length when stored
        std::string stem;              // file stem of the episode the voice came from
        double duration = 0;           // seconds the speaker talks in that episode

        bool operator==(const Reference&) const = default;
    };

    Uuid id;
    std::string name;  // as typed, trimmed by the operations that name speakers
    std::vector<Reference> references;
    TimePoint createdAt{};

    bool operator==(const GlobalSpeaker&) const = default;

    // Replaces the reference of the same stem, appends, and when more than 20
    // result keeps the 20 longest (stable, so a tie drops the newcomer).
    void addReference(Reference reference);
};

// The named speakers of one podcast, kept as "speakers.json" at the folder's root.
// A plain value: the loaders and save are the only file operations.
struct SpeakerRegistry {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;  // read and written back unchanged
    std::vector<GlobalSpeaker> speakers;    // in insertion order

    bool operator==(const SpeakerRegistry&) const = default;

    // Name comparison: case and diacritic folding without a locale, white space collapsed.
    static std::string normalizedName(std::string_view name);

    std::optional<GlobalSpeaker> speaker(const Uuid& id) const;
    std::optional<GlobalSpeaker> speakerNamed(std::string_view name) const;
    // The speaker of that name, or a new one (trimmed name, now) appended.
    GlobalSpeaker speakerCreatingNamed(std::string_view name);
    // Replaces the first speaker with the same id in place, or appends.
    void update(const GlobalSpeaker& speaker);
    void remove(const Uuid& id);
    // Folds the references of `source` into `target` and drops `source`.
    void merge(const Uuid& source, const Uuid& target);

    struct Absorbed {
        std::unordered_map<Uuid, Uuid> idMap;  // every incoming id to the id it became
        std::int64_t added = 0;
    };
    // Takes in another registry's speakers: by name first, then by id, else appended.
    Absorbed absorb(const SpeakerRegistry& incoming);

    // Throws the first InvalidNumericValue over every reference in order.
    void validateNumbers() const;

    nlohmann::json toJson() const;
    // Throws SpeakerRecordFormatError; checks no bounds.
    static SpeakerRegistry fromJson(const nlohmann::json& object);

    static std::filesystem::path url(const PodcastFolder& folder);
    // Never fail: a missing, unreadable or out-of-bounds file gives an empty registry.
    static SpeakerRegistry load(const PodcastFolder& folder);
    static SpeakerRegistry load(const std::filesystem::path& file);
    // Reads and checks the file, passing every failure on. A file whose stamp
    // shows it unchanged since it was last parsed is not parsed again.
    static SpeakerRegistry read(const std::filesystem::path& file);

    // Writes atomically, creating the folders. Embeddings with a component above
    // 1.01 are stored at unit length; any other failing bound throws
    // InvalidNumericValue before anything is written. A file already there that
    // cannot be read is first moved aside as "<name>.unreadable-<UTC time>", so
    // that speakers it may still hold are never overwritten.
    void save(const PodcastFolder& folder) const;
    void save(const std::filesystem::path& file) const;
};

}  // namespace velmarin
