// What the tests of the import's request operations share: a core against
// the fake service whose working-pool thread is known, operations started
// on that pool as the parse process starts them, and a callback that tells
// when and where it ran.
#pragma once

#include "../support/WaitBound.h"
#include "ServiceCoreFixture.h"

#include <boost/function.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace corvane_test {

// The callback of one operation. Its state outlives the test body, so a
// late call after a failed wait stays harmless.
class Resumption {
public:
    boost::function<void()> callback() {
        const std::shared_ptr<State> state = state_;
        return [state] {
            std::lock_guard<std::mutex> lock(state->mutex);
            ++state->calls;
            state->thread = std::this_thread::get_id();
            state->called.notify_all();
        };
    }

    // True once the callback ran, within ten seconds.
    bool wait() const {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->called.wait_for(lock, corvane_test::kRequestWaitBound,
                                       [this] { return state_->calls > 0; });
    }
    int calls() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->calls;
    }
    std::thread::id thread() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->thread;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable called;
        int calls = 0;
        std::thread::id thread;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class OperationFixture : public ServiceCoreFixture {
protected:
    void SetUp() override {
        ServiceCoreFixture::SetUp();
        std::promise<std::thread::id> id;
        core->post([&id] { id.set_value(std::this_thread::get_id()); });
        workingThread = id.get_future().get();
    }

    // Runs `start` on the working pool, where the parse process runs.
    void startOnPool(const boost::function<void()>& start) { core->post(start); }

    // Waits for the callback and checks that it came once, on the pool.
    void expectResumedOnPool(const Resumption& resumption) const {
        ASSERT_TRUE(resumption.wait()) << "the callback did not come";
        EXPECT_EQ(resumption.thread(), workingThread);
        EXPECT_EQ(resumption.calls(), 1);
    }

    std::thread::id workingThread;
};

// The decoded "variables" parameter of a GraphQL request target.
inline std::string graphqlVariables(const std::string& target) {
    const std::string key = "variables=";
    const std::size_t at = target.find(key);
    return at == std::string::npos ? std::string() : formDecode(target.substr(at + key.size()));
}

// A page that embeds `json` as its shared data.
inline std::string sharedDataPage(const std::string& json) {
    return "<html><head></head><body><script type=\"text/javascript\">window._sharedData = " +
           json + ";</script></body></html>";
}

}  // namespace corvane_test
