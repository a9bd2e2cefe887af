/*
 * Registers a service with the discovery daemon, keeps the latest result for its subscriber, and
 * converts TXT values to and from their wire form. Replies enter through received, which stores
 * the result in state_ and then calls the handler. Two locks split the work: state_->mutex guards
 * the result and the handler, referenceMutex_ the registration itself. received never takes
 * referenceMutex_, so stop can hold it while waiting for a reply to finish.
 */
#include "remote/ServiceAdvertiser.h"

#include <algorithm>

#include "remote/DiscoveryError.h"
#include "remote/LocalNetworkPermission.h"

namespace velmarin {

ServiceAdvertiser::ServiceAdvertiser(DnsServiceDiscovery& discovery, std::string name, std::uint16_t port,
                                     const Txt& txt)
    : name_(std::move(name)), port_(port), state_(std::make_shared<State>()) {
    // The callback uses state_ through this, so state_ must be set up before the call: a reply may
    // arrive before the constructor is done.
    auto started = discovery.registerService(name_, serviceType, port_, txtRecord(txt),
                                             [this](const DnsRegistrationReply& reply) { received(reply); });
    if (started.error != 0 || !started.operation) {
        // Without a reachable daemon this computer still serves, reached by
        // its address: that is a result to show, not a failure to start.
        if (LocalNetworkPermission::isDenied(started.error)) {
            state_->registration = Registration::failed(started.error);
            return;
        }
        throw DiscoveryError::registration(started.error);
    }
    std::lock_guard lock(referenceMutex_);
    reference_ = std::move(started.operation);
}

ServiceAdvertiser::~ServiceAdvertiser() { stop(); }

ServiceAdvertiser::Registration ServiceAdvertiser::registration() const {
    std::lock_guard lock(state_->mutex);
    return state_->registration;
}

// A pending registration is not reported, as there is no result yet. The handler is called after
// the lock is released, because registration() takes the same mutex and would deadlock if called
// from it. An empty handler ends the subscription.
void ServiceAdvertiser::onRegistration(std::function<void(const Registration&)> handler) {
    std::optional<Registration> known;
    {
        std::lock_guard lock(state_->mutex);
        state_->handler = handler;
        if (state_->registration.state != Registration::Case::pending) known = state_->registration;
    }
    if (known && handler) handler(*known);
}

void ServiceAdvertiser::update(const Txt& txt) {
    std::lock_guard lock(referenceMutex_);
    if (!reference_) return;
    reference_->updateTxt(txtRecord(txt));
}

// The handler must not call this, as the reset would wait for the very reply that is running it. A
// second call finds reference_ null and does nothing.
void ServiceAdvertiser::stop() {
    std::unique_ptr<DnsServiceRegistration> reference;
    std::lock_guard lock(referenceMutex_);
    reference = std::move(reference_);
    // Ending the registration waits for a reply being delivered.
    reference.reset();
}

void ServiceAdvertiser::received(const DnsRegistrationReply& reply) {
    Registration result;
    if (reply.error != 0) {
        result = Registration::failed(reply.error);
    } else if (reply.added && reply.name) {
        result = Registration::registered(*reply.name);
    } else {
        return;
    }
    std::function<void(const Registration&)> handler;
    {
        std::lock_guard lock(state_->mutex);
        state_->registration = result;
        handler = state_->handler;
    }
    if (handler) handler(result);
}

std::vector<std::uint8_t> ServiceAdvertiser::txtRecord(const Txt& txt) {
    std::vector<std::uint8_t> record;
    // std::map keeps keys in byte order, which is code-point order for UTF-8.
    for (const auto& [key, value] : txt) {
        std::string entry = key + "=" + value;
        // The length must fit in one byte. The pair "a" and "1" becomes the byte 3 followed by
        // "a=1".
        if (entry.size() > 255) entry.resize(255);
        // Past 65,535 bytes the record could not be announced at all: later
        // entries are left out instead.
        if (record.size() + 1 + entry.size() > 65535) break;
        record.push_back(static_cast<std::uint8_t>(entry.size()));
        record.insert(record.end(), entry.begin(), entry.end());
    }
    return record;
}

namespace {

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string validUtf8(const std::uint8_t* bytes, std::size_t size) {
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        // Lead bytes outside these ranges, such as a stray continuation byte or 0xC0, keep length
        // 0 and are replaced.
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, minimum = 0x10000;
        }
        // The size test comes first so that the loop can't read past the end.
        bool valid = length != 0 && i + length <= size;
        // Masks off the length marker of the lead byte. For E2 82 AC it leaves 2, and the loop
        // makes 0x82 and then 0x20AC of it.
        std::uint32_t point = length ? (lead & (0xFF >> (length + 1))) : 0;
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (bytes[i + k] & 0xC0) == 0x80;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates are
        // rejected too.
        valid = valid && point >= minimum && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
        if (valid) {
            out.append(reinterpret_cast<const char*>(bytes + i), length);
            i += length;
        } else {
            out += replacement;
            // Moves on by one byte only, so a valid character right after a bad byte is kept. A
            // cut-off E2 82 at the end gives two replacements.
            ++i;
        }
    }
    return out;
}

}  // namespace

ServiceAdvertiser::Txt ServiceAdvertiser::parseTXT(const std::vector<std::uint8_t>& record) {
    Txt txt;
    std::size_t at = 0;
    while (at < record.size()) {
        const std::size_t length = record[at];
        // An entry that ends exactly at the last byte still passes.
        if (length == 0 || at + 1 + length > record.size()) break;
        const std::string entry = validUtf8(record.data() + at + 1, length);
        // Split at the first "=", so "a=b=c" gives "a" the value "b=c". An entry without one reads
        // the same as one with an empty value.
        const auto equals = entry.find('=');
        if (equals == std::string::npos) {
            txt[entry] = "";
        } else {
            txt[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        at += 1 + length;
    }
    return txt;
}

}  // namespace velmarin
