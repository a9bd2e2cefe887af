#include "FuzzInput.h"

#include "speech/models/HFTreeLister.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One page of the hub's file listing; folders are not listed further.
    const velmarin::HFTreeLister::Fetch fetch = [&](const velmarin::Url&, std::stop_token) {
        velmarin::HFTreeLister::Page page;
        page.body = std::string(velmarin::fuzz::text(data, size));
        page.response.status = 200;
        return page;
    };
    const auto include = [](const std::string&, bool isDirectory) { return !isDirectory; };
    try {
        velmarin::HFTreeLister::listTree("org/model", "main", "", include, fetch);
    } catch (const std::exception&) {}
    return 0;
}
