/*
 * Starts an outside program as a child process and turns its end into a plain return or an
 * exception. The two media helpers only build an argument list and hand it to runTool, so once
 * they return a path the tool has exited with status 0.
 */
#include "kit/ExternalTool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace velmarin::testkit {

void runTool(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw std::invalid_argument("runTool needs a program");
    std::string command;
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // These pointers lead into `arguments`, which must stay unchanged until the spawn;
        // `command` is only a readable copy for the error messages.
        argv.push_back(const_cast<char*>(argument.c_str()));
        command += (command.empty() ? "" : " ") + argument;
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int status = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) throw std::runtime_error("couldn't start: " + command);
    int exit = 0;
    // A signal handled by this process can interrupt the wait with EINTR while the child still
    // runs, so only other errors end it.
    while (waitpid(child, &exit, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("lost: " + command);
    }
    // A child killed by a signal has no exit status and counts as failed too.
    if (!WIFEXITED(exit) || WEXITSTATUS(exit) != 0) throw std::runtime_error("failed: " + command);
}

std::filesystem::path makeSpeechWav(const std::filesystem::path& file, const std::string& text) {
    runTool({"espeak-ng", "-w", file.string(), text});
    return file;
}

std::filesystem::path convertWithFfmpeg(const std::filesystem::path& source, const std::filesystem::path& target,
                                        const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.string()};
    // Options stand between the input and the target, where ffmpeg applies them to the output.
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(target.string());
    runTool(arguments);
    return target;
}

}  // namespace velmarin::testkit
