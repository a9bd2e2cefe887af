/*
 * Holds a podcast's speakers in memory and moves them to and from speakers.json. Lookups return
 * copies, so a change to a speaker reaches the registry only when it is written back, as merge()
 * and absorb() do with update(). Loading goes through read(), which parses and validates by way of
 * the shared SpeakerRegistryCache. save() scales, validates, builds the text, sets an unreadable
 * file aside and replaces the file, in that order, then hands the cache what the text reads back
 * as. The voice texts are shared by all saves behind a mutex; a registry itself has no lock.
 */
#include "speakers/SpeakerRegistry.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "speakers/SpeakerRecordFormat.h"
#include "speakers/SpeakerRegistryCache.h"
#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/NumericValidation.h"
#include "support/PrettyJsonWriter.h"
#include "support/Text.h"

namespace velmarin {

namespace fs = std::filesystem;
namespace format = SpeakerRecordFormat;

void GlobalSpeaker::addReference(Reference reference) {
    // The old reference of this stem goes even when it is the longer one. Erasing before the size
    // check means that replacing one of 20 pushes no other out.
    std::erase_if(references, [&](const Reference& existing) { return existing.stem == reference.stem; });
    references.push_back(std::move(reference));
    // Up to the limit the list stays in insertion order. With 20 references of 60 s, a newcomer of
    // 60 s sorts last and is dropped, while one of 61 s sorts first and the last of the old ones
    // goes.
    if (references.size() > maxReferences) {
        std::stable_sort(references.begin(), references.end(),
                         [](const Reference& a, const Reference& b) { return a.duration > b.duration; });
        references.resize(maxReferences);
    }
}

std::string SpeakerRegistry::normalizedName(std::string_view name) {
    // For comparison only, never stored: "Anna  Lee" with two spaces and "anna lee" give the same
    // text.
    return text::toNFC(text::collapsedWhitespace(text::fold(name)));
}

std::optional<GlobalSpeaker> SpeakerRegistry::speaker(const Uuid& id) const {
    for (const auto& s : speakers)
        if (s.id == id) return s;
    return std::nullopt;
}

std::optional<GlobalSpeaker> SpeakerRegistry::speakerNamed(std::string_view name) const {
    const auto wanted = normalizedName(name);
    // When several speakers share a normalised name, the first in the list is returned.
    for (const auto& s : speakers)
        if (normalizedName(s.name) == wanted) return s;
    return std::nullopt;
}

GlobalSpeaker SpeakerRegistry::speakerCreatingNamed(std::string_view name) {
    // A found speaker keeps its stored spelling, whatever spelling was asked for.
    if (auto found = speakerNamed(name)) return *found;
    // Starts without references, with the time cut to whole seconds. The caller gets a copy, so
    // references added to it need update() to reach the registry.
    GlobalSpeaker created{Uuid::random(),
                          text::trimmed(name),
                          {},
                          std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    speakers.push_back(created);
    return created;
}

void SpeakerRegistry::update(const GlobalSpeaker& speaker) {
    for (auto& s : speakers)
        if (s.id == speaker.id) {
            s = speaker;
            return;
        }
    speakers.push_back(speaker);
}

void SpeakerRegistry::remove(const Uuid& id) {
    std::erase_if(speakers, [&](const GlobalSpeaker& s) { return s.id == id; });
}

void SpeakerRegistry::merge(const Uuid& source, const Uuid& target) {
    // Merging a speaker with itself would otherwise end in remove() and lose it.
    if (source == target) return;
    auto from = speaker(source);
    auto into = speaker(target);
    // Both must exist, or nothing changes; dropping the source without a target would lose its
    // voices.
    if (!from || !into) return;
    // For a stem that both have, the source's voice replaces the target's, and the limit of 20
    // holds after each step. The target keeps its id, name and creation time.
    for (const auto& reference : from->references) into->addReference(reference);
    update(*into);
    remove(source);
}

SpeakerRegistry::Absorbed SpeakerRegistry::absorb(const SpeakerRegistry& incoming) {
    Absorbed result;
    for (const auto& s : incoming.speakers) {
        // Speakers appended earlier in this loop are found too, so two new incoming speakers of
        // equal name become one and both ids map to it.
        auto existing = speakerNamed(s.name);
        // The id is tried only when no name matches: an incoming "Anna" with id 1 joins the local
        // "Anna" with id 2, even if the local id 1 is "Ben".
        if (!existing) existing = speaker(s.id);
        if (existing) {
            for (const auto& reference : s.references) existing->addReference(reference);
            update(*existing);
            result.idMap[s.id] = existing->id;
        } else {
            // Keeps its own id, so its idMap entry points to itself and callers can look up every
            // incoming id alike.
            speakers.push_back(s);
            result.idMap[s.id] = s.id;
            ++result.added;
        }
    }
    return result;
}

void SpeakerRegistry::validateNumbers() const {
    for (const auto& s : speakers)
        for (const auto& reference : s.references) {
            NumericValidation::time(reference.duration, "voice reference duration");
            NumericValidation::embedding(reference.embedding);
        }
}

// nlohmann::json sorts object keys, and save() writes the same keys by hand in that order. A key
// added here has to be added there too, at its alphabetical place.
nlohmann::json SpeakerRegistry::toJson() const {
    auto list = nlohmann::json::array();
    for (const auto& s : speakers) {
        auto references = nlohmann::json::array();
        for (const auto& reference : s.references)
            references.push_back({{"duration", reference.duration},
                                  {"embedding", format::embeddingJson(reference.embedding)},
                                  {"stem", reference.stem}});
        list.push_back({{"createdAt", formatIsoDate(s.createdAt)},
                        {"id", s.id.text()},
                        {"name", s.name},
                        {"references", std::move(references)}});
    }
    return {{"speakers", std::move(list)}, {"version", version}};
}

SpeakerRegistry SpeakerRegistry::fromJson(const nlohmann::json& json) {
    // Keys that are not read below are ignored and do not come back when the registry is saved.
    const auto& top = format::object(json, "registry");
    SpeakerRegistry registry;
    // Any integer is accepted; it is not compared with currentVersion.
    registry.version = format::integer(format::required(top, "version"), "version");
    for (const auto& item : format::array(format::required(top, "speakers"), "speakers")) {
        const auto& object = format::object(item, "speakers");
        GlobalSpeaker s;
        s.createdAt = format::date(format::required(object, "createdAt"), "createdAt");
        s.id = format::uuid(format::required(object, "id"), "id");
        s.name = format::string(format::required(object, "name"), "name");
        for (const auto& entry : format::array(format::required(object, "references"), "references")) {
            const auto& reference = format::object(entry, "references");
            // The braces fill Reference by position: embedding, stem, duration. Appending
            // directly, not through addReference(), keeps the file's own order and number of
            // references.
            s.references.push_back({format::embedding(format::required(reference, "embedding"), "embedding"),
                                    format::string(format::required(reference, "stem"), "stem"),
                                    format::number(format::required(reference, "duration"), "duration")});
        }
        registry.speakers.push_back(std::move(s));
    }
    return registry;
}

fs::path SpeakerRegistry::url(const PodcastFolder& folder) { return folder.root() / "speakers.json"; }

SpeakerRegistry SpeakerRegistry::load(const PodcastFolder& folder) { return load(url(folder)); }

SpeakerRegistry SpeakerRegistry::read(const fs::path& file) {
    return SpeakerRegistryCache::shared().read(file, [](const fs::path& path) {
        auto registry = fromJson(readJsonFile(path));
        // Belongs inside the lambda, so that a registry parsed for the cache has passed the bounds
        // before it is returned.
        registry.validateNumbers();
        return registry;
    });
}

SpeakerRegistry SpeakerRegistry::load(const fs::path& file) {
    try {
        return read(file);
    } catch (const std::exception&) {
        // The result does not tell a broken file from an absent one. setAsideIfUnreadable() makes
        // up for that when such an empty registry is later saved over the file.
        return SpeakerRegistry{};
    }
}

namespace {

// A file that exists but does not read as a registry is moved aside before it
// would be replaced; the name carries the time so earlier copies stay too.
void setAsideIfUnreadable(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) return;
    try {
        // Uses read() because load() would swallow the failure this check is after.
        SpeakerRegistry::read(file);
        return;
    } catch (const std::exception&) {}
    // Throws: better no save than a lost registry.
    moveAside(file, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// Each voice as the file holds it, kept across saves. The registry is saved
// after every decision with nearly all its voices as they were, and writing a
// voice's numbers costs far more than finding them here. Thread-safe.
class VoiceTexts {
public:
    struct Text {
        std::vector<float> readBack;  // what a reader of the file gets
        std::string numbers;          // each component's text, one after another
        // ends[i] is one past component i in `numbers`, and the next one starts there: "0.5" and
        // "-0.25" give "0.5-0.25" with ends 3 and 8.
        std::vector<std::uint32_t> ends;
    };

    static VoiceTexts& shared() {
        static VoiceTexts texts;
        return texts;
    }

    std::shared_ptr<const Text> of(const std::vector<float>& embedding) {
        // The key is the floats' raw bytes, so only a bit-for-bit equal voice matches; 0.0 and
        // -0.0 get separate entries although they compare equal.
        std::string key(reinterpret_cast<const char*>(embedding.data()), embedding.size() * sizeof(float));
        {
            // Held for the lookup only, so slow formatting blocks no other thread. Two threads may
            // then build the same voice; their texts are equal, and the later one stays in the
            // map.
            std::lock_guard lock(mutex_);
            if (const auto found = held_.find(key); found != held_.end()) return found->second;
        }
        auto text = std::make_shared<Text>();
        text->readBack.reserve(embedding.size());
        text->ends.reserve(embedding.size());
        for (float component : embedding) {
            const double written = format::widened(component);
            text->numbers += PrettyJsonWriter::numberText(written);
            text->ends.push_back(static_cast<std::uint32_t>(text->numbers.size()));
            // Narrowed from the very double that is written, which is what a reader ends up with.
            text->readBack.push_back(static_cast<float>(written));
        }
        std::lock_guard lock(mutex_);
        // About 5 kB a voice: a few thousand cover the registries in use.
        if (held_.size() >= capacity) held_.clear();
        held_.insert_or_assign(std::move(key), text);
        return text;
    }

private:
    static constexpr std::size_t capacity = 4096;
    // Guards held_ alone; a Text is not changed any more once it is in the map.
    std::mutex mutex_;
    // Shared pointers let a save go on using its text after another thread has cleared the map.
    std::unordered_map<std::string, std::shared_ptr<const Text>> held_;
};

}  // namespace

void SpeakerRegistry::save(const PodcastFolder& folder) const {
    fs::create_directories(folder.root());
    save(url(folder));
}

void SpeakerRegistry::save(const fs::path& file) const {
    // Works on a copy, so scaling for storage leaves the caller's embeddings as they are.
    SpeakerRegistry stored = *this;
    for (auto& s : stored.speakers)
        for (auto& reference : s.references) reference.embedding = VoiceEmbedding::storable(reference.embedding);
    // Has to follow the scaling, which brings over-long vectors within bounds, and to precede
    // every step that touches the registry file.
    stored.validateNumbers();
    // The text prettyJson(stored.toJson()) gives, written without the JSON tree.
    // Alongside, what a reader of the file will get: the cache holds it.
    SpeakerRegistry written = stored;
    bool writtenKnown = true;
    PrettyJsonWriter out;
    // A component takes about 24 bytes with its indent.
    std::size_t components = 0;
    for (const auto& s : written.speakers)
        for (const auto& reference : s.references) components += reference.embedding.size();
    // Two speakers with one reference of 100 components each reserve 200 * 24 + 2 * 512 = 5824
    // bytes.
    out.reserve(components * 24 + written.speakers.size() * 512);
    out.beginObject();
    out.key("speakers");
    out.beginArray();
    for (auto& s : written.speakers) {
        out.beginObject();
        const auto created = formatIsoDate(s.createdAt);
        out.key("createdAt");
        out.value(created);
        try {
            // Formatting may drop precision that the time had, so the cached copy takes the value
            // its own text reads back as.
            s.createdAt = format::date(nlohmann::json(created), "createdAt");
        } catch (const std::exception&) {
            writtenKnown = false;  // read from the file next time
        }
        out.key("id");
        out.value(s.id.text());
        out.key("name");
        out.value(s.name);
        out.key("references");
        out.beginArray();
        for (auto& reference : s.references) {
            out.beginObject();
            out.key("duration");
            out.value(reference.duration);
            out.key("embedding");
            out.beginArray();
            const auto voice = VoiceTexts::shared().of(reference.embedding);
            out.formattedNumbers(voice->numbers, voice->ends);
            out.endArray();
            // Replaced so that `written` holds what parsing the file would give, not the numbers
            // before formatting.
            reference.embedding = voice->readBack;
            out.key("stem");
            out.value(reference.stem);
            out.endObject();
        }
        out.endArray();
        out.endObject();
    }
    out.endArray();
    out.key("version");
    out.value(written.version);
    out.endObject();
    const std::string text = out.finish();

    // A bare file name has an empty parent path and needs no folder.
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path());
    // Comes once the text is complete, so a failure while building it leaves the old file under
    // its name, and before the write, which would replace that file.
    setAsideIfUnreadable(file);
    writeFileAtomically(file, text);
    // The next save and every worker step read the registry back: hold what
    // the file now says rather than parse it.
    if (writtenKnown) SpeakerRegistryCache::shared().remember(file, text.size(), std::move(written));
}

}  // namespace velmarin
