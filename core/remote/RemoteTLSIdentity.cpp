/*
 * Makes the key and self-signed certificate this computer serves with, stores them, and rebuilds
 * them from the stored bytes. loadOrCreate() either decodes the keychain item or generates a new
 * identity and writes it before returning it. Both paths end in the private constructor, which
 * parses the bytes into OpenSSL objects and checks that they belong together, so an identity that
 * exists has usable material. Helpers that build throw with the failed step, while the one that
 * parses a key returns null and leaves the error to the constructor.
 */
#include "remote/RemoteTLSIdentity.h"

#include "analysis/APIKeys.h"
#include "remote/OpenSslPointers.h"
#include "remote/RemoteTrustError.h"
#include "support/Base64.h"
#include "support/JsonFields.h"
#include "support/JsonFile.h"
#include "support/KeychainSecrets.h"
#include "support/Sha256.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <array>
#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmarin {

// Kept behind a shared pointer, so copies of an identity use the same OpenSSL objects and the last
// copy frees them.
struct RemoteTLSIdentity::Native {
    openssl::Key key;
    openssl::Certificate certificate;
};

namespace {

constexpr std::size_t scalarBytes = 32;
// The 0x04 marker, X and Y make 1 + 2 * 32 = 65 bytes; with the scalar appended, a stored key has
// 97.
constexpr std::size_t pointBytes = 1 + 2 * scalarBytes;
constexpr const char* curveName = "prime256v1";  // P-256

[[noreturn]] void buildFailed(const char* step) {
    throw std::runtime_error(std::string("The network identity could not be made (") + step +
                             "): " + openssl::takeErrors());
}

// X9.63 bytes of a P-256 key pair.
std::string x963Bytes(EVP_PKEY* key) {
    std::array<unsigned char, pointBytes> point{};
    std::size_t length = 0;
    // The marker is checked too, since a compressed point would start with another byte and have
    // no Y.
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1 ||
        length != pointBytes || point[0] != 0x04) {
        buildFailed("public key");
    }
    BIGNUM* rawScalar = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &rawScalar) != 1) buildFailed("private key");
    // Freed with BN_clear_free, which wipes the private scalar from memory first.
    std::unique_ptr<BIGNUM, openssl::Deleter<BN_clear_free>> scalar(rawScalar);
    std::string bytes(reinterpret_cast<const char*>(point.data()), point.size());
    // Grown while it holds only the public point, so a reallocation leaves no copy of the scalar
    // behind.
    bytes.resize(pointBytes + scalarBytes);
    // Pads with leading zeros to exactly 32 bytes: a scalar of 1 becomes 31 zero bytes and 0x01.
    // Unpadded, small scalars would break the fixed layout keyFromX963() expects.
    if (BN_bn2binpad(scalar.get(), reinterpret_cast<unsigned char*>(bytes.data()) + pointBytes,
                     static_cast<int>(scalarBytes)) != static_cast<int>(scalarBytes)) {
        // buildFailed() throws, so the buffer has to be wiped before it.
        OPENSSL_cleanse(bytes.data(), bytes.size());
        buildFailed("private key");
    }
    return bytes;
}

// A key pair from X9.63 bytes, only when the point lies on the curve and
// belongs to the scalar.
openssl::Key keyFromX963(std::string_view bytes) {
    if (bytes.size() != pointBytes + scalarBytes || bytes[0] != 0x04) return nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::unique_ptr<BIGNUM, openssl::Deleter<BN_clear_free>> scalar(
        BN_bin2bn(data + pointBytes, static_cast<int>(scalarBytes), nullptr));
    openssl::ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!scalar || !builder ||
        OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, curveName, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, data, pointBytes) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1) {
        return nullptr;
    }
    // Until this call the builder only refers to the point and the scalar, so both must stay alive
    // up to here.
    openssl::Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    openssl::KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1) {
        return nullptr;
    }
    // Takes ownership at once, so the returns below cannot leak the key.
    openssl::Key key(raw);
    openssl::KeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // Loading alone does not prove that the two halves match. The first check tests the public
    // point, the second that the scalar produces it.
    if (!check || EVP_PKEY_public_check(check.get()) != 1 || EVP_PKEY_pairwise_check(check.get()) != 1) {
        return nullptr;
    }
    return key;
}

