/*
 * Checks the wording shown to a person when saving a file fails, from the error code up to a real
 * failing disk. FileWriteError::describe turns a path and code into text, errorText applies it to
 * stored exceptions, and writeJsonFileAtomically must end in the same sentences. The last test
 * forks a child that mounts a tiny file system, makes it full and then read-only, and sends the
 * texts back through a pipe.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "support/ErrorText.h"
#include "support/FileWriteError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// The errno values go into the generic category, so rows and results compare equal by both value
// and category.
std::error_code code(int value) { return {value, std::generic_category()}; }

TEST(FileWriteError, WriteFailuresAPersonCanMendAreToldInWords) {
    const fs::path target = "/home/a/.local/share/Velmarin/ai-solutions.json";
    const struct {
        const char* name;
        int error;
        // An empty optional means that describe has no wording for this code.
        std::optional<std::string> text;
    } rows[] = {
        {"disk full", ENOSPC,
         "There isn't enough space on the disk to save \u201Cai-solutions.json\u201D: free some space and try again."},
        {"quota reached", EDQUOT,
         "There isn't enough space on the disk to save \u201Cai-solutions.json\u201D: free some space and try again."},
        {"read-only disk", EROFS,
         "The disk that holds \u201Cai-solutions.json\u201D can only be read, so it couldn't be saved: make the disk "
         "writable and try again."},
        {"no permission", EACCES,
         "Velmarin may not write \u201Cai-solutions.json\u201D in the folder "
         "\u201C/home/a/.local/share/Velmarin\u201D: check the folder's permissions and try again."},
        {"not permitted", EPERM,
         "Velmarin may not write \u201Cai-solutions.json\u201D in the folder "
         "\u201C/home/a/.local/share/Velmarin\u201D: check the folder's permissions and try again."},
        {"device failure", EIO, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileWriteError::describe(target, code(row.error)), row.text);
        const FileWriteError error(target, code(row.error));
        // Without a wording there is no text to compare, but the code and path must be kept all
        // the same.
        if (row.text) {
            EXPECT_EQ(error.what(), *row.text);
        }
        EXPECT_EQ(error.code(), code(row.error));
        EXPECT_EQ(error.path1(), target);
    }
}

// Whoever wrote through a hidden temporary, the person reads the name of the
// file being saved; a full disk met elsewhere is told in words too.
TEST(FileWriteError, ErrorTextNamesTheSavedFileNeverItsTemporary) {
    const fs::path folder = "/data";
    const auto temporary = folder / temporaryFileName("ai-solutions.json");
    // Taking the error by value with its exact type matters: make_exception_ptr copies the static
    // type, so a base class parameter would slice it.
    const auto shown = [](auto error) { return errorText(std::make_exception_ptr(error), "fallback"); };
    EXPECT_EQ(shown(fs::filesystem_error("Can't write file", temporary, code(ENOSPC))),
              "There isn't enough space on the disk to save \u201Cai-solutions.json\u201D: free some space and try "
              "again.");
    EXPECT_EQ(shown(fs::filesystem_error("Can't write file", folder / "audio.mp3", code(EROFS))),
              FileWriteError::describe(folder / "audio.mp3", code(EROFS)).value());
    // A refused read is no write: its own text stays.
    const fs::filesystem_error refusedRead("Can't open file", folder / "library.json", code(EACCES));
    // EACCES has a wording in describe, yet this exception must keep its own message.
    EXPECT_EQ(shown(refusedRead), refusedRead.what());
}

// The atomic write itself on a disk that is full, then read-only: a small
// file system of its own, mounted where only this test's child process sees it.
TEST(FileWriteError, TheAtomicWriteOnAFullOrReadOnlyDiskSaysSoInWords) {
    TemporaryFolder temp("velmarin-test-");
    const fs::path disk = temp.path() / "disk";
    fs::create_directories(disk);
    int pipeFds[2];
    // The pipe has to exist before the fork so that both processes hold its ends.
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on its paths, so it never returns into the test runner or
    // flushes buffers copied from the parent.
    if (child == 0) {
        ::close(pipeFds[0]);
        // One line per result lets the parent compare the whole run as a single string.
        const auto say = [&](const std::string& line) {
            const std::string framed = line + "\n";
            (void)!::write(pipeFds[1], framed.data(), framed.size());
        };
        // A plain mount namespace needs privileges; the fallback adds a user namespace, in which
        // the child gains the right to mount.
        const bool isolated = ::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
        // Mounts are made private first, since otherwise the tmpfs could spread to the parent's
        // namespace. Its 64k size makes it quick to fill.
        if (!isolated || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            say("skip");
            ::_exit(0);
        }
        // About 4000 bytes fit easily on the empty disk but not beside the filler.
        const nlohmann::json value = {{"solutions", std::string(4000, 'x')}};
        const auto file = disk / "ai-solutions.json";
        const auto attempt = [&] {
            try {
                writeJsonFileAtomically(file, value);
                say("written");
            } catch (...) {
                say(errorText(std::current_exception(), "none"));
            }
        };
        {
            // The loop ends when a write fails for lack of space. The inner scope then closes the
            // stream, because a file system can't be remounted read-only while a file on it is
            // open for writing.
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size())) {}
        }
        attempt();
        // The filler goes before the remount, as nothing can be deleted afterwards; with space
        // free again, only the read-only state can make the second attempt fail.
        fs::remove(disk / "filler");
        ::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        attempt();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[512];
    // Reading ends when no write end is left open, so the parent must have closed its own copy.
    // Draining the pipe before waitpid also keeps the child from blocking on a full one.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (output == "skip\n") GTEST_SKIP() << "no mount namespace here";
    // Both lines are required in order, so a child that ended early fails here too.
    EXPECT_EQ(output,
              "There isn't enough space on the disk to save \u201Cai-solutions.json\u201D: free some space and try "
              "again.\n"
              "The disk that holds \u201Cai-solutions.json\u201D can only be read, so it couldn't be saved: make the "
              "disk writable and try again.\n");
}

}  // namespace
}  // namespace velmarin
