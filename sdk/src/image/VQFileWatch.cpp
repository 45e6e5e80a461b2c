#include "corvane/image/file_watch.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {
namespace image {

namespace shares {

namespace {

struct mount {
    std::string point;
    id share = 0;
};

// How long a read of the mount table serves later questions.
constexpr std::int64_t kTableMs = 1000;
// How long the thread that gave up a call waits for the look at its share.
constexpr std::int64_t kLookGraceMs = 1000;

std::int64_t steady_now() {
    return file_watch::steady_ms();
}

// "major:minor" as a share; 0 when it is not one.
id parse_device(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return 0;
    try {
        const unsigned long major = std::stoul(text.substr(0, colon));
        const unsigned long minor = std::stoul(text.substr(colon + 1));
        return (std::uint64_t(major) << 32 | minor) + 1;
    } catch (...) {
        return 0;
    }
}

// Blanks, tabs, line feeds and backslashes come as octal escapes.
std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<mount> read_table() {
    std::vector<mount> table;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    // A busy machine has a few hundred lines.
    for (int lines = 0; lines < 100000 && std::getline(in, line); ++lines) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (fields.size() < 5 && at <= line.size()) {
            const std::size_t blank = line.find(' ', at);
            fields.push_back(
                line.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
            if (blank == std::string::npos) break;
            at = blank + 1;
        }
        if (fields.size() < 5) continue;
        const id share = parse_device(fields[2]);
        if (share != 0) table.push_back(mount{unescape(fields[4]), share});
    }
    return table;
}

struct share_state {
    // Given-up calls still waiting in the kernel.
    int held = 0;
    // A call was given up and the share has not answered since.
    bool unanswered = false;
    // A look at the share is under way.
    bool looking = false;
    std::string point;
};

// Never destroyed: looks and held calls may end while the process exits.
struct registry {
    std::mutex mutex;
    std::condition_variable answered;
    std::unordered_map<id, share_state> states;
    std::vector<mount> table;
    bool table_read = false;
    std::int64_t table_at = 0;
};

registry& the_registry() {
    static registry* const instance = new registry;
    return *instance;
}

void look_at(id share, std::string point) {
    pthread_setname_np(pthread_self(), "share-look");
    // Asks the file system itself (a statfs is always answered by it, never
    // by a cache), on a thread that nothing waits for.
    struct statfs about;
    (void)::statfs(point.c_str(), &about);
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    share_state& state = r.states[share];
    state.looking = false;
    state.unanswered = false;
    r.answered.notify_all();
}

}  // namespace

id of_path(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char here[4096];
        if (!::getcwd(here, sizeof here)) return 0;
        absolute = std::string(here) + "/" + path;
    }
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::int64_t now = steady_now();
    if (!r.table_read || now - r.table_at >= kTableMs) {
        r.table = read_table();
        r.table_read = true;
        r.table_at = now;
    }
    const mount* best = nullptr;
    for (const mount& m : r.table) {
        const bool under =
            m.point == "/" || absolute == m.point ||
            (absolute.size() > m.point.size() &&
             absolute.compare(0, m.point.size(), m.point) == 0 && absolute[m.point.size()] == '/');
        if (under && (!best || m.point.size() >= best->point.size())) best = &m;
    }
    if (!best) return 0;
    share_state& state = r.states[best->share];
    if (state.point.empty()) state.point = best->point;
    return best->share;
}

id of_descriptor(int fd) {
    struct statx about {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &about) != 0) return 0;
    return (std::uint64_t(about.stx_dev_major) << 32 | about.stx_dev_minor) + 1;
}

bool silent(id share) {
    if (share == 0) return false;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.states.find(share);
    return found != r.states.end() && (found->second.unanswered || found->second.held >= kHeldCap);
}

int held(id share) {
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.states.find(share);
    return found == r.states.end() ? 0 : found->second.held;
}

void given_up(id share) {
    if (share == 0) return;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    share_state& state = r.states[share];
    ++state.held;
    state.unanswered = true;
    if (state.looking || state.point.empty()) return;
    state.looking = true;
    try {
        std::thread(&look_at, share, state.point).detach();
    } catch (const std::system_error&) {
        // Without a look only a returning call tells that the share answers.
        state.looking = false;
    }
}

void wait_for_look(id share) {
    if (share == 0) return;
    registry& r = the_registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.answered.wait_for(lock, std::chrono::milliseconds(kLookGraceMs),
                        [&] { return !r.states[share].looking; });
}

void held_returned(id share) {
    if (share == 0) return;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    share_state& state = r.states[share];
    if (state.held > 0) --state.held;
    state.unanswered = false;
}

void reset_for_tests() {
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& entry : r.states) {
        entry.second.held = 0;
        entry.second.unanswered = false;
    }
}

}  // namespace shares

std::int64_t file_watch::steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

file_watch::file_watch(clock now) : now_(now ? std::move(now) : clock(&steady_ms)) {}

bool file_watch::begin_call() {
    return begin_call(0, false);
}

bool file_watch::begin_call(shares::id share, bool reading) {
    const std::int64_t at = now_();
    const bool silent = shares::silent(share);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    if (silent) {
        refused_ = true;
        return false;
    }
    since_ = at;
    share_ = share;
    reading_ = reading;
    counted_ = false;
    return true;
}

void file_watch::end_call(std::int64_t bytes) {
    bool reading;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reading = reading_;
    }
    // Only a read's time counts once it ended.
    const std::int64_t at = reading ? now_() : 0;
    shares::id returned = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reading && reading_ && since_ >= 0) {
            read_ms_ += std::max<std::int64_t>(at - since_, 0);
            if (bytes > 0) read_bytes_ += bytes;
        }
        if (counted_) returned = share_;
        since_ = -1;
        reading_ = false;
        counted_ = false;
    }
    if (returned) shares::held_returned(returned);
}

std::int64_t file_watch::waiting_since() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return since_;
}

bool file_watch::overdue_locked(std::int64_t answer_ms, std::int64_t at) const {
    if (since_ < 0) return false;
    const std::int64_t call = at - since_;
    if (call >= answer_ms) return true;
    if (!reading_) return false;
    const std::int64_t total = read_ms_ + call;
    return total >= answer_ms && read_bytes_ * 1000 < kLeastBytesPerSecond * total;
}

bool file_watch::overdue(std::int64_t answer_ms) const {
    const std::int64_t at = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    return overdue_locked(answer_ms, at);
}

std::int64_t file_watch::overdue_in(std::int64_t answer_ms) const {
    const std::int64_t at = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    if (since_ < 0) return -1;
    if (overdue_locked(answer_ms, at)) return 0;
    const std::int64_t call = at - since_;
    std::int64_t left = answer_ms - call;
    if (reading_) {
        // The whole read is overdue once its time reaches both the bound and
        // what its bytes would take at the least rate.
        const std::int64_t needed =
            std::max(answer_ms, read_bytes_ * 1000 / kLeastBytesPerSecond + 1);
        left = std::min(left, needed - (read_ms_ + call));
    }
    return std::max<std::int64_t>(left, 0);
}

bool file_watch::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    return since_ >= 0;
}

bool file_watch::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

bool file_watch::give_up() {
    stop();
    return note_held();
}

bool file_watch::note_held() {
    shares::id counted = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (since_ < 0) return false;
        if (!counted_ && share_ != 0) {
            counted_ = true;
            counted = share_;
            shares::given_up(counted);
        }
    }
    // Outside the lock: the held call may return meanwhile.
    shares::wait_for_look(counted);
    return true;
}

shares::id file_watch::share() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return share_;
}

bool file_watch::refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

}  // namespace image
}  // namespace corvane