// A key whose public point has a compact form: its Y is the smaller of Y and p - Y.
openssl::Key makeCompactKey() {
    const BIGNUM* prime = BN_get0_nist_prime_256();
    // Each X has two points, with Y and p - Y, and p is odd, so the two differ and about half of
    // all keys qualify. With p = 23, Y = 7 is kept (7 <= 16) and Y = 16 is drawn again (16 > 7). A
    // failing OpenSSL call throws, so it cannot loop here.
    while (true) {
        openssl::Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curveName));
        if (!key) buildFailed("key");
        std::array<unsigned char, pointBytes> point{};
        std::size_t length = 0;
        if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) !=
                1 ||
            length != pointBytes) {
            buildFailed("public key");
        }
        openssl::BigNumber y(BN_bin2bn(point.data() + 1 + scalarBytes, static_cast<int>(scalarBytes), nullptr));
        openssl::BigNumber mirrored(BN_new());
        if (!y || !mirrored || BN_sub(mirrored.get(), prime, y.get()) != 1) buildFailed("public key");
        if (BN_cmp(y.get(), mirrored.get()) <= 0) return key;
    }
}

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate, as it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    openssl::Extension extension(X509V3_EXT_nconf_nid(nullptr, &context, nid, value));
    // X509_add_ext stores a copy, so the local extension is still freed here; -1 appends it.
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) buildFailed("extension");
}

std::string selfSignedCertificate(EVP_PKEY* key, Clock::TimePoint now) {
    openssl::Certificate certificate(X509_new());
    if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1) buildFailed("certificate");

    // Every certificate made here has the same issuer name, so a random serial number tells them
    // apart.
    std::array<unsigned char, 20> serialBytes{};
    if (RAND_bytes(serialBytes.data(), static_cast<int>(serialBytes.size())) != 1) buildFailed("serial number");
    openssl::BigNumber serial(BN_bin2bn(serialBytes.data(), static_cast<int>(serialBytes.size()), nullptr));
    if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get()))) {
        buildFailed("serial number");
    }

    // The same name serves as issuer and subject; both setters copy it.
    openssl::Name name(X509_NAME_new());
    if (!name ||
        X509_NAME_add_entry_by_NID(name.get(), NID_commonName, V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(RemoteTLSIdentity::commonName.data()),
                                   static_cast<int>(RemoteTLSIdentity::commonName.size()), -1, 0) != 1 ||
        X509_set_issuer_name(certificate.get(), name.get()) != 1 ||
        X509_set_subject_name(certificate.get(), name.get()) != 1) {
        buildFailed("name");
    }

    // ASN1_TIME_set picks UTCTime up to 2049 and GeneralizedTime after, as RFC 5280 asks.
    const std::time_t start = std::chrono::system_clock::to_time_t(now);
    // Starting 300 s early lets a computer whose clock runs slightly behind accept a new
    // certificate. For a start of 1,000,000 the validity runs from 999,700 to 316,360,000.
    const auto before = static_cast<std::time_t>(RemoteTLSIdentity::validFromBefore.count());
    const auto span = static_cast<std::time_t>(RemoteTLSIdentity::validity.count());
    if (!ASN1_TIME_set(X509_getm_notBefore(certificate.get()), start - before) ||
        !ASN1_TIME_set(X509_getm_notAfter(certificate.get()), start + span)) {
        buildFailed("validity");
    }
    if (X509_set_pubkey(certificate.get(), key) != 1) buildFailed("public key");

    // The signature covers the extensions, the public key and the dates, so all of them must be in
    // place before X509_sign.
    addExtension(certificate.get(), NID_basic_constraints, "CA:FALSE");
    addExtension(certificate.get(), NID_key_usage, "digitalSignature");
    addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");

    // Returns the signature's length on success, not 1.
    if (X509_sign(certificate.get(), key, EVP_sha256()) <= 0) buildFailed("signature");
    std::string der = openssl::derBytes(certificate.get());
    if (der.empty()) buildFailed("encoding");
    return der;
}

}  // namespace

