// Feeds every file of the given folders (or the given files) to one fuzz target's entry
// point, so the stored corpus runs as an ordinary test in the sanitizer build. A crash,
// leak or sanitizer report fails the run.
// Usage: fuzz_replay <target> <folder or file>...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTargets.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using velmarin::fuzz::fuzzTargets;
    const auto targets = fuzzTargets();
    const auto target = argc > 1 ? std::find_if(targets.begin(), targets.end(),
                                                [&](const auto& t) { return t.name == std::string_view(argv[1]); })
                                 : targets.end();
    if (target == targets.end()) {
        std::fprintf(stderr, "usage: %s <target> <folder or file>...\ntargets:", argv[0]);
        for (const auto& t : targets) std::fprintf(stderr, " %.*s", static_cast<int>(t.name.size()), t.name.data());
        std::fprintf(stderr, "\n");
        return 1;
    }
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const fs::path given = argv[i];
        if (fs::is_directory(given)) {
            for (const auto& entry : fs::recursive_directory_iterator(given))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.push_back(given);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const auto& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        target->testOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
