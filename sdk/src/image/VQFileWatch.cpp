#include "corvane/image/file_watch.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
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
    int number = 0;
    int parent = 0;
    std::string point;
    id share = 0;
};

// How long a read of the mount table serves later questions.
constexpr std::int64_t kTableMs = 1000;
// How long wait_for_look waits for a look at a share.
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

int parse_int(const std::string& text) {
    try {
        return std::stoi(text);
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

// The mounts in the order they were made.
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
        mount m;
        m.number = parse_int(fields[0]);
        m.parent = parse_int(fields[1]);
        m.share = parse_device(fields[2]);
        m.point = unescape(fields[4]);
        if (m.share != 0) table.push_back(std::move(m));
    }
    return table;
}

bool holds(const std::string& point, const std::string& path) {
    return point == "/" || path == point ||
           (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
            path[point.size()] == '/');
}

// The mount that `path` (absolute, without links) reaches: from the root
// mount down, at each step the latest mount made on the one reached whose
// point holds the path. A mount made later on a folder that holds an
// earlier one's point (its parent mounted over, say) hides that earlier one
// and everything mounted on it.
const mount* visible_mount(const std::vector<mount>& table, const std::string& path) {
    const auto listed = [&table](int number) {
        return std::any_of(table.begin(), table.end(),
                           [number](const mount& m) { return m.number == number; });
    };
    const mount* at = nullptr;
    for (const mount& m : table)
        if (m.point == "/" && (m.parent == m.number || !listed(m.parent))) at = &m;
    if (!at) {
        // No root listed (a table cut short): the deepest point holding it.
        for (const mount& m : table)
            if (holds(m.point, path) && (!at || m.point.size() >= at->point.size())) at = &m;
        return at;
    }
    // Each step goes to a mount made later than the one before: at most the
    // table's length of steps.
    for (std::size_t steps = 0; steps < table.size(); ++steps) {
        const mount* next = nullptr;
        for (const mount& m : table)
            if (m.parent == at->number && &m != at && holds(m.point, path)) next = &m;
        if (!next) break;
        at = next;
    }
    return at;
}

// The mount with `mount_id`; null when the table has none.
const mount* mount_by_id(const std::vector<mount>& table, int mount_id) {
    for (const mount& m : table)
        if (m.number == mount_id) return &m;
    return nullptr;
}

struct share_state {
    // Given-up calls still waiting in the kernel.
    int held = 0;
    // A call was given up and the share has not answered since.
    bool suspect = false;
    std::int64_t suspect_since = 0;
    // How long the share has to answer once a call was given up.
    std::int64_t bound_ms = kLookMs;
    // A look at the share is under way, and since when it asks the share
    // itself (-1 while its thread has not started asking).
    bool looking = false;
    std::int64_t look_began = -1;
    // The latest answer of the share: a read that returned, a held call
    // that returned, a look that answered; -1 before the first.
    std::int64_t answered_at = -1;
    std::string point;
};

// Never destroyed: looks and held calls may end while the process exits.
struct registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<id, share_state> states;
    std::vector<mount> table;
    bool table_read = false;
    std::int64_t table_at = 0;
    bool looks_held = false;
    int next_listener = 1;
    std::map<int, std::function<void(id)>> listeners;
    // Given-up calls still in the kernel, by the file their reader named.
    std::unordered_map<std::string, int> held_files;
};

registry& the_registry() {
    static registry* const instance = new registry;
    return *instance;
}

// The table, read again when it is older than kTableMs or `stale`.
const std::vector<mount>& table_locked(registry& r, bool stale = false) {
    const std::int64_t now = steady_now();
    if (stale || !r.table_read || now - r.table_at >= kTableMs) {
        r.table = read_table();
        r.table_read = true;
        r.table_at = now;
    }
    return r.table;
}

