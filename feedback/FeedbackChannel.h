// The log channel of the feedback services.
#pragma once

namespace Feedback {

struct FeedbackChannel {
    static const char* name() { return "Feedback"; }
};

}  // namespace Feedback
