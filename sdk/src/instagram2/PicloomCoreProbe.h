// Where the core fetches its internal-settings JSON from: the first URL of a
// list that answers.
#pragma once

#include "corvane/http/application_context.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

struct PicloomCore::Probe {
    explicit Probe(http::HttpApplicationContext&) {}

    void setUrls(const std::vector<std::string>& list) {
        boost::lock_guard<boost::mutex> lock(mutex);
        urls = list;
    }
    // The body of the first URL that answered, or "".
    bool probe() { return false; }
    std::string text() {
        boost::lock_guard<boost::mutex> lock(mutex);
        return current;
    }

    boost::mutex mutex;
    std::vector<std::string> urls;
    std::string current;
};

}  // namespace instagram2
}  // namespace corvane
