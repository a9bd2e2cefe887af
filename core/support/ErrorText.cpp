#include "support/ErrorText.h"

#include <filesystem>

#include "support/FileWriteError.h"
#include "support/JsonFile.h"

namespace velmarin {

namespace {

// The file a hidden temporary (".<name>.tmp-<UUID>") was being written for.
std::filesystem::path savedFile(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (!isTemporaryFileName(name)) return path;
    constexpr std::size_t tail = std::string_view(".tmp-").size() + 36;
    return path.parent_path() / name.substr(1, name.size() - 1 - tail);
}

}  // namespace

std::string errorText(const std::exception_ptr& error, std::string_view fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const FileWriteError& e) {
        return e.what();
    } catch (const std::filesystem::filesystem_error& e) {
        // Only writes meet a full or read-only disk: say so in words, whoever wrote.
        if (FileWriteError::isWriteOnly(e.code()) && !e.path1().empty())
            return FileWriteError(savedFile(e.path1()), e.code()).what();
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(fallback);
    }
}

}  // namespace velmarin
