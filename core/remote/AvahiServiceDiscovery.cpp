/*
 * Announces, browses and resolves DNS-SD services through the Avahi daemon. Each operation owns
 * its own client and event thread, and the state of that client drives it: work starts when the
 * daemon runs and is dropped when the client fails. Registrations and browses then get a new
 * client and begin again, while a resolve ends with the error. Entry groups, browsers and
 * resolvers belong to the client that made them, so the pointers to them must be cleared when it
 * fails. Callbacks run on the event thread, or on the caller's thread while the client is being
 * created.
 */
#include "remote/AvahiServiceDiscovery.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

namespace velmarin {
namespace {

struct StringListDeleter {
    void operator()(AvahiStringList* list) const { avahi_string_list_free(list); }
};
using StringList = std::unique_ptr<AvahiStringList, StringListDeleter>;

// A record that does not parse is announced empty rather than not at all.
StringList toStringList(const std::vector<std::uint8_t>& record) {
    AvahiStringList* list = nullptr;
    if (!record.empty() && avahi_string_list_parse(record.data(), record.size(), &list) < 0) list = nullptr;
    return StringList(list);
}

// Serialized twice: the first call, without a buffer, gives the size, the second writes. An entry
// "p=1" takes 4 bytes, a length byte and its text.
std::vector<std::uint8_t> toRecord(AvahiStringList* list) {
    std::vector<std::uint8_t> bytes(avahi_string_list_serialize(list, nullptr, 0));
    if (!bytes.empty()) bytes.resize(avahi_string_list_serialize(list, bytes.data(), bytes.size()));
    return bytes;
}

// One client connection with its own event thread. Subclasses react to the
// client's state in clientChanged(), which runs with the event lock held.
class AvahiConnection {
public:
    // A second close() after the subclass's own finds the handles null and does nothing.
    virtual ~AvahiConnection() { close(); }

    // Starts the connection; returns 0 or an Avahi error code.
    int open() {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return AVAHI_ERR_NO_MEMORY;
        int error = 0;
        // Created before the event thread starts, so callbacks fired during creation run on this
        // thread and need no lock. After a failure the handles stay set for close() to free.
        client_ = newClient(&error);
        // Falls back to a general error, so a failed start cannot return 0 and pass for success.
        if (!client_) return error ? error : AVAHI_ERR_FAILURE;
        if (avahi_threaded_poll_start(poll_) < 0) return AVAHI_ERR_FAILURE;
        started_ = true;
        return 0;
    }

    // Holds the event lock for a scope, which keeps callbacks out while another thread touches the
    // operation's state. A null poll makes it do nothing.
    class Locked {
    public:
        explicit Locked(AvahiThreadedPoll* poll) : poll_(poll) {
            if (poll_) avahi_threaded_poll_lock(poll_);
        }
        ~Locked() {
            if (poll_) avahi_threaded_poll_unlock(poll_);
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        AvahiThreadedPoll* poll_;
    };
    // Before the event thread runs there is nothing to exclude, so no lock is taken.
    Locked lock() const { return Locked(started_ ? poll_ : nullptr); }

protected:
    // Subclasses call this first in their destructor, so no callback reaches a
    // half-destroyed object.
    void close() {
        // Stopping waits for the event thread to finish, so it must not be called from a callback
        // or with the lock held. The timer and the client go next, and the poll last, because both
        // were made from it.
        if (started_) avahi_threaded_poll_stop(poll_);
        started_ = false;
        if (reconnect_) avahi_threaded_poll_get(poll_)->timeout_free(reconnect_);
        reconnect_ = nullptr;
        if (client_) avahi_client_free(client_);
        client_ = nullptr;
        if (poll_) avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
    }

    // Use the client passed in, not client_, which may not be set yet. Because this is virtual,
    // open() is a separate step after construction: a callback from a constructor would not reach
    // the subclass.
    virtual void clientChanged(AvahiClient* client, AvahiClientState state) = 0;
    // Whether a daemon that went away is waited for with a new client.
    virtual bool reconnects() const { return false; }

    AvahiClient* client_ = nullptr;

private:
    // Without NO_FAIL a stopped daemon would make this fail for good; with it
    // the client waits and we announce or browse once the daemon is up.
    AvahiClient* newClient(int* error) {
        return avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &AvahiConnection::onClient, this,
                                error);
    }

