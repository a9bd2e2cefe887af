/*
 * Converts certificates to and from DER bytes and drains the thread's OpenSSL error queue into
 * text. Failed conversions give an empty string or null, not an exception.
 */
#include "remote/OpenSslPointers.h"

#include <openssl/err.h>

#include <climits>

namespace velmarin::openssl {

std::string derBytes(const X509* certificate) {
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return {};
    std::string der(static_cast<std::size_t>(length), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    // i2d_X509 moves out past the bytes it wrote, so der.data() itself is not passed.
    if (i2d_X509(certificate, &out) != length) return {};
    return der;
}

Certificate certificateFromDer(std::string_view der) {
    if (der.empty() || der.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    Certificate certificate(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    // d2i_X509 leaves in just behind the certificate; if that is not the end of der, extra bytes
    // follow and the input is refused.
    if (!certificate || in != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
    return certificate;
}

std::string takeErrors() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text;
}

}  // namespace velmarin::openssl
