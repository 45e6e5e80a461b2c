// Error codes made from errno values and from the generic conditions, and
// the exception of a write that did not complete.
#pragma once

#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

namespace corvane {
namespace http {

inline boost::system::error_code systemError(int value) {
    return boost::system::error_code(value, boost::system::system_category());
}

inline boost::system::error_code genericError(boost::system::errc::errc_t value) {
    return boost::system::errc::make_error_code(value);
}

[[noreturn]] inline void throwIoError() {
    throw boost::system::system_error(genericError(boost::system::errc::io_error));
}

}  // namespace http
}  // namespace corvane
