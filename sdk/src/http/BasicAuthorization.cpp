/*
 * Builds the value of an HTTP Basic authorization header: user and password are joined by a colon,
 * then base64-encoded.
 */
#include "corvane/http/basic_authorization.h"

#include "corvane/utils.h"

#include <boost/format.hpp>

namespace corvane {
namespace http {
namespace detail {

std::string makeBasicAuthorization(const std::string& user, const std::string& password) {
    return "Basic " + base64_encode((boost::format("%1%:%2%") % user % password).str());
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
