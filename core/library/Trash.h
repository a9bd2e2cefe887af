#pragma once

#include "library/AppPaths.h"

#include <filesystem>

namespace velmarin {

// Where removed podcast folders go when the user asks for the Trash.
class Trash {
public:
    virtual ~Trash() = default;
    // Moves the file or folder at `item` into the trash. Throws
    // std::filesystem::filesystem_error; on failure the item stays where it was.
    virtual void moveToTrash(const std::filesystem::path& item) = 0;
};

// The freedesktop.org Trash: "$XDG_DATA_HOME/Trash" (default
// "~/.local/share/Trash") for items on the same device, otherwise the trash
// at the top of the item's own device (".Trash/$uid" when the administrator
// made one, else ".Trash-$uid"), so nothing is ever copied across devices.
class FreedesktopTrash final : public Trash {
public:
    explicit FreedesktopTrash(Environment environment = processEnvironment());
    void moveToTrash(const std::filesystem::path& item) override;

    // The home trash folder for this environment.
    std::filesystem::path homeTrash() const;

private:
    Environment environment_;
};

}  // namespace velmarin
