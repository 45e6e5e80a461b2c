// Appcast documents as the tests write them.
#pragma once

#include <string>

namespace softwareupdate_test {

// An RSS appcast whose channel holds `items`.
inline std::string appcastFeed(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\"><channel><title>Updates</title>" +
           items + "</channel></rss>";
}

}  // namespace softwareupdate_test
