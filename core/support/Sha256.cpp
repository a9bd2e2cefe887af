/*
 * Computes SHA-256 through OpenSSL's EVP interface, with Sha256Hasher owning the digest context.
 * The free functions build on it: sha256 feeds one block of memory, sha256File feeds a file in
 * chunks, and the hex variants pass the digest to hexString. A hasher takes its updates in order
 * and then one finish, since the context accepts no more data after that.
 */
#include "support/Sha256.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <openssl/evp.h>

namespace velmarin {
Sha256Hasher::Sha256Hasher() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    // The EVP calls return 1 for success. If this throws, context_ is already constructed and
    // frees the context.
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is unavailable");
    }
}

void Sha256Hasher::update(const void* data, std::size_t count) {
    if (EVP_DigestUpdate(context_.get(), data, count) != 1) throw std::runtime_error("SHA-256 failed");
}

std::array<std::uint8_t, 32> Sha256Hasher::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // The length is checked as well, so a digest that doesn't fill the array isn't passed on.
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

std::string Sha256Hasher::finishHex() {
    const auto digest = finish();
    return hexString(digest.data(), digest.size());
}

std::string hexString(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string result;
    result.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The high half comes first: 0xAF gives "a" and then "f".
        result.push_back(digits[bytes[i] >> 4]);
        result.push_back(digits[bytes[i] & 0x0F]);
    }
    return result;
}

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    Sha256Hasher hasher;
    hasher.update(bytes.data(), bytes.size());
    return hasher.finish();
}

std::string sha256Hex(std::string_view bytes) {
    const auto digest = sha256(bytes);
    return hexString(digest.data(), digest.size());
}

std::array<std::uint8_t, 32> sha256File(const std::filesystem::path& path) {
    // A directory can be opened this way too; it fails at the first read instead.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::filesystem::filesystem_error("Can't open file", path,
                                                std::error_code(errno, std::generic_category()));
    }
    // Closes the descriptor on every way out, including a throw from the hasher. On a read error
    // errno is copied into the exception before this close can change it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Sha256Hasher hasher;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the read before it delivered data, so trying again loses
            // nothing.
            if (errno == EINTR) continue;
            throw std::filesystem::filesystem_error("Can't read file", path,
                                                    std::error_code(errno, std::generic_category()));
        }
        // Only 0 means the end; a short read is hashed for its own length and the loop goes on. An
        // empty file gives the digest of no bytes.
        if (got == 0) break;
        hasher.update(buffer.data(), static_cast<std::size_t>(got));
    }
    return hasher.finish();
}

std::string sha256FileHex(const std::filesystem::path& path) {
    const auto digest = sha256File(path);
    return hexString(digest.data(), digest.size());
}

}  // namespace velmarin
