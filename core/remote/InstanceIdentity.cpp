#include "remote/InstanceIdentity.h"

#include "support/JsonFile.h"
#include "support/Text.h"

#include <exception>
#include <system_error>

namespace velmarin::InstanceIdentity {

std::filesystem::path url(const std::filesystem::path& folder) { return folder / fileName; }

Uuid id(const std::filesystem::path& folder) {
    const std::filesystem::path file = url(folder);
    try {
        if (auto stored = Uuid::parse(text::trimmed(readFile(file)))) return *stored;
    } catch (const std::exception&) {
        // Missing or unreadable: a new identity below.
    }
    const Uuid made = Uuid::random();
    try {
        // Creates the folder first; the next start tries again when this fails.
        writeFileAtomically(file, made.text());
    } catch (const std::exception&) {}
    return made;
}

}  // namespace velmarin::InstanceIdentity