    static void onClient(AvahiClient* client, AvahiClientState state, void* context) {
        // Also called from inside avahi_client_new, before client_ is set.
        auto* self = static_cast<AvahiConnection*>(context);
        // Runs before any reconnect is scheduled, so the subclass has dropped its pointers into
        // the old client by the time that client is freed.
        self->clientChanged(client, state);
        // A daemon that stops or restarts ends the client for good, NO_FAIL or
        // not: a new one waits for the daemon and carries on once it is back.
        if (state == AVAHI_CLIENT_FAILURE && avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED &&
            self->reconnects()) {
            // A zero delay still goes through the event loop, so onReconnect runs after this
            // callback has returned.
            self->reconnectIn(0);
        }
    }

    // From the event thread; the old client goes outside its own callback.
    void reconnectIn(unsigned seconds) {
        const AvahiPoll* api = avahi_threaded_poll_get(poll_);
        timeval when{};
        avahi_elapse_time(&when, seconds * 1000, 0);
        // One timer serves all retries: it is created on first use and afterwards just given a new
        // time.
        if (reconnect_) {
            api->timeout_update(reconnect_, &when);
        } else {
            reconnect_ = api->timeout_new(api, &when, &AvahiConnection::onReconnect, this);
        }
    }

    static void onReconnect(AvahiTimeout* timeout, void* context) {
        auto* self = static_cast<AvahiConnection*>(context);
        // A null time disarms the timer but keeps it, so reconnectIn() can set it again.
        avahi_threaded_poll_get(self->poll_)->timeout_update(timeout, nullptr);
        // Also frees the groups, browsers and resolvers made from this client. It is null here
        // when the previous attempt could not create one.
        if (self->client_) avahi_client_free(self->client_);
        int error = 0;
        self->client_ = self->newClient(&error);
        // No system bus either: try again in a while.
        if (!self->client_) self->reconnectIn(1);
    }

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiTimeout* reconnect_ = nullptr;
    bool started_ = false;
};

// Keeps one service announced: a running daemon leads to announce(), a name collision to a new
// name and another attempt, and a lost daemon to a new entry group on the next client.
class AvahiRegistration final : public DnsServiceRegistration, public AvahiConnection {
public:
    AvahiRegistration(const std::string& name, std::string type, std::uint16_t port,
                      const std::vector<std::uint8_t>& txt, std::function<void(const DnsRegistrationReply&)> onReply)
        : name_(avahi_strdup(name.c_str())), type_(std::move(type)), port_(port), txt_(toStringList(txt)),
          onReply_(std::move(onReply)) {}

    ~AvahiRegistration() override {
        // The event thread reads name_, so it has to be stopped before the name is freed.
        close();
        avahi_free(name_);
    }

    void updateTxt(const std::vector<std::uint8_t>& record) override {
        auto held = lock();
        // Stored in every case: if nothing is announced yet, the next announce() uses this record.
        txt_ = toStringList(record);
        // An empty group holds no service to update.
        if (group_ && !avahi_entry_group_is_empty(group_)) {
            avahi_entry_group_update_service_txt_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                        AvahiPublishFlags(0), name_, type_.c_str(), nullptr,
                                                        txt_.get());
        }
    }

private:
    bool reconnects() const override { return true; }

    void clientChanged(AvahiClient* client, AvahiClientState state) override {
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING: announce(client); break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The daemon's host name changes; announce again once it runs.
            if (group_) avahi_entry_group_reset(group_);
            break;
        // Reported as an error, yet the registration stays alive: the client keeps waiting and
        // announces once the daemon appears.
        case AVAHI_CLIENT_CONNECTING: reply({AVAHI_ERR_NO_DAEMON, false, std::nullopt}); break;
        case AVAHI_CLIENT_FAILURE:
            group_ = nullptr;  // freed with the client
            reply({avahi_client_errno(client), false, std::nullopt});
            break;
        }
    }