// When `state`, under suspicion, counts as silent unless it answers. The
// bound runs from the moment its look began asking the share, as a look
// waiting for a processor on a busy machine is no silence of the share; with
// no look, from the suspicion. -1 while the look has not begun.
std::int64_t silent_at(const share_state& state) {
    if (state.looking) return state.look_began < 0 ? -1 : state.look_began + state.bound_ms;
    return state.suspect_since + state.bound_ms;
}

bool silent_locked(const share_state& state, std::int64_t now) {
    if (!state.suspect) return false;
    const std::int64_t at = silent_at(state);
    return at >= 0 && now >= at;
}

// Notes an answer of `share`; the listeners to tell when it was suspect.
std::vector<std::function<void(id)>> answered_locked(registry& r, id share) {
    share_state& state = r.states[share];
    state.answered_at = steady_now();
    std::vector<std::function<void(id)>> tell;
    if (!state.suspect) return tell;
    state.suspect = false;
    r.changed.notify_all();
    for (const auto& entry : r.listeners) tell.push_back(entry.second);
    return tell;
}

void tell_all(const std::vector<std::function<void(id)>>& tell, id share) {
    for (const auto& listener : tell) {
        try {
            listener(share);
        } catch (...) {
            // A listener's failure is its own.
        }
    }
}

void look_at(id share, std::string point) {
    pthread_setname_np(pthread_self(), "share-look");
    // Asks the file system itself (a statfs is always answered by it, never
    // by a cache), on a thread that nothing waits for.
    registry& r = the_registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.states[share].look_began = steady_now();
    }
    r.changed.notify_all();
    struct statfs about;
    (void)::statfs(point.c_str(), &about);
    std::vector<std::function<void(id)>> tell;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.states[share].looking = false;
        r.states[share].look_began = -1;
        tell = answered_locked(r, share);
    }
    tell_all(tell, share);
}

std::string absolute_of(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[4096];
    if (!::getcwd(here, sizeof here)) return std::string();
    return std::string(here) + "/" + path;
}

}  // namespace

id of_path(const std::string& path) {
    const std::string absolute = absolute_of(path);
    if (absolute.empty()) return 0;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const mount* found = visible_mount(table_locked(r), absolute);
    if (!found) return 0;
    share_state& state = r.states[found->share];
    if (state.point.empty()) state.point = found->point;
    return found->share;
}

id of_descriptor(int fd) {
    // The kernel tells the descriptor's mount without asking its file
    // system; the mount's entry in the table names the share.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string key;
    int mount_id = -1;
    while (info >> key) {
        if (key == "mnt_id:") {
            info >> mount_id;
            break;
        }
        info.ignore(4096, '\n');
    }
    if (mount_id < 0) return 0;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const mount* found = mount_by_id(table_locked(r), mount_id);
    // A mount made since the table was read.
    if (!found) found = mount_by_id(table_locked(r, true), mount_id);
    if (!found) return 0;
    share_state& state = r.states[found->share];
    if (state.point.empty()) state.point = found->point;
    return found->share;
}

bool silent(id share) {
    if (share == 0) return false;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.states.find(share);
    return found != r.states.end() && silent_locked(found->second, steady_now());
}

bool answering(id share) {
    if (share == 0) return true;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.states.find(share);
    return found == r.states.end() || !found->second.suspect;
}

int held(id share) {
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.states.find(share);
    return found == r.states.end() ? 0 : found->second.held;
}

bool may_replace(id share) {
    return held(share) <= kHeldCap;
}

std::int64_t answer_age(id share) {
    if (share == 0) return -1;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.states.find(share);
    if (found == r.states.end() || found->second.answered_at < 0) return -1;
    return steady_now() - found->second.answered_at;
}

