// The value of a Basic Authorization or Proxy-Authorization field.
#pragma once

#include <string>

namespace corvane {
namespace http {
namespace detail {

// "Basic " and the Base64 of "user:password"; empty parts stay empty
// ("abc" and "" give the Base64 of "abc:").
std::string makeBasicAuthorization(const std::string& user, const std::string& password);

}  // namespace detail
}  // namespace http
}  // namespace corvane
