/*
 * Keeps settings as a JSON object in memory and, when given a usable file, writes changes back to
 * it. The constructor loads the file once; after that the typed reads go through value(), which
 * copies an entry under mutex_. set() and remove() both end in changed(), which edits the object,
 * takes a numbered snapshot, saves it and then notifies observers. Saving holds only writeMutex_,
 * so readers don't wait for the disk.
 */
#include "support/UserDefaults.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "support/JsonFile.h"
#include "support/Logger.h"
#include "support/Uuid.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

const Logger& log() {
    static const Logger logger("defaults");
    return logger;
}

}  // namespace

UserDefaults::UserDefaults() : values_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), values_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {
    load();
}

// Defined here because unique_ptr needs the complete JSON type to delete it, and the header only
// forward-declares that type.
UserDefaults::~UserDefaults() = default;

std::filesystem::path UserDefaults::standardFile() {
    std::filesystem::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config && config[0] == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".config";
    } else {
        base = std::filesystem::current_path() / ".config";
    }
    return base / "Velmarin" / "defaults.json";
}

void UserDefaults::load() {
    std::string contents;
    try {
        contents = readFile(*file_);
    } catch (const std::filesystem::filesystem_error& error) {
        // A missing file is a normal first start: the object stays empty and writable, and the
        // first change creates the file.
        if (error.code() == std::errc::no_such_file_or_directory) return;
        readOnly_ = true;
        loadProblem_ = std::string("Couldn't read the settings file; changes won't be saved: ") + error.what();
        log().error(*loadProblem_);
        return;
    }
    try {
        auto parsed = parseJson(contents);
        // Valid JSON of another kind, such as [1, 2], falls through and is handled like a parse
        // error, since lookups by key need an object.
        if (parsed.is_object()) {
            *values_ = std::move(parsed);
            return;
        }
    } catch (const nlohmann::json::parse_error&) {}
    // Damaged: keep the old bytes beside the file before starting afresh.
    auto aside = *file_;
    // The random suffix keeps this copy from replacing one set aside earlier.
    aside += ".damaged-" + Uuid::random().text();
    std::error_code error;
    std::filesystem::rename(*file_, aside, error);
    if (error) {
        // The damaged bytes are still at the original path, so a save would overwrite the only
        // copy.
        readOnly_ = true;
        loadProblem_ = "The settings file is damaged and couldn't be moved aside; changes won't be saved: " +
                       error.message();
    } else {
        loadProblem_ = "The settings file was damaged; it was kept as " + aside.string();
    }
    log().error(*loadProblem_);
}

std::optional<nlohmann::json> UserDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_->find(std::string(key));
    if (found == values_->end()) return std::nullopt;
    return *found;
}

// A key stored with JSON null counts as present.
bool UserDefaults::contains(std::string_view key) const { return value(key).has_value(); }

bool UserDefaults::boolValue(std::string_view key, bool fallback) const {
    const auto stored = value(key);
    if (!stored) return fallback;
    if (stored->is_boolean()) return stored->get<bool>();
    if (stored->is_number_integer()) return stored->get<std::int64_t>() != 0;
    return fallback;
}

std::int64_t UserDefaults::intValue(std::string_view key, std::int64_t fallback) const {
    const auto stored = value(key);
    if (!stored) return fallback;
    // Tested first because is_number_integer() is also true for unsigned numbers:
    // 18446744073709551615 gives the fallback here instead of wrapping to -1.
    if (stored->is_number_unsigned()) {
        const auto number = stored->get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(number)
                   : fallback;
    }
    if (stored->is_number_integer()) return stored->get<std::int64_t>();
    if (stored->is_number_float()) {
        // Whole numbers written as 3.0 still count; fractions and huge values don't.
        const double number = stored->get<double>();
        // The bound lies below 2^63 (about 9.22e18), so the cast can't overflow. 3.0 gives 3,
        // while 3.5 gives the fallback.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e18) {
            return static_cast<std::int64_t>(number);
        }
    }
    return fallback;
}

double UserDefaults::doubleValue(std::string_view key, double fallback) const {
    const auto stored = value(key);
    if (!stored || !stored->is_number()) return fallback;
    return stored->get<double>();
}

std::string UserDefaults::stringValue(std::string_view key, std::string fallback) const {
    const auto stored = value(key);
    if (!stored || !stored->is_string()) return fallback;
    return stored->get<std::string>();
}

std::vector<std::string> UserDefaults::stringList(std::string_view key, std::vector<std::string> fallback) const {
    const auto stored = value(key);
    if (!stored || !stored->is_array()) return fallback;
    std::vector<std::string> result;
    for (const auto& item : *stored) {
        // One item of another type rejects the whole list: ["a", 1] gives the fallback, not ["a"].
        if (!item.is_string()) return fallback;
        result.push_back(item.get<std::string>());
    }
    return result;
}

void UserDefaults::set(std::string_view key, nlohmann::json value) {
    prettyJson(value);  // refuses what the file could not hold, before anything changes
    changed(std::string(key), std::move(value));
}

void UserDefaults::remove(std::string_view key) { changed(std::string(key), std::nullopt); }

void UserDefaults::changed(const std::string& key, std::optional<nlohmann::json> value) {
    nlohmann::json snapshot;
    std::uint64_t generation = 0;
    bool write = false;
    {
        std::lock_guard lock(mutex_);
        const auto found = values_->find(key);
        if (value) {
            // An equal value stops here, with no new generation, no write and no callback.
            if (found != values_->end() && *found == *value) return;
            (*values_)[key] = std::move(*value);
        } else {
            if (found == values_->end()) return;
            values_->erase(found);
        }
        // Numbered under the same lock as the edit, so a higher generation means a later state.
        generation = ++generation_;
        write = file_.has_value() && !readOnly_;
        if (write) snapshot = *values_;
    }
    if (write) persist(generation, snapshot);
    // Neither mutex of this class is held here, so a callback can read settings. It runs even when
    // the save failed or was skipped, because the value in memory has changed.
    observers_.notify(key);
}

void UserDefaults::persist(std::uint64_t generation, const nlohmann::json& snapshot) {
    // Writers may get this lock out of order. If generation 6 is written before 5 arrives, 5
    // returns early and can't put older settings back.
    std::lock_guard lock(writeMutex_);
    // A later change may already have written a newer snapshot.
    if (generation <= writtenGeneration_) return;
    try {
        writeJsonFileAtomically(*file_, snapshot);
        // Set only after a successful write. After a failure, the next change saves the whole
        // object, including the change that was not saved.
        writtenGeneration_ = generation;
    } catch (const std::exception& error) {
        log().error(std::string("Couldn't save settings: ") + error.what());
    }
}

Subscription UserDefaults::subscribe(ChangeCallback callback) { return observers_.add(std::move(callback)); }

std::optional<std::string> UserDefaults::loadProblem() const {
    std::lock_guard lock(mutex_);
    return loadProblem_;
}

}  // namespace velmarin
