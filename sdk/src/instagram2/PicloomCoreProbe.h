// Where the core fetches its internal-settings JSON from: the first URL of a
// list that answers.
#pragma once

#include "corvane/http/application_context.h"
#include "corvane/http/url_list_probe.h"
#include "corvane/instagram2/picloom_core.h"

#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

struct PicloomCore::Probe {
    explicit Probe(http::HttpApplicationContext& context) : source(context) {}

    void setUrls(const std::vector<std::string>& list) { source.setUrls(list); }
    // Tries the list from its start; true when a URL answered.
    bool probe() { return source.probe(); }
    // The body of the last URL that answered, or "".
    std::string text() { return source.content(); }

    http::UrlListProbe source;
};

}  // namespace instagram2
}  // namespace corvane
