/*
 * Answers how much room a volume has, what it is called, and whether an error means the disk is
 * full. The DiskSpace functions first climb to the nearest existing ancestor of a path and then
 * ask a VolumeProbe, whose system version reads statvfs, the mount table and the disk labels. A
 * question the system can't answer comes back as an empty optional, which ensureRoom treats as
 * permission to go on.
 */
#include "pipeline/DiskSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "support/DownloadError.h"

namespace fs = std::filesystem;

namespace velmarin {

namespace {

// Mount-table fields escape blanks as octal ("\040"); by-label names as "\x20".
std::string unescape(const std::string& text) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs all four characters to be present, so a trailing "\04" is copied as it
        // stands. "\040" is read in base 8 and "\x20" in base 16; both give 32, a blank.
        const bool escape = text[i] == '\\' && i + 3 < text.size();
        if (escape && text[i + 1] == 'x' && isHex(text[i + 2]) && isHex(text[i + 3])) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else if (escape && isOctal(text[i + 1]) && isOctal(text[i + 2]) && isOctal(text[i + 3])) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct Mount {
    std::string point;
    std::string source;
};

// Matches the path's device number against the third field of each mount line; the first match
// wins. The optional fields vary in number, so words are skipped up to the lone "-", after which
// come type and source. "36 25 8:17 / /media/My\040Disk rw shared:5 - ext4 /dev/sdb1 rw" gives the
// point "/media/My Disk" and the source "/dev/sdb1".
std::optional<Mount> mountOf(const fs::path& existing) {
    struct stat info {};
    if (::stat(existing.c_str(), &info) != 0) return std::nullopt;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    const std::string device = std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        if (!(fields >> id >> parent >> numbers >> root >> point) || numbers != device) continue;
        std::string word;
        while (fields >> word && word != "-") {}
        std::string type, source;
        fields >> type >> source;
        return Mount{unescape(point), unescape(source)};
    }
    return std::nullopt;
}

class SystemVolumeProbe final : public VolumeProbe {
public:
    std::optional<std::int64_t> availableBytes(const fs::path& existing) const override {
        struct statvfs info {};
        if (::statvfs(existing.c_str(), &info) != 0) return std::nullopt;
        const std::uint64_t blockSize = info.f_frsize ? info.f_frsize : info.f_bsize;
        constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        const std::uint64_t blocks = info.f_bavail;
        // Dividing first keeps the product below from overflowing; a larger volume is reported as
        // the largest int64.
        if (blockSize != 0 && blocks > largest / blockSize) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(blocks * blockSize);
    }

    std::optional<std::string> volumeName(const fs::path& existing) const override {
        const auto mount = mountOf(existing);
        if (!mount) return std::nullopt;
        std::error_code error;
        if (mount->source.starts_with("/dev/")) {
            // Both sides are resolved to the real device node, because the entries under by-label
            // are links and the mount's source may be one too.
            const auto device = fs::canonical(mount->source, error);
            if (!error) {
                for (const auto& label : fs::directory_iterator("/dev/disk/by-label", error)) {
                    std::error_code ignored;
                    if (fs::canonical(label.path(), ignored) == device && !ignored)
                        return unescape(label.path().filename().string());
                }
            }
        }
        // Comes after the label search, so a root volume that has a label is still named by it.
        if (mount->point == "/") return std::nullopt;
        return fs::path(mount->point).filename().string();
    }
};

// The path itself when it exists, else its nearest existing ancestor.
fs::path nearestExisting(fs::path path) {
    std::error_code error;
    // Ends at the root, which is its own parent, or when a relative path has no parent left.
    while (!fs::exists(path, error)) {
        auto parent = path.parent_path();
        if (parent.empty() || parent == path) break;
        path = std::move(parent);
    }
    return path;
}

bool isDiskFull(const std::exception& error, int depth) noexcept {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        if (system->code() == std::errc::no_space_on_device) return true;
    }
    // Bounds the walk through nested errors, and with it the recursion.
    if (depth >= 16) return false;
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& nested) {
        return isDiskFull(nested, depth + 1);
    } catch (...) {}
    return false;
}

}  // namespace

const VolumeProbe& systemVolumeProbe() {
    // Built on first use and kept until the program ends, so workers may hold a reference to it.
    static const SystemVolumeProbe probe;
    return probe;
}

namespace DiskSpace {

std::optional<std::int64_t> available(const fs::path& at, const VolumeProbe& probe) {
    return probe.availableBytes(nearestExisting(at));
}

std::optional<std::string> volumeName(const fs::path& at, const VolumeProbe& probe) {
    return probe.volumeName(nearestExisting(at));
}

void ensureRoom(std::optional<std::int64_t> expected, const fs::path& at, const VolumeProbe& probe) {
    const auto free = available(at, probe);
    if (!free) return;
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // An absent, zero or negative size requires the margin alone; 1,000,000,000 expected bytes
    // require 1,524,288,000.
    std::int64_t needed = margin;
    if (expected && *expected > 0) needed = *expected > largest - margin ? largest : *expected + margin;
    // Free space is itself capped at the largest int64, so a capped requirement could compare as
    // equal and pass; this flag refuses it regardless.
    const bool beyondRange = expected && *expected > largest - margin;
    if (beyondRange || *free < needed) throw DownloadError::notEnoughSpace(needed, *free, volumeName(at, probe));
}

bool isDiskFull(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        // Rethrowing is the way to reach the error's type; one not derived from std::exception
        // counts as not disk-full.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return velmarin::isDiskFull(e, 0);
    } catch (...) {
        return false;
    }
}

bool isDiskFull(const std::exception& error) noexcept { return velmarin::isDiskFull(error, 0); }

}  // namespace DiskSpace
}  // namespace velmarin
