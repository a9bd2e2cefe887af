/*
 * Pins down how LocalNetworkPermission classifies discovery error codes and failed connections,
 * and what its messages say. The connection tests build nested exceptions with the two helpers
 * below and check how far down, and in which order, refusedConnection looks for a system error.
 * The message tests compare exact wording, so changing a text means changing it here too.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "remote/LocalNetworkPermission.h"

namespace velmarin {
namespace {

// Makes an exception_ptr without throwing, with the errno value as its code in the generic
// category.
std::exception_ptr systemError(int code) {
    return std::make_exception_ptr(std::system_error(code, std::generic_category(), "connect"));
}

// `outer` errors with `inner` nested beneath each of them, innermost last.
std::exception_ptr chain(int depth, std::exception_ptr innermost) {
    // A depth of 0 returns the innermost error unchanged. With chain(4, systemError(EPERM)) four
    // runtime errors surround it, which makes the system error the fifth counted from outside.
    std::exception_ptr current = innermost;
    for (int i = 0; i < depth; ++i) {
        try {
            try {
                std::rethrow_exception(current);
            } catch (...) {
                // Must be called inside the handler, since it nests whatever exception is being
                // handled at that moment. The outer handler then captures the combined error for
                // the next round.
                std::throw_with_nested(std::runtime_error("request failed"));
            }
        } catch (...) {
            current = std::current_exception();
        }
    }
    return current;
}

// In these cases a code that means the daemon is down also counts as denied, but not the other way
// round: -20 is denied while the daemon runs.
TEST(LocalNetworkPermission, DaemonCodesThatMeanDiscoveryIsUnavailable) {
    const struct {
        int code;
        bool denied;
        bool daemonDown;
    } cases[] = {
        {-26, true, true},                           // daemon not running
        {-23, true, true},                           // connection to the daemon lost
        {-20, true, false},                          // access denied
        {-50, true, false},                          // not permitted
        {-65570, false, false}, {-8, false, false},  // name collision
        {-15, false, false},                         // timeout
        {0, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalNetworkPermission::isDenied(c.code), c.denied) << c.code;
        EXPECT_EQ(LocalNetworkPermission::isDaemonDown(c.code), c.daemonDown) << c.code;
    }
}

// The limit counts the outermost error as the first, so chain(4, ...) is still searched to its end
// and chain(5, ...) stops one short of the system error. The last two cases give the search
// nothing to look into: an int carries no nested error, and a null pointer must not be rethrown.
TEST(LocalNetworkPermission, AFirewallRefusalIsFoundWithinFiveErrors) {
    const struct {
        const char* name;
        std::exception_ptr error;
        bool refused;
    } cases[] = {
        {"EPERM itself", systemError(EPERM), true},
        {"EACCES itself", systemError(EACCES), true},
        {"refused by the peer is not the firewall", systemError(ECONNREFUSED), false},
        {"on the fifth error", chain(4, systemError(EPERM)), true},
        {"on the sixth error", chain(5, systemError(EPERM)), false},
        {"the first system error decides", chain(1, chain(0, systemError(ECONNREFUSED))), false},
        {"no system error at all", chain(2, std::make_exception_ptr(std::runtime_error("x"))), false},
        {"not a std::exception", std::make_exception_ptr(42), false},
        {"no error", std::exception_ptr(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalNetworkPermission::refusedConnection(c.error), c.refused) << c.name;
}

// EPERM alone would count as a refusal, but here it lies beneath a timeout that is itself a system
// error. The search must stop at that outer one and not go on to the EPERM.
TEST(LocalNetworkPermission, TheOuterSystemErrorDecidesOverOneBeneath) {
    std::exception_ptr error;
    try {
        try {
            std::rethrow_exception(systemError(EPERM));
        } catch (...) {
            std::throw_with_nested(std::system_error(ETIMEDOUT, std::generic_category(), "request"));
        }
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_FALSE(LocalNetworkPermission::refusedConnection(error));
}

TEST(LocalNetworkPermission, RefusalPutsTheTargetBetweenItsParts) {
    // The target goes in untrimmed: its own spaces add to those of the sentence, giving two on
    // each side. An empty target likewise leaves two spaces in a row.
    EXPECT_EQ(LocalNetworkPermission::refusal(" studio:47871 "),
              "Linux refused the connection to  studio:47871  (firewall)");
    EXPECT_EQ(LocalNetworkPermission::refusal(""), "Linux refused the connection to  (firewall)");
}

TEST(LocalNetworkPermission, HintsSpeakOfLinuxNotOfAnotherSystem) {
    for (const auto hint : {LocalNetworkPermission::helperHint, LocalNetworkPermission::controllerHint,
                            LocalNetworkPermission::connectHint, LocalNetworkPermission::daemonDownHelperHint,
                            LocalNetworkPermission::daemonDownControllerHint}) {
        // The search is case-sensitive, hence the two spellings. It also matches inside longer
        // words, so a hint containing "machine" would fail.
        EXPECT_EQ(hint.find("mac"), std::string_view::npos) << hint;
        EXPECT_EQ(hint.find("Mac"), std::string_view::npos) << hint;
        EXPECT_EQ(hint.find("System Settings"), std::string_view::npos) << hint;
    }
    EXPECT_NE(LocalNetworkPermission::helperHint.find("avahi-daemon"), std::string_view::npos);
    EXPECT_NE(LocalNetworkPermission::helperHint.find("by its address"), std::string_view::npos);
    EXPECT_NE(LocalNetworkPermission::controllerHint.find("added by their address keep working"),
              std::string_view::npos);
    // While the daemon is down nothing needs doing here once it runs again.
    for (const auto hint :
         {LocalNetworkPermission::daemonDownHelperHint, LocalNetworkPermission::daemonDownControllerHint}) {
        EXPECT_NE(hint.find("avahi-daemon is not running"), std::string_view::npos) << hint;
        EXPECT_NE(hint.find("as soon as it runs"), std::string_view::npos) << hint;
        EXPECT_EQ(hint.find("off and on"), std::string_view::npos) << hint;
        EXPECT_EQ(hint.find("Scan Now"), std::string_view::npos) << hint;
    }
}

}  // namespace
}  // namespace velmarin
