/*
 * Exercises creating, storing, reloading and rejecting a TLS identity, using an in-memory keychain
 * and OpenSSL as an independent reader of the resulting certificate. The storage tests hand a
 * KeychainSecrets built over a fake backend to loadOrCreate, then look at the raw item behind it,
 * so the stored format is checked as well as the returned object. The certificate tests call
 * generate with a chosen time and parse the DER bytes it yields. Damaged items are built by taking
 * generated material apart and altering one piece before encoding it again.
 */
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "remote/RemoteTLSIdentity.h"
#include "remote/RemoteTrustError.h"
#include "support/Base64.h"
#include "support/InMemoryKeychain.h"
#include "support/IsoDate.h"
#include "support/KeychainSecrets.h"
#include "support/RecordDecodingError.h"
#include "support/Sha256.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

const std::string kService = "com.tovik.Velmarin.api-keys";
// Tests read and plant items directly under this account, so it must equal the name loadOrCreate
// uses itself; the service, by contrast, is handed in through KeychainSecrets.
const std::string kAccount = "network-tls-identity-v2";

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

// Returns an empty pointer when the bytes are not a certificate, so callers assert on the result
// before reading from it. The caller owns the certificate.
Certificate parse(const std::string& der) {
    // d2i_X509 moves the pointer it is given past what it read, hence a local variable instead of
    // the string's own data pointer.
    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    return Certificate(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
}

// Seconds since 1970 of an ASN.1 time.
std::int64_t epochSeconds(const ASN1_TIME* time) {
    struct tm parts {};
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which a function
    // returning a number cannot do.
    EXPECT_EQ(ASN1_TIME_to_tm(time, &parts), 1);
    // timegm reads the parts as UTC, so the result does not depend on the time zone of the machine
    // running the tests.
    return static_cast<std::int64_t>(timegm(&parts));
}

// The marker for a missing item is not valid base64, so it cannot be mistaken for a stored
// identity.
std::string storedText(const InMemoryKeychain& keychain) {
    const auto item = keychain.item(kService, kAccount);
    return item ? item->data : std::string("<none>");
}

TEST(RemoteTLSIdentity, AFirstCallStoresTheIdentityAndLaterCallsLoadIt) {
    InMemoryKeychain keychain;
    const KeychainSecrets store(kService, keychain.backend());

    const RemoteTLSIdentity made = RemoteTLSIdentity::loadOrCreate(store);
    const auto item = keychain.item(kService, kAccount);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->accessible, KeychainAccessibility::afterFirstUnlock);

    // base64 of JSON whose fields are base64 of the key and the certificate.
    const auto json = base64Decoded(item->data);
    // Fatal, because the next step dereferences the decoded value.
    ASSERT_TRUE(json.has_value()) << item->data;
    const auto object = nlohmann::json::parse(*json);
    EXPECT_EQ(RemoteTLSIdentity::Material::fromJson(object), made.material());
    // The fingerprint is SHA-256 over the certificate's DER bytes, not over its base64 text: 32
    // bytes, hence 64 lowercase hex digits.
    EXPECT_EQ(made.fingerprint(), sha256Hex(*base64Decoded(object.at("certificate").get<std::string>())));
    EXPECT_EQ(made.fingerprint().size(), 64u);
    EXPECT_EQ(made.fingerprint().find_first_not_of("0123456789abcdef"), std::string::npos);

    const RemoteTLSIdentity loaded = RemoteTLSIdentity::loadOrCreate(store);
    EXPECT_EQ(loaded.fingerprint(), made.fingerprint());
    EXPECT_EQ(loaded.material(), made.material());
    // The second call must not have added another item beside the first.
    EXPECT_EQ(keychain.count(), 1u);
}

TEST(RemoteTLSIdentity, ABlankItemCountsAsMissing) {
    InMemoryKeychain keychain;
    const KeychainSecrets store(kService, keychain.backend());
    // Written through the backend, so the blank text reaches the keychain without passing through
    // KeychainSecrets.
    keychain.backend().add(KeychainItem{kService, kAccount, " \n\t ", KeychainAccessibility::afterFirstUnlock});

    const RemoteTLSIdentity made = RemoteTLSIdentity::loadOrCreate(store);
    // An equal fingerprint here means the replacement was stored: had the first call only
    // generated it, this one would generate a different identity.
    EXPECT_EQ(RemoteTLSIdentity::loadOrCreate(store).fingerprint(), made.fingerprint());
    EXPECT_NE(storedText(keychain), " \n\t ");
}

