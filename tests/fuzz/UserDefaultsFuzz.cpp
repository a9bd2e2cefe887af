#include "FuzzInput.h"

#include "support/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never throws, whatever the file holds; a damaged file is moved aside.
    const auto file = velmarin::fuzz::file("defaults.json", data, size);
    velmarin::UserDefaults defaults(file);
    defaults.set("fuzz", true);
    std::filesystem::remove_all(velmarin::fuzz::scratch());
    std::filesystem::create_directories(velmarin::fuzz::scratch());
    return 0;
}
