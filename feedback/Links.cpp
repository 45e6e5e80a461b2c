/*
 * Owns the process-wide Links object, which setInstance swaps.
 */
#include "feedback/Links.h"

namespace Feedback {

namespace {

std::unique_ptr<Links>& held() {
    static std::unique_ptr<Links> links;
    return links;
}

}  // namespace

Links::~Links() = default;

Links* Links::instance() {
    return held().get();
}

void Links::setInstance(std::unique_ptr<Links> links) {
    // Pointers obtained from instance() earlier dangle once the previous object is deleted.
    std::unique_ptr<Links> previous = std::move(held());
    held() = std::move(links);
    previous.reset();
}

}  // namespace Feedback
