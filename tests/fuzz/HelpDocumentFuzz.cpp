#include "FuzzInput.h"

#include "rules/HelpDocument.h"

// A help text: cut into blocks, with its title and table of contents.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = velmarin::HelpDocument::parse(velmarin::fuzz::text(data, size));
    (void)document.title();
    for (const auto& heading : document.headings()) {
        if (heading.index < 0 || static_cast<std::size_t>(heading.index) >= document.blocks.size()) __builtin_trap();
    }
    for (const auto& block : document.blocks) (void)block.plainText();
    return 0;
}
