/*
 * Checks the table that maps symbol names to bundled drawings against the places that use it. One
 * test looks at the table itself and its SVG files, one scans the QML sources for symbol names,
 * and one asks for the symbols chosen in C++.
 */
#include "rules/SymbolIcons.h"

#include "rules/PipelineRowText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Taken from the test sources' folder, set at build time, so the result does not depend on the
// working directory.
const fs::path appFolder = fs::path(VELMARIN_TEST_SOURCE_DIR) / ".." / "app";

TEST(SymbolIconsTest, TableIsSortedUniqueAndComplete) {
    const auto icons = symbolIcons();
    ASSERT_FALSE(icons.empty());
    for (std::size_t i = 1; i < icons.size(); ++i) {
        // Strictly less, so a duplicate name fails as well as a wrong order.
        EXPECT_LT(icons[i - 1].symbol, icons[i].symbol) << "sorted and unique at " << icons[i].symbol;
    }
    for (const auto& icon : icons) {
        SCOPED_TRACE(std::string(icon.symbol));
        // Compares addresses: the lookup must return the entry of this very table, not a copy.
        EXPECT_EQ(symbolIcon(icon.symbol), &icon);
        EXPECT_TRUE(fs::exists(appFolder / "resources" / "icons" / (std::string(icon.fallback) + ".svg")))
            << "no bundled drawing " << icon.fallback;
    }
    EXPECT_EQ(symbolIcon("no.such.symbol"), nullptr);
    EXPECT_EQ(symbolIcon(""), nullptr);
}

// Every symbol a view names must be in the table, or the view shows a plain circle.
TEST(SymbolIconsTest, EverySymbolTheViewsNameIsInTheTable) {
    // symbol: "name" (SymbolIcon) and "image://symbol/name" (button icons).
    const auto names = [](const std::string& source) {
        std::vector<std::string> found;
        for (const std::string marker : {"symbol: \"", "image://symbol/"}) {
            for (auto at = source.find(marker); at != std::string::npos; at = source.find(marker, at + 1)) {
                const auto start = at + marker.size();
                const auto end = source.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.", start);
                if (end != std::string::npos && source[end] == '"' && end > start) {
                    found.push_back(source.substr(start, end - start));
                }
            }
        }
        return found;
    };
    int seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(appFolder / "qml")) {
        if (entry.path().extension() != ".qml") continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        for (const auto& name : names(source)) {
            ++seen;
            EXPECT_NE(symbolIcon(name), nullptr) << entry.path().filename() << " names the unknown symbol " << name;
        }
    }
    // Without this the test would pass on finding no names at all.
    EXPECT_GT(seen, 0) << "the views name no symbols: the pattern no longer matches them";
}

TEST(SymbolIconsTest, SymbolsTheRowsChooseAreInTheTable) {
    for (const auto kind : PipelineKinds::allCases) {
        EXPECT_NE(symbolIcon(pipelineSymbol(kind)), nullptr) << PipelineKinds::rawValue(kind);
    }
    // Names given as literals, which the loop over the pipeline kinds need not cover.
    for (const char* symbol : {"laptopcomputer", "network"}) EXPECT_NE(symbolIcon(symbol), nullptr) << symbol;
}

}  // namespace
}  // namespace velmarin
