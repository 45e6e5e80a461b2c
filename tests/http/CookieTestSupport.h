// Helpers shared by the cookie tests: a clock that tests move by hand, a
// check of the cookie's buffer layout and one of exception texts.
#pragma once

#include "corvane/http/crhttpcookie.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <string_view>

namespace corvane_test {

// The clock a cookie reads through a plain function pointer. Each TestClock
// object puts it back to `start` when made and when gone.
class TestClock {
public:
    static inline const boost::posix_time::ptime start{boost::gregorian::date(2031, 5, 17),
                                                       boost::posix_time::hours(12)};
    TestClock() { current() = start; }
    ~TestClock() { current() = start; }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    static boost::posix_time::ptime now() { return current(); }
    void advance(boost::posix_time::time_duration step) { current() += step; }

private:
    static boost::posix_time::ptime& current() {
        static boost::posix_time::ptime value = start;
        return value;
    }
};

// `call` throws an `Exception` whose text is `text`.
template <class Exception, class Call>
void expectThrowWithText(Call call, const char* text) {
    try {
        call();
        ADD_FAILURE() << "no exception; expected \"" << text << "\"";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

// The five texts are valid, do not overlap and together fill the buffer.
inline void expectCoversBuffer(const corvane::http::cookie& c) {
    std::string_view texts[5];
    ASSERT_NO_THROW({
        texts[0] = c.name();
        texts[1] = c.value();
        texts[2] = c.domain();
        texts[3] = c.path();
        texts[4] = c.domain_key();
    });
    std::size_t total = 0;
    for (std::string_view t : texts) total += t.size();
    EXPECT_EQ(total, c.data_size());
    for (int i = 0; i < 5; ++i) {
        for (int j = i + 1; j < 5; ++j) {
            if (texts[i].empty() || texts[j].empty()) continue;
            const bool apart = texts[i].data() + texts[i].size() <= texts[j].data() ||
                               texts[j].data() + texts[j].size() <= texts[i].data();
            EXPECT_TRUE(apart) << "texts " << i << " and " << j << " overlap";
        }
    }
}

}  // namespace corvane_test