    // May be called repeatedly: the group is created when missing, and one that already holds the
    // service is left alone.
    void announce(AvahiClient* client) {
        if (!group_) {
            group_ = avahi_entry_group_new(client, &AvahiRegistration::onGroup, this);
            if (!group_) return reply({avahi_client_errno(client), false, std::nullopt});
        }
        if (!avahi_entry_group_is_empty(group_)) return;
        for (;;) {
            const int error = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                                   AvahiPublishFlags(0), name_, type_.c_str(), nullptr,
                                                                   nullptr, port_, txt_.get());
            // Here the daemon itself already has the name locally; each round tries the next one
            // until adding works or fails otherwise.
            if (error == AVAHI_ERR_COLLISION) {
                rename();
                continue;
            }
            if (error < 0) return reply({error, false, std::nullopt});
            break;
        }
        // Success here just starts the announcement; the outcome arrives later in onGroup().
        if (const int error = avahi_entry_group_commit(group_); error < 0) reply({error, false, std::nullopt});
    }

    // A name taken on the network: the next free one, as the daemon side would pick.
    void rename() {
        // Gives "Studio #2" for "Studio", then "Studio #3". The result is a new Avahi allocation,
        // so the old name is freed separately.
        char* next = avahi_alternative_service_name(name_);
        avahi_free(name_);
        name_ = next;
    }

    static void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
        auto* self = static_cast<AvahiRegistration*>(context);
        switch (state) {
        // Passes on the name in use now, which may differ from the one asked for.
        case AVAHI_ENTRY_GROUP_ESTABLISHED: self->reply({0, true, std::string(self->name_)}); break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            self->rename();
            // Without the reset the group would still hold the old name, and announce() would
            // return without adding the new one.
            avahi_entry_group_reset(group);
            self->announce(avahi_entry_group_get_client(group));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->reply({avahi_client_errno(avahi_entry_group_get_client(group)), false, std::nullopt});
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING: break;
        }
    }

    // Can run before registerService() has returned, since creating the client may already call
    // back.
    void reply(const DnsRegistrationReply& reply) {
        if (onReply_) onReply_(reply);
    }

    // Owned, and allocated by Avahi because rename() replaces it with a string from the same
    // allocator.
    char* name_;
    std::string type_;
    std::uint16_t port_;
    StringList txt_;
    std::function<void(const DnsRegistrationReply&)> onReply_;
    // Owned by the client, so the destructor does not free it and a client failure just clears it.
    AvahiEntryGroup* group_ = nullptr;
};

// Watches one service type. The browser adds and removes entries, a resolver per entry supplies
// its TXT record, and report() sends the complete merged list after each change.
class AvahiBrowse final : public DnsServiceOperation, public AvahiConnection {
public:
    AvahiBrowse(std::string type, std::function<void(const std::vector<DnsBrowseResult>&)> onResults,
                std::function<void(DnsBrowseState, int)> onState)
        : type_(std::move(type)), onResults_(std::move(onResults)), onState_(std::move(onState)) {}

    ~AvahiBrowse() override { close(); }

private:
    // Interface, protocol, name, type, domain: one result per address family
    // and interface, as the daemon reports them.
    using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string, std::string>;
    // answered without a txt means the lookup failed or could not start; not answered means it is
    // still pending and the entry stays hidden.
    struct Entry {
        AvahiServiceResolver* resolver = nullptr;
        bool answered = false;
        std::optional<std::vector<std::uint8_t>> txt;
    };

    bool reconnects() const override { return true; }