namespace {

// Puts `share` under suspicion, unless it is already, and starts a look at
// it unless one is under way. The share has the bound to answer.
void suspect_locked(registry& r, share_state& state, id share, std::int64_t answer_ms) {
    if (!state.suspect) {
        state.suspect = true;
        state.suspect_since = steady_now();
        state.bound_ms = std::max<std::int64_t>(answer_ms, 1);
    }
    if (state.looking || state.point.empty() || r.looks_held) return;
    state.looking = true;
    state.look_began = -1;
    try {
        std::thread(&look_at, share, state.point).detach();
    } catch (const std::system_error&) {
        // Without a look only a returning call tells that the share answers.
        state.looking = false;
    }
}

}  // namespace

void given_up(id share, std::int64_t answer_ms) {
    if (share == 0) return;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    share_state& state = r.states[share];
    ++state.held;
    suspect_locked(r, state, share, answer_ms);
}

bool ask(id share, std::int64_t answer_ms) {
    if (share == 0) return true;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    share_state& state = r.states[share];
    const std::int64_t now = steady_now();
    if (silent_locked(state, now)) return false;
    // A share that answered within the bound is busy, not asked again.
    if (state.answered_at >= 0 && now - state.answered_at < answer_ms) return true;
    suspect_locked(r, state, share, answer_ms);
    return true;
}

std::int64_t verdict_in(id share) {
    if (share == 0) return -1;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.states.find(share);
    if (found == r.states.end() || !found->second.suspect) return -1;
    const std::int64_t at = silent_at(found->second);
    // A look yet to begin leaves the share at least its bound.
    if (at < 0) return found->second.bound_ms;
    return std::max<std::int64_t>(at - steady_now(), 0);
}

void call_returned(id share, std::int64_t began_at) {
    if (share == 0) return;
    registry& r = the_registry();
    std::vector<std::function<void(id)>> tell;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto found = r.states.find(share);
        // A cache answers a look at a name at once: a call that was already
        // under way when the share fell under suspicion waited for the share
        // itself, in line behind the calls before it.
        if (found == r.states.end() || !found->second.suspect ||
            began_at > found->second.suspect_since)
            return;
        tell = answered_locked(r, share);
    }
    tell_all(tell, share);
}

bool await_verdict(id share, const std::atomic<bool>& stop) {
    if (share == 0) return true;
    registry& r = the_registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        const auto found = r.states.find(share);
        if (found == r.states.end() || !found->second.suspect) return true;
        const std::int64_t now = steady_now();
        if (silent_locked(found->second, now)) return false;
        if (stop) return true;
        // A look yet to begin tells when it does.
        const std::int64_t at = silent_at(found->second);
        const std::int64_t left = at < 0 ? found->second.bound_ms : at - now;
        r.changed.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(left, 1)));
    }
}

void wake_waiters() {
    registry& r = the_registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
    }
    r.changed.notify_all();
}

void wait_for_look(id share) {
    if (share == 0) return;
    registry& r = the_registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.changed.wait_for(lock, std::chrono::milliseconds(kLookGraceMs),
                       [&] { return !r.states[share].looking; });
}

void answered(id share) {
    if (share == 0) return;
    registry& r = the_registry();
    std::vector<std::function<void(id)>> tell;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        tell = answered_locked(r, share);
    }
    tell_all(tell, share);
}

void held_returned(id share) {
    if (share == 0) return;
    registry& r = the_registry();
    std::vector<std::function<void(id)>> tell;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        share_state& state = r.states[share];
        if (state.held > 0) --state.held;
        tell = answered_locked(r, share);
    }
    tell_all(tell, share);
}

bool file_held(const std::string& path) {
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.held_files.count(path) != 0;
}

// A given-up call into `path` waits in the kernel, or (`held` false) came
// back.
static void note_file_held(const std::string& path, bool held) {
    if (path.empty()) return;
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (held) {
        ++r.held_files[path];
        return;
    }
    const auto found = r.held_files.find(path);
    if (found != r.held_files.end() && --found->second <= 0) r.held_files.erase(found);
}

int listen(std::function<void(id)> on_answer) {
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const int token = r.next_listener++;
    r.listeners[token] = std::move(on_answer);
    return token;
}

