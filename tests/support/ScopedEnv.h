// Sets one environment variable for the life of the object and restores the
// earlier value (or its absence) afterwards. TZ is applied to the C library's
// local time both ways.
#pragma once

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace corvane_test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
        apply();
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
        apply();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply() const {
        if (name_ == "TZ") tzset();
    }

    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace corvane_test
