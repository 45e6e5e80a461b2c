// Outside bytes through the advertisement feed parse and the banner draw.
// A drawn banner must come from the context asked for, or from one without
// a name.
#include "corvane/advertisement/feed.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each parse announces itself on standard output; not here.
    static std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf());
    quiet.str(std::string());
    std::istringstream feed(std::string(reinterpret_cast<const char*>(data), size));
    corvane::advertisement::provider::contexts contexts;
    try {
        contexts = corvane::advertisement::details::parseFeed(feed, "slideshow", "ubuntu-64",
                                                              "2.0.1.1055", "US", "en");
    } catch (const std::exception&) {
        return 0;
    }
    const auto list = contexts;
    corvane::advertisement::provider ads(std::move(contexts));
    for (const std::string name : {"", "top", "side"}) {
        const auto banner = ads.nextInstance(name);
        if (!banner) continue;
        bool known = false;
        for (const auto& context : list) {
            if (!context->id.empty() && context->id != name) continue;
            for (const auto& rotation : context->banners)
                known = known || rotation->id == banner->id();
            break;
        }
        if (!known) std::abort();
    }
    return 0;
}