// An unusable item must raise an error instead of being replaced with a fresh identity. Faults in
// the outer base64, or in the key and certificate once decoded, give RemoteTrustError; faults in
// the JSON or in the encoding of its fields give RecordDecodingError.
TEST(RemoteTLSIdentity, ADamagedItemFailsAndIsLeftAlone) {
    const std::string good = base64Encoded(
        nlohmann::json(RemoteTLSIdentity::generate(std::chrono::system_clock::now()).material().toJson()).dump());
    // Wraps raw key bytes in an otherwise well-formed item: base64 for the field, then JSON, then
    // base64 again around the whole.
    auto withKey = [](std::string key) {
        const auto valid = RemoteTLSIdentity::generate(std::chrono::system_clock::now()).material();
        return base64Encoded(
            nlohmann::json{{"key", base64Encoded(key)}, {"certificate", base64Encoded(valid.certificate)}}.dump());
    };
    const auto other = RemoteTLSIdentity::generate(std::chrono::system_clock::now()).material();
    const auto first = RemoteTLSIdentity::generate(std::chrono::system_clock::now()).material();
    // Both halves are valid by themselves; only their pairing is wrong, so this is caught only by
    // comparing the key with the certificate.
    const std::string mismatched = base64Encoded(
        nlohmann::json{{"key", base64Encoded(first.key)}, {"certificate", base64Encoded(other.certificate)}}.dump());
    // The 97 key bytes are the 0x04 marker, X at 1 to 32, Y at 33 to 64 and the scalar at 65 to
    // 96. Byte 40 lies in Y: changing it while X stays leaves a point that no longer satisfies the
    // curve equation.
    std::string offCurve = first.key;
    offCurve[40] = static_cast<char>(offCurve[40] ^ 0x01);
    // Byte 96 is the scalar's last, so the flip changes its value by one. Length and point stay
    // valid, and only deriving the point from the scalar reveals the mismatch.
    std::string otherScalar = first.key;
    otherScalar[96] = static_cast<char>(otherScalar[96] ^ 0x01);

    enum class Expect { invalidIdentity, decoding };
    const struct {
        const char* name;
        std::string stored;
        Expect expect;
    } cases[] = {
        {"not base64", "not base64!", Expect::invalidIdentity},
        {"base64 with a space inside", good.substr(0, 8) + " " + good.substr(8), Expect::invalidIdentity},
        {"base64 of text that is not JSON", base64Encoded("hello"), Expect::decoding},
        {"JSON without the certificate", base64Encoded(R"({"key":"AAAA"})"), Expect::decoding},
        {"a field that is not base64", base64Encoded(R"({"key":"!!!!","certificate":"AAAA"})"), Expect::decoding},
        {"key of the wrong length", withKey(std::string(65, '\x04')), Expect::invalidIdentity},
        {"point off the curve", withKey(offCurve), Expect::invalidIdentity},
        {"scalar of another point", withKey(otherScalar), Expect::invalidIdentity},
        {"certificate of another key", mismatched, Expect::invalidIdentity},
        {"certificate bytes that are not DER",
         base64Encoded(nlohmann::json{{"key", base64Encoded(first.key)}, {"certificate", "AAAA"}}.dump()),
         Expect::invalidIdentity},
    };
    for (const auto& c : cases) {
        InMemoryKeychain keychain;
        const KeychainSecrets store(kService, keychain.backend());
        keychain.backend().add(KeychainItem{kService, kAccount, c.stored, KeychainAccessibility::afterFirstUnlock});
        if (c.expect == Expect::invalidIdentity) {
            try {
                RemoteTLSIdentity::loadOrCreate(store);
                // Reached only when nothing was thrown. An exception of another type is not caught
                // below and fails the test through gtest.
                ADD_FAILURE() << c.name << " loaded";
            } catch (const RemoteTrustError& error) {
                EXPECT_EQ(error.errorCase(), RemoteTrustError::Case::invalidIdentity) << c.name;
                EXPECT_STREQ(
                    error.what(),
                    "This computer's network identity could not be loaded. Check keyring access and try again.");
            }
        } else {
            EXPECT_THROW(RemoteTLSIdentity::loadOrCreate(store), RecordDecodingError) << c.name;
        }
        // Checked after both kinds of failure: the text must be unchanged, and no second item may
        // have appeared.
        EXPECT_EQ(storedText(keychain), c.stored) << c.name;
        EXPECT_EQ(keychain.count(), 1u) << c.name;
    }
}

