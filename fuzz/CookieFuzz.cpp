// Feeds arbitrary Set-Cookie text, host and path to the cookie parser, keeps
// what it accepts in a store and asks the store for the cookies of that host.
// Only the documented limits may throw; a broken text layout in an accepted
// cookie or any sanitizer report stops the run.
//
// Input: one flag byte (bit 0: secure request), then header, host and path
// separated by new lines.
#include "corvane/http/crhttpcookie.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

using corvane::http::cookie;
using corvane::http::cookie_store;

namespace {

std::string_view take_line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

void check_layout(const cookie& c) {
    const std::string_view texts[] = {c.name(), c.value(), c.domain(), c.path(), c.domain_key()};
    std::size_t total = 0;
    for (std::string_view t : texts) total += t.size();
    if (total != c.data_size()) std::abort();
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t j = i + 1; j < 5; ++j) {
            const std::string_view a = texts[i], b = texts[j];
            if (a.empty() || b.empty()) continue;
            if (a.data() < b.data() + b.size() && b.data() < a.data() + a.size()) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool secure = data[0] & 1;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Exact-size copies, so a read past any of the three texts is caught.
    const std::string header(take_line(rest));
    const std::string host(take_line(rest));
    const std::string path(rest);

    static cookie_store store;
    if (store.size() > 1000) store.clear();
    try {
        cookie c;
        if (c.parse(header, host, secure, path)) {
            check_layout(c);
            store.insert(std::move(c));
        }
        for (const cookie& found : store.find(host, path, secure)) check_layout(found);
    } catch (const std::range_error&) {
    } catch (const std::overflow_error&) {
    } catch (const std::length_error&) {
    }
    return 0;
}
