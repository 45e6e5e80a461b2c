// Error codes made from errno values and from the generic conditions.
#pragma once

#include <boost/system/error_code.hpp>

namespace corvane {
namespace http {

inline boost::system::error_code systemError(int value) {
    return boost::system::error_code(value, boost::system::system_category());
}

inline boost::system::error_code genericError(boost::system::errc::errc_t value) {
    return boost::system::errc::make_error_code(value);
}

}  // namespace http
}  // namespace corvane