TEST(RemoteTLSIdentity, KeychainFailuresAreReportedAndNothingIsKept) {
    {
        InMemoryKeychain keychain;
        keychain.failWith(KeychainStatus::interactionNotAllowed);
        try {
            RemoteTLSIdentity::loadOrCreate(KeychainSecrets(kService, keychain.backend()));
            ADD_FAILURE() << "a locked keychain gave an identity";
        } catch (const KeychainSecretError& error) {
            EXPECT_EQ(error, KeychainSecretError::unavailable(KeychainStatus::interactionNotAllowed));
            EXPECT_STREQ(error.what(),
                         "The keyring could not be accessed (-25308). Unlock your login keyring and try again.");
        }
        keychain.failWith(KeychainStatus::success);
        EXPECT_EQ(keychain.count(), 0u);
    }
    {
        // Reading works but storing the new identity fails: the call fails too.
        KeychainBackend backend;
        // Captured by reference, so calls are counted even when they go through a copy of the
        // backend.
        int writes = 0;
        backend.copyMatching = [](const KeychainQuery&) {
            return std::pair<std::int32_t, std::optional<std::string>>{KeychainStatus::itemNotFound, std::nullopt};
        };
        backend.update = [&](const KeychainQuery&, const std::string&) {
            ++writes;
            return KeychainStatus::itemNotFound;
        };
        backend.add = [&](const KeychainItem&) {
            ++writes;
            return KeychainStatus::notAvailable;
        };
        backend.remove = [](const KeychainQuery&) { return KeychainStatus::success; };
        EXPECT_THROW(RemoteTLSIdentity::loadOrCreate(KeychainSecrets(kService, backend)), KeychainSecretError);
        // Update reports no such item and add is refused, so no write can succeed. Two calls are
        // what one update followed by one add comes to, without further tries.
        EXPECT_EQ(writes, 2);
    }
}

TEST(RemoteTLSIdentity, TheCertificateIsASelfSignedServerCertificate) {
    // A fixed time makes the expected dates exact.
    const auto now = *parseIsoDate("2026-03-01T12:00:00Z");
    const RemoteTLSIdentity identity = RemoteTLSIdentity::generate(now);
    const Certificate certificate = parse(identity.material().certificate);
    ASSERT_TRUE(certificate);

    EXPECT_EQ(X509_get_version(certificate.get()), X509_VERSION_3);
    const std::int64_t start = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Validity starts five minutes early, here at 11:55:00, which tolerates a peer whose clock
    // runs slightly behind.
    EXPECT_EQ(epochSeconds(X509_get0_notBefore(certificate.get())), start - 300);
    // 315,360,000 s is 3650 days of 86,400 s, not ten calendar years: with the leap days of 2028,
    // 2032 and 2036 the end falls on 2036-02-27 at 12:00:00Z.
    EXPECT_EQ(epochSeconds(X509_get0_notAfter(certificate.get())), start + 315'360'000);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(certificate.get())), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(certificate.get())), V_ASN1_UTCTIME);  // 2036

    // Subject and issuer must carry the same single name, as a self-signed certificate names
    // itself as its issuer.
    for (const X509_NAME* name : {X509_get_subject_name(certificate.get()), X509_get_issuer_name(certificate.get())}) {
        ASSERT_EQ(X509_NAME_entry_count(name), 1);
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, 0);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        EXPECT_EQ(ASN1_STRING_type(value), V_ASN1_UTF8STRING);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                              static_cast<std::size_t>(ASN1_STRING_length(value))),
                  "Velmarin local worker");
    }

    // Exactly the three extensions, none critical.
    ASSERT_EQ(X509_get_ext_count(certificate.get()), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(certificate.get(), i)), 0);
    const X509_EXTENSION* constraints = X509_get_ext(certificate.get(),
                                                     X509_get_ext_by_NID(certificate.get(), NID_basic_constraints, -1));
    const ASN1_OCTET_STRING* constraintsValue = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(constraints));
    // The explicit length of 2 keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(constraintsValue)),
                          static_cast<std::size_t>(ASN1_STRING_length(constraintsValue))),
              std::string("\x30\x00", 2));  // an empty sequence: not a certificate authority
    EXPECT_EQ(X509_check_ca(certificate.get()), 0);
    // Compared for equality, not tested as a bit mask, so an additional usage fails too. OpenSSL
    // returns all bits set when the extension is absent, which also fails.
    EXPECT_EQ(X509_get_key_usage(certificate.get()), static_cast<std::uint32_t>(KU_DIGITAL_SIGNATURE));
    EXPECT_EQ(X509_get_extended_key_usage(certificate.get()), static_cast<std::uint32_t>(XKU_SSL_SERVER));

    // Signed by its own key with ECDSA over SHA-256; the key is P-256.
    EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_ecdsa_with_SHA256);
    // Borrowed from the certificate: it must not be freed and is valid only while the certificate
    // lives.
    EVP_PKEY* publicKey = X509_get0_pubkey(certificate.get());
    ASSERT_NE(publicKey, nullptr);
    // X509_verify checks the signature alone, not the validity dates, so the fixed time above
    // cannot make it fail.
    EXPECT_EQ(X509_verify(certificate.get(), publicKey), 1);
    char group[64] = {};
    std::size_t groupLength = 0;
    ASSERT_EQ(EVP_PKEY_get_utf8_string_param(publicKey, "group", group, sizeof group, &groupLength), 1);
    EXPECT_STREQ(group, "prime256v1");

    // A positive serial of at most 20 bytes.
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr);
    ASSERT_NE(serial, nullptr);
    EXPECT_FALSE(BN_is_negative(serial));
    EXPECT_LE(BN_num_bytes(serial), 20);
    // The conversion allocated a new number, which the test has to free.
    BN_free(serial);
}

