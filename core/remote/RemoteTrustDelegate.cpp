/*
 * Judges a peer's certificate in two stages: a pinned fingerprint, when there is one, is compared
 * first, then OpenSSL checks the leaf against a store holding only that leaf. Only the first stage
 * touches the shared rejection flag. Certificates after the leaf are ignored.
 */
#include "remote/RemoteTrustDelegate.h"

#include "remote/OpenSslPointers.h"
#include "remote/RemoteTLSIdentity.h"

namespace velmarin {

// A null `rejection` is replaced by a new flag, so trusts() can set it without a null check.
RemoteTrustDelegate::RemoteTrustDelegate(std::optional<std::string> fingerprint, std::shared_ptr<Rejection> rejection)
    : fingerprint_(std::move(fingerprint)),
      rejection_(rejection ? std::move(rejection) : std::make_shared<Rejection>()) {}

bool RemoteTrustDelegate::trusts(const std::vector<std::string>& chain) const noexcept {
    if (chain.empty() || chain.front().empty()) return false;
    const std::string& leafDer = chain.front();
    if (fingerprint_ && RemoteTLSIdentity::fingerprint(leafDer) != *fingerprint_) {
        rejection_->set();
        return false;
    }
    // The leaf alone as the anchor: a plain X.509 evaluation (validity,
    // critical extensions) without any other authority or network fetch.
    const openssl::Certificate leaf = openssl::certificateFromDer(leafDer);
    openssl::Store anchors(X509_STORE_new());
    openssl::StoreContext evaluation(X509_STORE_CTX_new());
    bool trusted = leaf && anchors && evaluation && X509_STORE_add_cert(anchors.get(), leaf.get()) == 1 &&
                   X509_STORE_CTX_init(evaluation.get(), anchors.get(), leaf.get(), nullptr) == 1;
    if (trusted) {
        // Without this flag OpenSSL wants a chain that ends in a self-signed root, so a leaf
        // issued by some authority would fail although it is in the store.
        X509_STORE_CTX_set_flags(evaluation.get(), X509_V_FLAG_PARTIAL_CHAIN);
        trusted = X509_verify_cert(evaluation.get()) == 1;
    }
    openssl::takeErrors();
    return trusted;
}

}  // namespace velmarin
