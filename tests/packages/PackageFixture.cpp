/*
 * Makes the packages, text files and zip archives that package tests start from, and reads back
 * folder trees, permission bits and zip entry names for their checks. writePackage goes through
 * the application's own save and write methods, so its list and its files agree until a test
 * changes one of them. The zip helpers call libzip directly, which leaves entry names, contents
 * and kinds up to the test. They and permissions throw std::runtime_error when a call fails, which
 * ends a test that doesn't catch it.
 */
#include "PackageFixture.h"

#include <sys/stat.h>
#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <zip.h>

#include "analysis/Analysis.h"
#include "packages/PackageUtterances.h"
#include "speakers/DiarizationFiles.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::testing {

namespace fs = std::filesystem;

AnalyzerPackage writePackage(const fs::path& root, const std::vector<FixtureEpisode>& episodes) {
    // Creates the root too, and gives the package its analysis folder even when no episode has an
    // analysis.
    fs::create_directories(root / "analysis");
    AnalyzerPackage package(root);
    const auto created = *parseIsoDate("2026-03-01T10:00:00Z");

    std::vector<PackageEpisode> list;
    for (const auto& item : episodes) {
        PackageEpisode entry;
        // The stem names the files and the key goes inside them. The entry gets no guid, so a test
        // that wants one adds it to the list afterwards.
        entry.stem = EpisodeKey::fileStem(item.key);
        entry.title = "Episode " + item.key;
        // Each flag copied here has a block below that writes the matching file.
        entry.hasTranscript = item.transcript;
        entry.hasAnalysis = item.analysis;
        entry.hasDiarization = item.diarization;
        entry.hasUtterances = item.utterances;
        if (item.transcript) {
            Transcript transcript;
            transcript.episodeKey = item.key;
            transcript.episodeTitle = entry.title;
            transcript.createdAt = created;
            transcript.duration = 60;
            transcript.segments = {{0, 5, "Hello there."}};
            TranscriptFiles::save(transcript, package.transcriptPath(entry.stem));
        }
        if (item.analysis) {
            Analysis analysis;
            analysis.episodeKey = item.key;
            analysis.episodeTitle = entry.title;
            analysis.createdAt = created;
            analysis.model = "model";
            analysis.values = {{"hosts", {"Ada"}}};
            AnalysisFiles::save(analysis, package.analysisPath(entry.stem));
        }
        if (item.diarization) {
            Diarization diarization;
            diarization.episodeKey = item.key;
            diarization.createdAt = created;
            diarization.segments = {{"S1", 0, 5}};
            // The voice has no speaker and isn't confirmed. Tests about names replace the
            // clusters.
            diarization.clusters = {{"S1", {1.0f, 0.0f}, 5, std::nullopt, std::nullopt, false, {}}};
            DiarizationFiles::save(diarization, package.diarizationPath(entry.stem));
        }
        if (item.utterances) {
            fs::create_directories(package.utterancesDirectory());
            PackageUtterances file;
            file.episodeKey = item.key;
            file.utterances = {{0, 5, "S1", std::nullopt, std::nullopt, false, "Hello there."}};
            file.save(package.utterancesPath(entry.stem));
        }
        list.push_back(entry);
    }
    (void)AnalyzerConfig::standard("Fixture").save(package.analyzerPath());
    package.write(list);

    // Stays at version 1 and fills in just the episode count, even when utterance files were
    // written.
    PackageManifest manifest;
    manifest.version = 1;
    manifest.appVersion = "1.13.2";
    manifest.exportedAt = created;
    manifest.podcastTitle = "Fixture";
    manifest.episodeCount = static_cast<std::int64_t>(list.size());
    package.write(manifest);
    return package;
}

void writeText(const fs::path& file, const std::string& text) {
    // Missing parent folders are made on the way; an existing file is replaced.
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be read at once.
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> treeOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Works on the path text alone, so a link is listed under its own name and not its
        // target's.
        names.push_back(entry.path().lexically_relative(folder).generic_string());
    }
    // Directory iteration has no set order, so tests could not compare the list without this.
    std::sort(names.begin(), names.end());
    return names;
}

unsigned permissions(const fs::path& path) {
    struct stat status {};
    // lstat describes a link itself, where stat would describe its target.
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("no such path: " + path.string());
    // Keeps the nine permission bits plus setuid, setgid and sticky, and drops the file type.
    return status.st_mode & 07777;
}

void writeZip(const fs::path& archivePath, const std::vector<ZipEntry>& entries) {
    int code = 0;
    // Truncating starts from an empty archive even if the file exists.
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) throw std::runtime_error("can't create the test archive");
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        std::uint32_t mode = S_IFREG | 0644;
        if (entry.kind == ZipEntry::Kind::folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
            mode = S_IFDIR | 0755;
        } else {
            // libzip neither copies nor frees this buffer (last argument 0) and reads it in
            // zip_close, so `entries` has to live until then.
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
            // A link is stored like a file whose content is its target path; the mode alone marks
            // it as a link.
            if (entry.kind == ZipEntry::Kind::link) mode = S_IFLNK | 0777;
        }
        // Unix modes sit in the upper 16 bits of the external attributes, hence the shift. The
        // index is tested first, so a negative one is not cast.
        if (index < 0 || zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                          mode << 16) != 0) {
            zip_discard(archive);
            throw std::runtime_error("can't add " + entry.name);
        }
    }
    // The archive is written to disk here. If that fails the handle is still open and has to be
    // discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("can't write the test archive");
    }
}

std::vector<std::string> zipNames(const fs::path& archivePath) {
    int code = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) throw std::runtime_error("can't read the archive");
    std::vector<std::string> names;
    const auto count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    // Frees the handle without writing, which suits an archive that was just read.
    zip_discard(archive);
    return names;
}

}  // namespace velmarin::testing