TEST(RemoteTLSIdentity, TheKeyIsX963AndMatchesTheCertificateInCompactForm) {
    const RemoteTLSIdentity identity = RemoteTLSIdentity::generate(std::chrono::system_clock::now());
    const std::string& key = identity.material().key;
    // 97 is 1 + 3 × 32: the marker, X, Y and the private scalar.
    ASSERT_EQ(key.size(), 97u);
    EXPECT_EQ(key[0], '\x04');

    const Certificate certificate = parse(identity.material().certificate);
    unsigned char point[65] = {};
    std::size_t length = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(X509_get0_pubkey(certificate.get()), "pub", point, sizeof point, &length),
              1);
    // The first 65 bytes are the public point, which must be the very one in the certificate.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(point), length), key.substr(0, 65));

    // Y is the smaller of Y and p - Y.
    BIGNUM* y = BN_bin2bn(reinterpret_cast<const unsigned char*>(key.data()) + 33, 32, nullptr);
    BIGNUM* mirrored = BN_new();
    // The prime is a constant owned by OpenSSL, so only the two numbers made here are freed. For
    // one X, both Y and p - Y lie on the curve; as p is odd they are never equal, so exactly one
    // is the smaller.
    ASSERT_EQ(BN_sub(mirrored, BN_get0_nist_prime_256(), y), 1);
    EXPECT_LE(BN_cmp(y, mirrored), 0);
    BN_free(y);
    BN_free(mirrored);
}

// X.509 writes dates through 2049 as UTCTime, whose year has two digits, and later ones as
// GeneralizedTime. From 2045-06-01, 3650 days lead to 2055-05-30, so one certificate needs both
// forms.
TEST(RemoteTLSIdentity, ValidityEndingAfter2049IsWrittenAsGeneralizedTime) {
    const auto now = *parseIsoDate("2045-06-01T00:00:00Z");
    const Certificate certificate = parse(RemoteTLSIdentity::generate(now).material().certificate);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(certificate.get())), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(certificate.get())), V_ASN1_GENERALIZEDTIME);
}

TEST(RemoteTLSIdentity, EachGeneratedIdentityIsNew) {
    // Both identities share one time, so a difference between them cannot come from the validity
    // dates.
    const auto now = std::chrono::system_clock::now();
    const RemoteTLSIdentity a = RemoteTLSIdentity::generate(now);
    const RemoteTLSIdentity b = RemoteTLSIdentity::generate(now);
    EXPECT_NE(a.fingerprint(), b.fingerprint());
    // Compared separately, because differing fingerprints alone could come from another serial or
    // signature over the same key.
    EXPECT_NE(a.material().key, b.material().key);
}

}  // namespace
}  // namespace velmarin
