#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace velmarin::testing {

// Whether a socket of this process listens on the TCP port. Connecting to the
// port would not do: tests in other processes may be given the same port once
// it is free.
inline bool listensHere(std::uint16_t port) {
    std::set<std::string> inodes;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            char target[128];
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            const std::string text(target, static_cast<std::size_t>(length));
            if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
        }
        ::closedir(folder);
    }
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream input(table);
        std::string line;
        std::getline(input, line);  // the heading
        while (std::getline(input, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port && inodes.contains(inode)) return true;
        }
    }
    return false;
}

}  // namespace velmarin::testing
