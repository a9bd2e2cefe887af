/*
 * Keeps the repository catalogue as one switch over row numbers, from which the accessors of Repo
 * derive their names, paths and folders. A Repo holds just its row, and each accessor looks the
 * data up afresh and returns its own string. A new row needs an enumerator, a case in dataOf and
 * an entry in allCases; without the last, fromRawValue cannot find it.
 */
#include "speech/models/Repo.h"

namespace velmarin {
namespace {

struct RowData {
    std::string_view organisation;
    std::string_view name;
    std::optional<std::string_view> subPath;
    std::optional<std::string_view> folderName;
    std::string_view revision;
};

RowData dataOf(int row) {
    switch (row) {
    case 0:
        // Public trained weights, converted on this computer; the folder keeps the engine's name.
        return {"pyannote", "speaker-diarization-community-1", std::nullopt, "speaker-diarization", "main"};
    }
    // Reached only by a row without a case; its raw value would be "/".
    return {"", "", std::nullopt, std::nullopt, "main"};
}

std::string replacingAll(std::string text, std::string_view what) {
    // The search resumes where the text was erased, so it moves on through the string and ends at
    // the first miss.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

}  // namespace

// The constexpr constructor lets this be initialised at compile time, so it is ready before any
// start-up code that uses it.
const Repo Repo::diarizer{Repo::Row::diarizer};

const std::vector<Repo>& Repo::allCases() {
    static const std::vector<Repo> rows{diarizer};
    return rows;
}

std::optional<Repo> Repo::fromRawValue(std::string_view rawValue) {
    for (const Repo& repo : allCases())
        if (repo.rawValue() == rawValue) return repo;
    return std::nullopt;
}

std::string Repo::organisation() const { return std::string(dataOf(static_cast<int>(row_)).organisation); }

std::string Repo::rawValue() const { return organisation() + "/" + name(); }

std::string Repo::name() const { return std::string(dataOf(static_cast<int>(row_)).name); }

std::string Repo::remotePath() const {
    const std::string full = name();
    // Without a "/" find gives npos and substr keeps the whole name; a name "model/variant" would
    // give "model".
    return organisation() + "/" + full.substr(0, full.find('/'));
}

std::optional<std::string> Repo::subPath() const {
    const auto sub = dataOf(static_cast<int>(row_)).subPath;
    return sub ? std::optional<std::string>(*sub) : std::nullopt;
}

std::string Repo::folderName() const {
    const RowData data = dataOf(static_cast<int>(row_));
    // A stated folder is used as it is, without the suffix removal below.
    if (data.folderName) return std::string(*data.folderName);
    return replacingAll(std::string(data.name), "-coreml");
}

std::string Repo::revision() const { return std::string(dataOf(static_cast<int>(row_)).revision); }

}  // namespace velmarin