    void clientChanged(AvahiClient* client, AvahiClientState state) override {
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // The running state can come back on the same client, for instance after a host name
            // change, and the browser then carries on.
            if (browser_) break;
            browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(), nullptr,
                                                 AvahiLookupFlags(0), &AvahiBrowse::onBrowse, this);
            if (browser_) {
                state_(DnsBrowseState::ready, 0);
            } else {
                state_(DnsBrowseState::failed, avahi_client_errno(client));
            }
            break;
        case AVAHI_CLIENT_CONNECTING: state_(DnsBrowseState::waiting, AVAHI_ERR_NO_DAEMON); break;
        case AVAHI_CLIENT_FAILURE:
            browser_ = nullptr;  // freed with the client
            // The resolvers were freed with the client, so they are not freed one by one. The next
            // client fills the map from empty.
            entries_.clear();
            state_(DnsBrowseState::failed, avahi_client_errno(client));
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING: break;
        }
    }

    static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags, void* context) {
        auto* self = static_cast<AvahiBrowse*>(context);
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            Key key{interface, protocol, name, type, domain};
            // A second entry for the same key would overwrite the pointer to the resolver already
            // running.
            if (self->entries_.count(key)) break;
            Entry& entry = self->entries_[key];
            // Kept running so that a changed TXT record is reported too.
            entry.resolver = avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol,
                                                        name, type, domain, AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
                                                        &AvahiBrowse::onResolve, self);
            if (!entry.resolver) {
                // No answer can come without a resolver, so the service is shown without its TXT
                // record instead of staying hidden.
                entry.answered = true;
                self->report();
            }
            break;
        }
        case AVAHI_BROWSER_REMOVE: {
            const auto found = self->entries_.find(Key{interface, protocol, name, type, domain});
            if (found == self->entries_.end()) break;
            // The resolver keeps running after its first answer, so it must be freed before its
            // entry goes.
            if (found->second.resolver) avahi_service_resolver_free(found->second.resolver);
            self->entries_.erase(found);
            self->report();
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            self->state_(DnsBrowseState::failed, avahi_client_errno(avahi_service_browser_get_client(browser)));
            break;
        // Nothing to do, as each change has already been reported when it happened.
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
        }
    }

    static void onResolve(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiResolverEvent event, const char* name, const char* type, const char* domain, const char*,
                          const AvahiAddress*, uint16_t, AvahiStringList* txt, AvahiLookupResultFlags, void* context) {
        auto* self = static_cast<AvahiBrowse*>(context);
        const auto found = self->entries_.find(Key{interface, protocol, name, type, domain});
        // An answer for an entry that is already gone is ignored.
        if (found == self->entries_.end()) return;
        found->second.answered = true;
        // A later failure leaves the last record received in place.
        if (event == AVAHI_RESOLVER_FOUND) found->second.txt = toRecord(txt);
        self->report();
    }

    // A service shows once its first resolve has answered, so that its TXT
    // record (and with it its instance id) comes with its first appearance.
    // It carries every address family it was found on, so that resolving asks
    // for an address where one is published.
    void report() {
        std::vector<DnsBrowseResult> results;
        for (const auto& [key, entry] : entries_) {
            if (!entry.answered) continue;
            DnsServiceName service{std::get<2>(key), std::get<3>(key), std::get<4>(key), std::get<0>(key)};
            auto same = std::find_if(results.begin(), results.end(), [&](const DnsBrowseResult& result) {
                return result.service.name == service.name && result.service.type == service.type &&
                       result.service.domain == service.domain;
            });
            // The first answered entry in key order supplies the interface and the TXT record;
            // later ones add just their address family. A service found over IPv4 on interface 2
            // and over IPv6 on interface 3 becomes one result with interface 2 and both flags set.
            if (same == results.end()) same = results.insert(results.end(), {std::move(service), entry.txt});
            if (std::get<1>(key) == AVAHI_PROTO_INET) same->service.foundOnIPv4 = true;
            if (std::get<1>(key) == AVAHI_PROTO_INET6) same->service.foundOnIPv6 = true;
        }
        if (onResults_) onResults_(results);
    }

    void state_(DnsBrowseState state, int error) {
        if (onState_) onState_(state, error);
    }

    std::string type_;
    std::function<void(const std::vector<DnsBrowseResult>&)> onResults_;
    std::function<void(DnsBrowseState, int)> onState_;
    // Owned by the client, and cleared when that fails so that the next running state creates
    // another.
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<Key, Entry> entries_;
};

// Looks up the host, port and address of one service. It does not reconnect: a client failure is
// its answer, and whoever needs the service starts another resolve.
class AvahiResolve final : public DnsServiceOperation, public AvahiConnection {
public:
    AvahiResolve(DnsServiceName service, std::function<void(const DnsResolveReply&)> onReply)
        : service_(std::move(service)), onReply_(std::move(onReply)) {}

    ~AvahiResolve() override { close(); }

private:
    // One lookup per address family, each asking for an address of its own
    // family: a daemon publishes no IPv4 address records over IPv6 (nor the
    // other way round) unless told to, so a lookup across families never ends.
    struct Lookup {
        AvahiServiceResolver* resolver = nullptr;
        bool failed = false;
    };

