// Reading the analytics events a test collector received.
#pragma once

#include "feedback/AnalyticsCollector.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace corvane_test {

// The collector's hits whose query holds `part`.
inline std::size_t hitsWith(const AnalyticsCollector& collector, const std::string& part) {
    std::size_t count = 0;
    for (const auto& hit : collector.hits()) count += hit.uri.find(part) != std::string::npos;
    return count;
}

// Sends a marker event and waits for it: the events sent before it have
// arrived by then, since the test pool sends one request at a time, in order.
inline bool analyticsMarkerArrived(const AnalyticsCollector& collector) {
    Feedback::Analytics::addEvent(QStringLiteral("Test"), QStringLiteral("Marker"));
    return processEventsUntil([&] { return hitsWith(collector, "&ec=Test&ea=Marker") == 1; },
                              corvane_test::kRequestWaitBound);
}

}  // namespace corvane_test
