// Where the photo service lives on the web.
//
// Every part of the photo-service client and its parsers that writes or
// recognises a service address takes it from here, so the values are
// defined once.
#pragma once

#include <string>

namespace corvane {
namespace instagram {

struct ServiceAddresses {
    // The https origin of the service's web pages, without a trailing slash.
    std::string webOrigin = "https://www.instagram.com";
    // The bare domain, without "www."; the "www." variant and the API host
    // are formed from it.
    std::string hostName = "instagram.com";
    // Scheme of the service's app links ("<scheme>://user?username=...").
    std::string appLinkScheme = "instagram";
};

// The addresses in use; any thread.
const ServiceAddresses& serviceAddresses();
// Replaces the addresses in use (a test domain, a mirror). Only at start-up,
// before any other thread reads them: readers hold references, no lock.
void setServiceAddresses(const ServiceAddresses& addresses);

// The web page of a post: the web origin, "/p/", the short code and "/".
std::string postUrl(const std::string& shortcode);

}  // namespace instagram
}  // namespace corvane
