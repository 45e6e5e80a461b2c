/*
 * Checks the ways of starting a log record: free functions with or without a channel, one global
 * logger shared by the process, and logger_t objects that carry fixed attributes. A LogCapture
 * collects what reaches the core, and the tests compare severity, message and the optional
 * channel, class name and tag. Optional attributes are part of the contract, so their absence is
 * checked too.
 */
#include "corvane/log_sources.h"

#include "../support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using namespace corvane;
using corvane_test::captured_record;
using corvane_test::LogCapture;

// The expected names fit this reading: look at the text before the first '<', take what follows
// its last "::", and add "<...>" if there were template arguments. Without a "::" in that part the
// result is empty, so "vector<std::string>" gives nothing although its argument is qualified.
TEST(ShortClassName, Table) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Gui::Translator", "Translator"},
        {"corvane::http::HttpDownloaderImpl", "HttpDownloaderImpl"},
        {"a::b<c::d>", "b<...>"},
        {"std::vector<int>", "vector<...>"},
        {"Translator", ""},
        {"", ""},
        {"vector<std::string>", ""},
        {"a::b<c>::inner", "b<...>"},
    };
    for (const auto& c : cases) EXPECT_EQ(short_class_name(c.name), c.expected) << c.name;
}

TEST(LogTrivial, SeverityOnlyNoChannel) {
    LogCapture capture;
    log_trivial(3, std::string("warned"));
    log_trivial(4, "failed");
    // Without a severity argument the record gets 2, info.
    log_trivial(boost::format("info %1%") % 7);
    log_trivial(0, boost::format("trace %1%") % "x");
    log_trivial(5, "deep", boost::format("fatal %1%") % 1);

    const auto records = capture.records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].severity, 3);
    EXPECT_EQ(records[0].message, "warned");
    EXPECT_FALSE(records[0].channel);
    EXPECT_EQ(records[1].severity, 4);
    EXPECT_EQ(records[1].message, "failed");
    EXPECT_EQ(records[2].severity, 2);
    EXPECT_EQ(records[2].message, "info 7");
    EXPECT_EQ(records[3].severity, 0);
    EXPECT_EQ(records[3].message, "trace x");
    EXPECT_FALSE(records[3].channel);
    EXPECT_EQ(records[4].severity, 5);
    EXPECT_EQ(records[4].message, "fatal 1");
    // The channel is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(records[4].channel);
    EXPECT_EQ(*records[4].channel, "deep");
}

TEST(LogTrivial, NothingWhenLoggingIsDisabled) {
    LogCapture capture;
    boost::log::core::get()->set_logging_enabled(false);
    log_trivial(4, "dropped");
    log_channel(4, "Net", "dropped");
    logger_t<false> lg("Net");
    lg.write(4, "dropped");
    // The switch belongs to the shared core and not to the capture, so it must be turned back on
    // for the tests that follow.
    boost::log::core::get()->set_logging_enabled(true);
    EXPECT_TRUE(capture.records().empty());
}

TEST(GlobalLogger, OneObjectChannelPerRecord) {
    // The same object serves all channels, so the channel has to be given with each record and
    // must not stick from the previous one.
    EXPECT_EQ(&global_logger(), &global_logger());
    LogCapture capture;
    log_channel(2, "app_Gui", "one");
    log_channel(3, "Net", "two");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(*records[0].channel, "app_Gui");
    EXPECT_EQ(records[0].severity, 2);
    EXPECT_EQ(*records[1].channel, "Net");
    EXPECT_EQ(records[1].message, "two");
}

TEST(GlobalLogger, ConcurrentWritersKeepTheirChannels) {
    LogCapture capture;
    const int per_thread = 2000;
    auto writer = [&](const std::string& channel) {
        // The channel name doubles as the message. If choosing the channel and opening the record
        // could be interleaved between threads, the two would differ in some record.
        for (int i = 0; i < per_thread; ++i) log_channel(2, channel, channel);
    };
    std::thread a(writer, std::string("ChannelA"));
    std::thread b(writer, std::string("ChannelB"));
    a.join();
    b.join();
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u * per_thread);
    std::map<std::string, int> counts;
    for (const auto& r : records) {
        ASSERT_TRUE(r.channel);
        EXPECT_EQ(*r.channel, r.message);
        ++counts[*r.channel];
    }
    EXPECT_EQ(counts["ChannelA"], per_thread);
    EXPECT_EQ(counts["ChannelB"], per_thread);
}

struct Owner {
    int payload = 0;
};

TEST(LoggerT, ConstantAttributes) {
    LogCapture capture;
    Owner owner;
    logger_t<false> channel_only("SoftwareUpdate");
    logger_t<true> with_class("app_Gui", "Translator");
    logger_t<false> with_tag("app_Gui", "Player", &owner);
    channel_only.write(2, "a");
    with_class.write(4, "b");
    with_tag.write(1, "c");
    // The logger also works with the Boost.Log macro; the enumerator warning arrives as severity
    // 3.
    BOOST_LOG_SEV(with_tag, log_severity::warning) << "d";

    const auto records = capture.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(*records[0].channel, "SoftwareUpdate");
    EXPECT_FALSE(records[0].class_name);
    EXPECT_FALSE(records[0].tag);
    EXPECT_EQ(records[1].severity, 4);
    EXPECT_EQ(*records[1].class_name, "Translator");
    EXPECT_FALSE(records[1].tag);
    EXPECT_EQ(*records[2].class_name, "Player");
    ASSERT_TRUE(records[2].tag);
    // The tag is the owner's address itself, with nothing read from the object.
    EXPECT_EQ(*records[2].tag, static_cast<const void*>(&owner));
    EXPECT_EQ(records[3].severity, 3);
    EXPECT_EQ(records[3].message, "d");
}

// The application's component loggers derive from logger_t.
template <bool B>
class component_logger : public logger_t<B> {
public:
    // The self pointer is passed on as the tag, so records can be told apart by component
    // instance.
    explicit component_logger(const void* self) : logger_t<B>("app_Gui", "Component", self) {}
};

TEST(LoggerT, SharedBetweenThreadsWhenThreadSafe) {
    LogCapture capture;
    component_logger<false> lg(&capture);
    std::thread a([&] {
        for (int i = 0; i < 500; ++i) lg.write(2, "a");
    });
    for (int i = 0; i < 500; ++i) lg.write(2, "main");
    a.join();
    // Both threads write 500 records through one logger object, and none may be lost.
    EXPECT_EQ(capture.records().size(), 1000u);
}

}  // namespace
