/*
 * Stores each address as one file, with no index in memory: the folder is the state. write() joins
 * a JSON header line and the body, swaps the file in and then runs trim(); read() splits them
 * again and checks one against the other. The file's modification time is the last-used mark,
 * renewed by touch() and sorted on by trim(). The mutex covers trimming only, so reads and writes
 * may run during a trim.
 */
#include "platform/ImageDiskCache.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/JsonFile.h"
#include "support/Sha256.h"

namespace velmarin::app {

namespace fs = std::filesystem;

namespace {

// The line before the body: the address, the validators, size and digest.
constexpr std::size_t maxHeaderBytes = 64 * 1024;

// trim() counts and evicts only names of this form, so unrelated files in the folder are left
// alone.
bool isCopyName(const std::string& name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What goes back to the server as a header value: printable ASCII, not too long.
std::optional<std::string> sendable(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->size() > ImageDiskCache::maxValidatorBytes) return std::nullopt;
    // Line breaks and other control characters fall below 0x20, so a stored value can't split a
    // request header. Bytes from 0x80 up fail too, whether char is signed or not.
    if (!std::all_of(value->begin(), value->end(), [](char c) { return c >= 0x20 && c < 0x7f; })) return std::nullopt;
    return value;
}

// Checked on reading as well as on writing, since the file may have changed on disk; a bad
// validator is dropped without rejecting the copy.
std::optional<std::string> text(const nlohmann::json& header, const char* name) {
    const auto found = header.find(name);
    if (found == header.end() || !found->is_string()) return std::nullopt;
    return sendable(found->get<std::string>());
}

}  // namespace

ImageDiskCache::ImageDiskCache(fs::path folder, std::int64_t limitBytes, std::int64_t maxBodyBytes)
    : folder_(std::move(folder)), limitBytes_(limitBytes), maxBodyBytes_(maxBodyBytes) {}

std::string ImageDiskCache::fileName(const std::string& address) { return sha256Hex(address); }

std::optional<ImageDiskCache::Copy> ImageDiskCache::read(const std::string& address) const {
    const auto file = folder_ / fileName(address);
    std::optional<std::string> contents;
    try {
        std::error_code error;
        if (fs::is_symlink(file, error)) return std::nullopt;
        // With a 30 MiB body limit the cap is 31,457,280 + 65,536 = 31,522,816 bytes.
        contents = readRegularFile(file, static_cast<std::uintmax_t>(maxBodyBytes_) + maxHeaderBytes);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    if (!contents) return std::nullopt;
    const auto lineEnd = contents->find('\n');
    if (lineEnd == std::string::npos || lineEnd > maxHeaderBytes) return std::nullopt;
    nlohmann::json header;
    try {
        header = parseJson(std::string_view(*contents).substr(0, lineEnd));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (!header.is_object()) return std::nullopt;
    Copy copy;
    copy.body = contents->substr(lineEnd + 1);
    // Types are tested before get(), which would throw here outside the try. The size is compared
    // before the digest, so a truncated body is rejected without hashing it.
    const auto bytes = header.find("bytes");
    const auto digest = header.find("sha256");
    const auto kept = header.find("address");
    // A copy cut short, written over or kept for another address is none.
    if (bytes == header.end() || !bytes->is_number_unsigned() || bytes->get<std::uint64_t>() != copy.body.size() ||
        digest == header.end() || !digest->is_string() || kept == header.end() || !kept->is_string() ||
        kept->get<std::string>() != address || digest->get<std::string>() != sha256Hex(copy.body)) {
        return std::nullopt;
    }
    copy.etag = text(header, "etag");
    copy.lastModified = text(header, "lastModified");
    touch(address);
    return copy;
}

bool ImageDiskCache::write(const std::string& address, const Copy& copy) {
    if (static_cast<std::int64_t>(copy.body.size()) > maxBodyBytes_) return false;
    nlohmann::json header = {{"address", address}, {"bytes", copy.body.size()}, {"sha256", sha256Hex(copy.body)}};
    if (const auto etag = sendable(copy.etag)) header["etag"] = *etag;
    if (const auto lastModified = sendable(copy.lastModified)) header["lastModified"] = *lastModified;
    const auto file = folder_ / fileName(address);
    try {
        auto contents = compactJson(header);
        // Same bound as in read(): a header of 65,536 bytes passes both, while a longer one would
        // be written but never read back.
        if (contents.size() > maxHeaderBytes) return false;
        contents += '\n';
        contents += copy.body;
        writeFileAtomically(file, contents);
    } catch (const std::exception&) {
        return false;
    }
    trim(file);
    return true;
}

void ImageDiskCache::touch(const std::string& address) const {
    std::error_code ignored;
    fs::last_write_time(folder_ / fileName(address), fs::file_time_type::clock::now(), ignored);
}

void ImageDiskCache::forget(const std::string& address) {
    std::error_code ignored;
    fs::remove(folder_ / fileName(address), ignored);
}

void ImageDiskCache::trim(const fs::path& keep) {
    // Two trims at once would count the same files, and a file removed by the other wouldn't lower
    // this one's total, so too much would go.
    std::scoped_lock lock(trimming_);
    struct Kept {
        fs::path file;
        std::int64_t bytes;
        fs::file_time_type used;
    };
    std::vector<Kept> copies;
    std::int64_t total = 0;
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const auto name = it->path().filename().string();
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
        const auto used = it->last_write_time(ignored);
        if (ignored) continue;
        // A write that a crash cut short leaves its temporary behind.
        if (isTemporaryFileName(name)) {
            // A younger one may belong to a write still running on another thread.
            if (now - used > std::chrono::hours(1)) fs::remove(it->path(), ignored);
            continue;
        }
        if (!isCopyName(name)) continue;
        const auto bytes = static_cast<std::int64_t>(it->file_size(ignored));
        if (ignored) continue;
        copies.push_back({it->path(), bytes, used});
        total += bytes;
    }
    if (total <= limitBytes_) return;
    std::sort(copies.begin(), copies.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
    for (const auto& copy : copies) {
        // With a limit of 100 and copies of 40, 50 and 30, oldest first, the total of 120 drops to
        // 80 after the first removal and the loop stops.
        if (total <= limitBytes_) break;
        // The copy just written stays even if it alone exceeds the limit.
        if (copy.file == keep) continue;
        std::error_code ignored;
        if (fs::remove(copy.file, ignored)) total -= copy.bytes;
    }
}

}  // namespace velmarin::app