void unlisten(int token) {
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.listeners.erase(token);
}

void reset_for_tests() {
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& entry : r.states) {
        entry.second.held = 0;
        entry.second.suspect = false;
        entry.second.answered_at = -1;
    }
    r.looks_held = false;
    r.held_files.clear();
    r.changed.notify_all();
}

void hold_looks_for_tests(bool held) {
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.looks_held = held;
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
    // A share under suspicion is waited for, within its bound, before any
    // call is made there; one that did not answer in time is refused.
    if (!shares::await_verdict(share, halted_)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopped_) refused_ = true;
        return false;
    }
    const std::int64_t at = now_();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return false;
        since_ = at;
        began_ = steady_ms();
        share_ = share;
        reading_ = reading;
        counted_ = false;
    }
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
    shares::id answered = 0;
    shares::id ended = 0;
    std::int64_t began = 0;
    std::string file_returned;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        file_returned.swap(counted_file_);
        if (since_ >= 0) ended = share_;
        began = began_;
        if (reading && reading_ && since_ >= 0) {
            read_ms_ += std::max<std::int64_t>(at - since_, 0);
            if (bytes > 0) read_bytes_ += bytes;
            answered = share_;
        }
        if (counted_) returned = share_;
        since_ = -1;
        reading_ = false;
        counted_ = false;
    }
    shares::note_file_held(file_returned, false);
    // A read that returned is the share's answer; a look at a name may have
    // come from the kernel's cache.
    if (returned)
        shares::held_returned(returned);
    else if (answered)
        shares::answered(answered);
    else
        shares::call_returned(ended, began);
}

std::int64_t file_watch::waiting_since() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return since_;
}

bool file_watch::overdue_locked(std::int64_t answer_ms, std::int64_t at) const {
    if (since_ < 0) return false;
    const std::int64_t call = at - since_;
    if (call >= answer_ms) {
        // Past the bound the share itself is asked: the call is overdue once
        // the share is found silent. A share that answers is slow, or busy
        // with the calls before this one; past a few bounds, only this one
        // file does not answer.
        if (share_ == 0 || call >= kAnsweringShareFactor * answer_ms ||
            !shares::ask(share_, answer_ms))
            return true;
    }
    // A trickle is told by reads that ended: a first read still waiting is
    // a call like any other.
    if (!reading_ || read_ms_ == 0) return false;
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
    if (left <= 0) {
        // Past the bound on a share that is asked: until its verdict, or the
        // longer bound of one file.
        const std::int64_t verdict = shares::verdict_in(share_);
        left = std::min(kAnsweringShareFactor * answer_ms - call,
                        verdict > 0 ? verdict : std::int64_t(answer_ms / 4 + 1));
    }
    if (reading_ && read_ms_ > 0) {
        // The whole read is overdue once its time reaches both the bound and
        // what its bytes would take at the least rate.
        const std::int64_t needed =
            std::max(answer_ms, read_bytes_ * 1000 / kLeastBytesPerSecond + 1);
        left = std::min(left, needed - (read_ms_ + call));
    }
    return std::max<std::int64_t>(left, 1);
}

bool file_watch::stop() {
    bool under;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        halted_ = true;
        under = since_ >= 0;
    }
    // A call waiting for its share's verdict begins no more.
    shares::wake_waiters();
    return under;
}

bool file_watch::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

bool file_watch::give_up(std::int64_t answer_ms) {
    stop();
    return note_held(answer_ms);
}

bool file_watch::note_held(std::int64_t answer_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (since_ < 0) return false;
    if (!counted_ && share_ != 0) {
        counted_ = true;
        shares::given_up(share_, answer_ms);
    }
    if (counted_file_.empty() && !file_.empty()) {
        counted_file_ = file_;
        shares::note_file_held(counted_file_, true);
    }
    return true;
}

void file_watch::name_file(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = path;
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
