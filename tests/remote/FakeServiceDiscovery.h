/*
 * Keeps a list of the registrations, browses and resolves that were started, each with its
 * arguments and callbacks, so that a test can look up an entry and invoke its callback as the
 * daemon would. The handle returned to the caller and the list entry share one Call record,
 * through which the test sees TXT updates and the end of the operation. Nothing is locked, so
 * calls and reads must not overlap between threads.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/DnsServiceDiscovery.h"

namespace velmarin::testing {

// Records what was asked of the daemon and lets the test play its replies.
class FakeServiceDiscovery final : public DnsServiceDiscovery {
public:
    // Owned jointly by the list entry and the handle, so it can still be read after the caller has
    // destroyed the handle.
    struct Call {
        bool ended = false;
        std::vector<std::vector<std::uint8_t>> txtUpdates;
    };
    struct RegisterCall {
        std::string name, type;
        std::uint16_t port = 0;
        std::vector<std::uint8_t> txt;
        std::function<void(const DnsRegistrationReply&)> onReply;
        std::shared_ptr<Call> call = std::make_shared<Call>();
    };
    struct BrowseCall {
        std::string type;
        std::function<void(const std::vector<DnsBrowseResult>&)> onResults;
        std::function<void(DnsBrowseState, int)> onState;
        std::shared_ptr<Call> call = std::make_shared<Call>();
    };
    struct ResolveCall {
        DnsServiceName service;
        std::function<void(const DnsResolveReply&)> onReply;
        std::shared_ptr<Call> call = std::make_shared<Call>();
    };

    // Stays in force until the test sets it back to 0. A call that fails this way is not added to
    // the lists.
    int failWith = 0;  // the next calls fail at once with this code
    std::vector<RegisterCall> registrations;
    std::vector<BrowseCall> browses;
    std::vector<ResolveCall> resolves;
    // Played from inside resolve(), before it returns.
    std::function<void(const std::function<void(const DnsResolveReply&)>&)> replyDuringResolve;

    Started<DnsServiceRegistration> registerService(const std::string& name, const std::string& type,
                                                    std::uint16_t port, const std::vector<std::uint8_t>& txt,
                                                    std::function<void(const DnsRegistrationReply&)> onReply) override {
        if (failWith) return {failWith, nullptr};
        // The braces leave out the last member, so its default initializer makes a fresh Call for
        // each entry.
        registrations.push_back({name, type, port, txt, std::move(onReply)});
        return {0, std::make_unique<Registration>(registrations.back().call)};
    }

    Started<DnsServiceOperation> browse(const std::string& type,
                                        std::function<void(const std::vector<DnsBrowseResult>&)> onResults,
                                        std::function<void(DnsBrowseState, int)> onState) override {
        if (failWith) return {failWith, nullptr};
        browses.push_back({type, std::move(onResults), std::move(onState)});
        return {0, std::make_unique<Operation>(browses.back().call)};
    }

    Started<DnsServiceOperation> resolve(const DnsServiceName& service,
                                         std::function<void(const DnsResolveReply&)> onReply) override {
        if (failWith) return {failWith, nullptr};
        // Copied rather than moved, because onReply is needed again below.
        resolves.push_back({service, onReply});
        // Made before any reply is played: a reply may lead to another resolve(), after which
        // resolves.back() would be a different entry.
        auto operation = std::make_unique<Operation>(resolves.back().call);
        // Passes the local copy, not the one in the list, so a nested resolve() that makes the
        // vector grow cannot move the function while it runs.
        if (replyDuringResolve) replyDuringResolve(onReply);
        return {0, std::move(operation)};
    }

private:
    class Operation final : public DnsServiceOperation {
    public:
        explicit Operation(std::shared_ptr<Call> call) : call_(std::move(call)) {}
        // Destroying the handle is what ends an operation, and this is how the test notices it.
        ~Operation() override { call_->ended = true; }

    private:
        std::shared_ptr<Call> call_;
    };
    class Registration final : public DnsServiceRegistration {
    public:
        explicit Registration(std::shared_ptr<Call> call) : call_(std::move(call)) {}
        ~Registration() override { call_->ended = true; }
        void updateTxt(const std::vector<std::uint8_t>& record) override { call_->txtUpdates.push_back(record); }

    private:
        std::shared_ptr<Call> call_;
    };
};

}  // namespace velmarin::testing
