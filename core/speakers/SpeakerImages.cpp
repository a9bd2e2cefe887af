/*
 * Keeps speaker pictures with no index beside the files: a lookup lists the folder again and takes
 * the owner from the first 36 characters of a file name. pictureFiles() feeds both views,
 * filesOf() with every file of one speaker and all() with the newest file per speaker. set()
 * writes before it deletes, and merge() renames before it calls remove(), so the old picture is
 * still there when the earlier step throws.
 */
#include "speakers/SpeakerImages.h"

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "speakers/Picture.h"
#include "support/Text.h"

namespace velmarin::SpeakerImages {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t uuidLength = 36;
constexpr double storedQuality = 0.85;

// The speaker a picture file belongs to; none for a file that is not a picture.
std::optional<Uuid> ownerOf(const fs::path& file) {
    // Lowercased first, so "X.JPG" counts as a picture too; ".jpeg" does not.
    const auto extension = text::lowercased(file.extension().string());
    if (extension != ".jpg" && extension != ".png") return std::nullopt;
    const auto name = file.filename().string();
    if (name.size() < uuidLength) return std::nullopt;
    // Only the prefix is parsed, so whatever stands between the UUID and the extension does not
    // matter.
    return Uuid::parse(std::string_view(name).substr(0, uuidLength));
}

struct PictureFile {
    Uuid speaker;
    fs::path path;
};

// The picture files in listing order; nothing when the folder can't be listed.
std::vector<PictureFile> pictureFiles(const PodcastFolder& folder) {
    std::vector<PictureFile> files;
    std::error_code error;
    fs::directory_iterator listing(folder.speakerImagesDirectory(), error);
    if (error) return files;
    // A range-for would advance with the throwing ++; increment(error) reports instead, and the
    // files found before a failure are still returned.
    for (const auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error) break;
        const auto& path = listing->path();
        // An entry whose type cannot be read gives false here and is skipped like a directory.
        if (!listing->is_regular_file(error)) continue;
        if (const auto speaker = ownerOf(path)) files.push_back({*speaker, path});
    }
    return files;
}

fs::file_time_type modified(const fs::path& file) {
    std::error_code error;
    const auto time = fs::last_write_time(file, error);
    // An unreadable time counts as the oldest, so the file loses to a sibling with a later one but
    // still serves when it is the speaker's only picture.
    return error ? fs::file_time_type::min() : time;
}

std::vector<fs::path> filesOf(const Uuid& speaker, const PodcastFolder& folder) {
    std::vector<fs::path> files;
    for (const auto& file : pictureFiles(folder))
        if (file.speaker == speaker) files.push_back(file.path);
    return files;
}

}  // namespace

std::map<Uuid, fs::path> all(const PodcastFolder& folder) {
    std::map<Uuid, std::pair<fs::path, fs::file_time_type>> newest;
    for (const auto& file : pictureFiles(folder)) {
        const auto time = modified(file.path);
        const auto [found, inserted] = newest.try_emplace(file.speaker, file.path, time);
        // With times 10, 12 and 12 in listing order the third file is kept, as >= lets an equal
        // time replace.
        if (!inserted && time >= found->second.second) found->second = {file.path, time};
    }
    std::map<Uuid, fs::path> pictures;
    for (const auto& [speaker, picture] : newest) pictures.emplace(speaker, picture.first);
    return pictures;
}

std::optional<fs::path> url(const Uuid& speaker, const PodcastFolder& folder) {
    // Goes through all() so that the choice among several files is the same in both; for many
    // speakers one call of all() saves repeated listings.
    const auto pictures = all(folder);
    const auto found = pictures.find(speaker);
    if (found == pictures.end()) return std::nullopt;
    return found->second;
}

fs::path set(const fs::path& source, const Uuid& speaker, const PodcastFolder& folder) {
    // Decoded before anything is deleted, so `source` may even be one of the speaker's own stored
    // files.
    const auto image = Picture::decodeFile(source, maxPixelSize);
    if (!image) throw SpeakerImageError::unreadable(source.filename().string());
    fs::create_directories(folder.speakerImagesDirectory());
    // Taken before the write, so that the new file is not among those to delete unless its name
    // repeats.
    const auto earlier = filesOf(speaker, folder);

    const auto type = image->hasAlpha ? Picture::Type::png : Picture::Type::jpeg;
    const std::string tag = text::lowercased(Uuid::random().text().substr(0, 8));
    const auto target = folder.speakerImagesDirectory() /
                        (speaker.text() + "-" + tag + (type == Picture::Type::png ? ".png" : ".jpg"));
    Picture::write(*image, target, type, storedQuality);

    for (const auto& file : earlier) {
        if (file == target) continue;  // a repeated tag: that file is the new picture now
        std::error_code ignored;
        fs::remove(file, ignored);
    }
    return target;
}

void remove(const Uuid& speaker, const PodcastFolder& folder) {
    // filesOf() finishes the listing first, so the folder is not changed while it is being
    // iterated.
    for (const auto& file : filesOf(speaker, folder)) fs::remove(file);
}

void merge(const Uuid& source, const Uuid& target, const PodcastFolder& folder) {
    // Without this the call would reach remove() and delete the speaker's own pictures.
    if (source == target) return;
    const auto pictures = all(folder);
    const auto picture = pictures.find(source);
    if (picture == pictures.end()) return;
    if (!pictures.contains(target)) {
        const auto name = picture->second.filename().string();
        // Keeps all that follows the UUID: "<source>-ab12cd34.png" becomes
        // "<target>-ab12cd34.png". The name has at least 36 characters, or ownerOf() would not
        // have listed it.
        fs::rename(picture->second, picture->second.parent_path() / (target.text() + name.substr(uuidLength)));
    }
    // After a rename this clears the source's older files; otherwise it clears all of them.
    remove(source, folder);
}

}  // namespace velmarin::SpeakerImages