    void clientChanged(AvahiClient* client, AvahiClientState state) override {
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING: {
            // A repeated running state must not start the lookups twice.
            if (!lookups_.empty()) break;
            // An index of 0 or less stands for no particular interface.
            const AvahiIfIndex interface = service_.interfaceIndex > 0 ? service_.interfaceIndex : AVAHI_IF_UNSPEC;
            const bool known = service_.foundOnIPv4 || service_.foundOnIPv6;
            int error = 0;
            for (const AvahiProtocol protocol : {AVAHI_PROTO_INET, AVAHI_PROTO_INET6}) {
                // With only foundOnIPv4 set, just the IPv4 lookup starts; with neither flag set,
                // both are tried.
                if (known && !(protocol == AVAHI_PROTO_INET ? service_.foundOnIPv4 : service_.foundOnIPv6)) continue;
                AvahiServiceResolver* resolver = avahi_service_resolver_new(
                    client, interface, protocol, service_.name.c_str(), service_.type.c_str(),
                    service_.domain.empty() ? nullptr : service_.domain.c_str(), protocol, AvahiLookupFlags(0),
                    &AvahiResolve::onResolve, this);
                if (resolver) {
                    lookups_.push_back({resolver, false});
                } else {
                    error = avahi_client_errno(client);
                }
            }
            // One lookup that started is enough to wait for; the saved error is sent only when
            // none did.
            if (lookups_.empty()) reply({error ? error : AVAHI_ERR_FAILURE, std::nullopt, std::nullopt, 0, 0});
            break;
        }
        case AVAHI_CLIENT_FAILURE:
            lookups_.clear();  // freed with the client
            reply({avahi_client_errno(client), std::nullopt, std::nullopt, 0, 0});
            break;
        case AVAHI_CLIENT_CONNECTING: reply({AVAHI_ERR_NO_DAEMON, std::nullopt, std::nullopt, 0, 0}); break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING: break;
        }
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                          AvahiResolverEvent event, const char*, const char*, const char*, const char* hostName,
                          const AvahiAddress* address, uint16_t port, AvahiStringList*, AvahiLookupResultFlags,
                          void* context) {
        auto* self = static_cast<AvahiResolve*>(context);
        if (event != AVAHI_RESOLVER_FOUND) {
            // Another family may still answer.
            bool allFailed = true;
            // Marks this lookup and checks the rest in one pass. If IPv4 fails while IPv6 is
            // pending, nothing is sent; when IPv6 fails too, the error goes out.
            for (Lookup& lookup : self->lookups_) {
                if (lookup.resolver == resolver) lookup.failed = true;
                allFailed = allFailed && lookup.failed;
            }
            if (!allFailed) return;
            const int error = avahi_client_errno(avahi_service_resolver_get_client(resolver));
            // The client's error may be 0 here, which would read as success.
            return self->reply({error ? error : AVAHI_ERR_FAILURE, std::nullopt, std::nullopt, 0, 0});
        }
        DnsResolveReply reply;
        if (hostName) reply.hostTarget = hostName;
        if (address) {
            char text[AVAHI_ADDRESS_STR_MAX];
            if (avahi_address_snprint(text, sizeof text, address)) reply.address = text;
        }
        reply.port = port;
        // Avahi's unspecified index is negative and becomes 0, the value clientChanged() treats as
        // any interface.
        reply.interfaceIndex = interface > 0 ? interface : 0;
        // The lookups stay open, so each family that finds the service sends its own reply, and
        // the callback must accept more than one.
        self->reply(reply);
    }

    void reply(const DnsResolveReply& reply) {
        if (onReply_) onReply_(reply);
    }

    DnsServiceName service_;
    std::function<void(const DnsResolveReply&)> onReply_;
    std::vector<Lookup> lookups_;
};

// On an error the operation is destroyed on return, which frees whatever open() had created. A
// daemon that is not running is not such an error: the client waits, and the state arrives through
// the callbacks.
template <class Operation, class Concrete>
DnsServiceDiscovery::Started<Operation> started(std::unique_ptr<Concrete> operation) {
    if (const int error = operation->open(); error != 0) return {error, nullptr};
    return {0, std::move(operation)};
}

}  // namespace

// Takes Avahi's own codes, the negative numbers that the replies and open() carry.
std::string avahiErrorText(int code) {
    return std::string(avahi_strerror(code)) + " (Avahi error " + std::to_string(code) + ")";
}

// The caller owns the returned operation; destroying it stops its event thread and, with the
// client gone, withdraws the service.
DnsServiceDiscovery::Started<DnsServiceRegistration> AvahiServiceDiscovery::registerService(
    const std::string& name, const std::string& type, std::uint16_t port, const std::vector<std::uint8_t>& txt,
    std::function<void(const DnsRegistrationReply&)> onReply) {
    return started<DnsServiceRegistration>(
        std::make_unique<AvahiRegistration>(name, type, port, txt, std::move(onReply)));
}

DnsServiceDiscovery::Started<DnsServiceOperation> AvahiServiceDiscovery::browse(
    const std::string& type, std::function<void(const std::vector<DnsBrowseResult>&)> onResults,
    std::function<void(DnsBrowseState, int)> onState) {
    return started<DnsServiceOperation>(std::make_unique<AvahiBrowse>(type, std::move(onResults), std::move(onState)));
}

DnsServiceDiscovery::Started<DnsServiceOperation> AvahiServiceDiscovery::resolve(
    const DnsServiceName& service, std::function<void(const DnsResolveReply&)> onReply) {
    return started<DnsServiceOperation>(std::make_unique<AvahiResolve>(service, std::move(onReply)));
}

}  // namespace velmarin
