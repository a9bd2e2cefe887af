#include "FuzzInput.h"

#include <string>

#include "remote/RemoteServer.h"

// What a worker checks of a request before anything else: the authorization
// header against the secret, and an input or output name given in the path.
// The input is "<header>\n<secret>\n<name>"; missing parts are empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = velmarin::fuzz::text(data, size);
    const auto first = input.find('\n');
    const std::string_view header = input.substr(0, first);
    const std::string_view rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
    const auto second = rest.find('\n');
    const std::string_view secret = rest.substr(0, second);
    const std::string_view name = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

    const bool authorized = velmarin::RemoteServer::authorized(header, secret);
    // Only the exact scheme and the whole secret open the door; never an empty one.
    if (authorized && (secret.empty() || header != "Bearer " + std::string(secret))) __builtin_trap();
    if (velmarin::RemoteServer::authorized(std::nullopt, secret)) __builtin_trap();

    if (velmarin::RemoteServer::isSafeFileName(name)) {
        // A safe name stays inside the job's folder.
        if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos ||
            name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
            __builtin_trap();
    }
    const std::string type = velmarin::RemoteServer::contentType(name);
    if (type != "application/json" && type != "application/octet-stream") __builtin_trap();
    return 0;
}
