#include "FuzzInput.h"

#include "packages/PackageArchive.h"
#include "packages/PackageError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only the package error may come out, and nothing may land outside the folder.
    const auto archive = velmarin::fuzz::file("package.zip", data, size);
    const auto into = velmarin::fuzz::scratch() / "expanded";
    std::filesystem::create_directories(into);
    try {
        velmarin::PackageArchive::extract(archive, into, {64, 1 << 20, 4 << 20});
    } catch (const velmarin::PackageError&) {}
    std::filesystem::remove_all(into);
    return 0;
}
