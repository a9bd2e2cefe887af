/*
 * Checks the holder of the shared secret: an empty value counts as missing, required() throws the
 * message that fits the state, and a reader always gets one whole value while another thread
 * replaces it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "remote/RemoteCredentials.h"

namespace velmarin {
namespace {

TEST(RemoteCredentials, OnlyANonEmptyValueIsASecret) {
    RemoteCredentials credentials(SecretRead::missing());
    EXPECT_EQ(credentials.current(), credentials.current());
    EXPECT_EQ(credentials.current().text(), std::nullopt);

    credentials.replace(SecretRead::value("open sesame"));
    EXPECT_EQ(credentials.current().text(), "open sesame") << "the next reader sees the new secret";

    credentials.replace(SecretRead::value(""));
    EXPECT_EQ(credentials.current().text(), std::nullopt);
    try {
        credentials.current().required();
        ADD_FAILURE();
    } catch (const KeychainSecretError& error) {
        EXPECT_EQ(error, KeychainSecretError::missing());
        EXPECT_STREQ(error.what(),
                     "Set a shared secret in Settings \u203A Network before connecting or accepting jobs.");
    }

    credentials.replace(SecretRead::unavailable(-25308));
    try {
        credentials.current().required();
        ADD_FAILURE();
    } catch (const KeychainSecretError& error) {
        EXPECT_STREQ(error.what(),
                     "The keyring could not be accessed (-25308). Unlock your login keyring and try again.");
    }
}

TEST(RemoteCredentials, ReadersSeeWholeValuesWhileOthersReplace) {
    // The values differ in both letter and length, so a mixture, such as 4096 of the letter b,
    // equals neither.
    const std::string first(4096, 'a');
    const std::string second(8192, 'b');
    RemoteCredentials credentials(SecretRead::value(first));
    // Declared after credentials, so it is joined before they are destroyed, even when a failed
    // assertion leaves the test early.
    std::jthread writer([&] {
        for (int i = 0; i < 2000; ++i) credentials.replace(SecretRead::value(i % 2 ? first : second));
    });
    for (int i = 0; i < 2000; ++i) {
        const auto text = credentials.current().text();
        ASSERT_TRUE(text == first || text == second);
    }
}

}  // namespace
}  // namespace velmarin
