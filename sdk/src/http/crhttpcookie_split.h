// Splitting a text into a bounded number of pieces, shared by the cookie,
// its parser and the cookie store.
#pragma once

#include <boost/throw_exception.hpp>

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace corvane {
namespace http {
namespace detail {

// Fills `pieces` with the parts of `text` between `separator`s and returns how
// many there are. An empty text has none; a final separator adds no empty
// piece, while leading and doubled separators do. More than N pieces throw
// std::range_error "can't split range".
template <std::size_t N>
std::size_t split(std::string_view text, char separator, std::array<std::string_view, N>& pieces) {
    std::size_t count = 0;
    std::size_t position = 0;
    while (position < text.size() || (count == 0 && !text.empty())) {
        if (count == N) BOOST_THROW_EXCEPTION(std::range_error("can't split range"));
        const std::size_t next = text.find(separator, position);
        if (next == std::string_view::npos) {
            pieces[count++] = text.substr(position);
            break;
        }
        pieces[count++] = text.substr(position, next - position);
        position = next + 1;
    }
    return count;
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