nlohmann::json RemoteTLSIdentity::Material::toJson() const {
    // Both values are raw bytes, which a JSON string cannot hold unless they are valid UTF-8;
    // hence base64.
    return nlohmann::json{{"key", base64Encoded(key)}, {"certificate", base64Encoded(certificate)}};
}

RemoteTLSIdentity::Material RemoteTLSIdentity::Material::fromJson(const nlohmann::json& object) {
    jsonfields::requireObject(object, "material");
    Material material;
    // The key is read first, so when both fields are bad the error names the key.
    for (const auto& [field, bytes] :
         {std::pair{"key", &material.key}, std::pair{"certificate", &material.certificate}}) {
        auto decoded = base64Decoded(jsonfields::requiredString(object, field));
        if (!decoded) throw RecordDecodingError(field, "is not base64");
        *bytes = std::move(*decoded);
    }
    return material;
}

RemoteTLSIdentity::RemoteTLSIdentity(Material material) : material_(std::move(material)) {
    auto native = std::make_shared<Native>();
    native->key = keyFromX963(material_.key);
    native->certificate = openssl::certificateFromDer(material_.certificate);
    // The last test compares the certificate's public key with the private key, which catches two
    // parts that are each valid but come from different identities.
    if (!native->key || !native->certificate ||
        X509_check_private_key(native->certificate.get(), native->key.get()) != 1) {
        // The text is dropped, but taking it keeps these errors from turning up in a later OpenSSL
        // failure on this thread.
        openssl::takeErrors();
        throw RemoteTrustError(RemoteTrustError::Case::invalidIdentity);
    }
    native_ = std::move(native);
    fingerprint_ = fingerprint(material_.certificate);
}

RemoteTLSIdentity RemoteTLSIdentity::loadOrCreate() {
    return loadOrCreate(KeychainSecrets(APIKeys().service(), KeychainBackend::live()));
}

RemoteTLSIdentity RemoteTLSIdentity::loadOrCreate(const KeychainSecrets& store) {
    const std::string account(keychainAccount);
    const SecretRead read = store.read(account);
    // Must come before the test for a stored text: a keychain that cannot be read would otherwise
    // look empty, and a new identity would break every pinned fingerprint.
    if (const auto status = read.unavailableStatus()) throw KeychainSecretError::unavailable(*status);
    if (const auto stored = read.text()) {
        const auto json = base64Decoded(*stored);
        if (!json) throw RemoteTrustError(RemoteTrustError::Case::invalidIdentity);
        nlohmann::json object;
        try {
            object = nlohmann::json::parse(*json);
        } catch (const nlohmann::json::exception&) {
            // A parse error becomes the same exception type that Material::fromJson throws for
            // wrong fields.
            throw RecordDecodingError("material", "is not JSON");
        }
        return RemoteTLSIdentity(Material::fromJson(object));
    }
    RemoteTLSIdentity made = generate(std::chrono::system_clock::now());
    // The key is encoded twice: its 97 bytes become 132 base64 characters in the JSON, and the
    // whole JSON is encoded again.
    store.write(base64Encoded(compactJson(made.material_.toJson())), account);
    return made;
}

RemoteTLSIdentity RemoteTLSIdentity::generate(Clock::TimePoint now) {
    const openssl::Key key = makeCompactKey();
    Material material;
    material.certificate = selfSignedCertificate(key.get(), now);
    material.key = x963Bytes(key.get());
    // A new identity goes through the same parsing and checks as a stored one, so bytes that could
    // not be loaded later fail now.
    return RemoteTLSIdentity(std::move(material));
}

// Covers the whole certificate, not just its key, so a new certificate for the same key would have
// another fingerprint.
std::string RemoteTLSIdentity::fingerprint(std::string_view certificateDer) { return sha256Hex(certificateDer); }

evp_pkey_st* RemoteTLSIdentity::privateKey() const noexcept { return native_->key.get(); }

x509_st* RemoteTLSIdentity::certificate() const noexcept { return native_->certificate.get(); }

}  // namespace velmarin
