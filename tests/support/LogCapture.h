// Test helpers: a Boost.Log sink that keeps the records it sees, a scoped
// redirection of one level of the media log, and of a standard stream.
#pragma once

#include "corvane/log.h"
#include "corvane/log_sources.h"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/core/record_view.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace corvane_test {

struct captured_record {
    int severity = -1;
    std::string message;
    boost::optional<std::string> channel;
    boost::optional<std::string> class_name;
    boost::optional<const void*> tag;
};

class capture_backend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::concurrent_feeding> {
public:
    void consume(const boost::log::record_view& rec) {
        captured_record r;
        if (auto s = boost::log::extract<boost::log::trivial::severity_level>("Severity", rec))
            r.severity = static_cast<int>(*s);
        if (auto m = boost::log::extract<std::string>("Message", rec)) r.message = *m;
        if (auto c = boost::log::extract<std::string>("Channel", rec)) r.channel = *c;
        if (auto c = boost::log::extract<std::string>("Class", rec)) r.class_name = *c;
        if (auto t = boost::log::extract<const void*>("Tag", rec)) r.tag = *t;
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(r);
    }
    std::vector<captured_record> records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<captured_record> records_;
};

// Attaches a capturing sink to the core for the life of the object, with
// logging enabled and no global filter; leaves the core without sinks.
class LogCapture {
public:
    LogCapture() : backend_(boost::make_shared<capture_backend>()) {
        auto core = boost::log::core::get();
        core->remove_all_sinks();
        core->reset_filter();
        corvane::set_log_severity_floor(0);
        core->set_logging_enabled(true);
        sink_ = boost::make_shared<sink_type>(backend_);
        core->add_sink(sink_);
    }
    ~LogCapture() {
        auto core = boost::log::core::get();
        core->remove_sink(sink_);
        core->reset_filter();
        core->set_logging_enabled(true);
    }
    std::vector<captured_record> records() const { return backend_->records(); }

private:
    typedef boost::log::sinks::synchronous_sink<capture_backend> sink_type;
    boost::shared_ptr<capture_backend> backend_;
    boost::shared_ptr<sink_type> sink_;
};

// Redirects one level of the media log (log_error, log_warning, log_info...)
// into a string for the life of the object.
class LevelLogCapture {
public:
    explicit LevelLogCapture(corvane::level_stream& level) : level_(level), saved_(level.stream()) {
        level_.set_stream(&text_);
    }
    ~LevelLogCapture() { level_.set_stream(saved_); }
    LevelLogCapture(const LevelLogCapture&) = delete;
    LevelLogCapture& operator=(const LevelLogCapture&) = delete;
    std::string text() const { return text_.str(); }

private:
    corvane::level_stream& level_;
    std::ostream* saved_;
    std::ostringstream text_;
};

// Points a standard stream at a string buffer for the life of the object.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream)
        : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
    ~StreamCapture() { stream_.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostream& stream_;
    std::ostringstream buffer_;
    std::streambuf* old_;
};

}  // namespace corvane_test
