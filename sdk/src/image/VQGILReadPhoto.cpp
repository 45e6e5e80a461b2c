// Photo reads: libjpeg's power-of-two reduction first, then blur and one
// cubic pass for the rest of the scale and the turn. Every read opens its own
// decoder, because a libjpeg decompressor decodes only once.
#include "corvane/image/read_photo.h"

#include "corvane/errors.h"
#include "corvane/file_utils.h"
#include "corvane/image/resample.h"
#include "corvane/log.h"

#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {
namespace image {
namespace gil {

namespace bg = ::boost::gil;

namespace {

// Twice stdio's own: a share that answers each call after a while still
// brings its bytes above the least rate of a whole read, and the buffer of
// each photo's open reader stays small.
constexpr std::size_t kStreamBuffer = 16 * 1024;

// A stream over an open file whose every read is a call the watch sees,
// when there is one. It brings no more than the file's size at its open, so
// that a source without end is read to a bound.
struct watched_file {
    std::FILE* file;
    std::shared_ptr<file_watch> watch;
    shares::id share;
    std::uint64_t left;
};

ssize_t watched_read(void* cookie, char* buffer, std::size_t size) {
    watched_file* self = static_cast<watched_file*>(cookie);
    // The end of what the photo may bring reads as the end of the file.
    if (self->left == 0) return 0;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, self->left));
    if (self->watch && !self->watch->begin_call(self->share, true)) {
        errno = ECANCELED;
        return -1;
    }
    // One read of the descriptor, not fread: each answer of the file counts,
    // however little it brings.
    ssize_t got = ::read(fileno(self->file), buffer, size);
    while (got < 0 && errno == EINTR) got = ::read(fileno(self->file), buffer, size);
    if (self->watch) self->watch->end_call(got);
    if (got > 0) self->left -= static_cast<std::uint64_t>(got);
    return got;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's fopencookie keeps the cookie in memory its leak checker
// does not scan, so the cookie of a stream still open at exit (a read held
// by a share that does not answer) would be taken for a leak. The open ones
// are listed here, where the checker looks.
void list_open(watched_file* cookie, bool open) {
    static std::mutex* const guard = new std::mutex;
    static std::unordered_set<watched_file*>* const listed = new std::unordered_set<watched_file*>;
    const std::lock_guard<std::mutex> lock(*guard);
    if (open)
        listed->insert(cookie);
    else
        listed->erase(cookie);
}
#else
void list_open(watched_file*, bool) {}
#endif

int watched_close(void* cookie) {
    watched_file* self = static_cast<watched_file*>(cookie);
    list_open(self, false);
    fclose_in_background(self->file);
    delete self;
    return 0;
}

// Links followed at most, as the kernel does.
constexpr int kMostLinks = 40;

// `path` made absolute with its links resolved, asking one name at a time,
// each look a call on the watch that names the share it asks: a link into
// a silent share is refused as that share's, and a look held there counts
// against it. False when the watch refused or was stopped. A name that
// cannot be looked at ends the resolution: the open then tells why.
bool resolve_watched(const std::string& path, file_watch& watch, std::string& real) {
    std::vector<std::string> rest;
    std::string start = path;
    if (start.empty() || start[0] != '/') {
        char here[PATH_MAX];
        if (!::getcwd(here, sizeof here)) {
            real = path;
            return true;
        }
        start = std::string(here) + "/" + path;
    }
    const auto split = [](const std::string& text) {
        std::vector<std::string> names;
        std::size_t at = 0;
        while (at <= text.size()) {
            const std::size_t slash = text.find('/', at);
            const std::string name =
                text.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            if (!name.empty() && name != ".") names.push_back(name);
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        return names;
    };
    rest = split(start);
    std::reverse(rest.begin(), rest.end());
    std::string done;
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.back();
        rest.pop_back();
        if (name == "..") {
            const std::size_t slash = done.rfind('/');
            done = slash == std::string::npos ? std::string() : done.substr(0, slash);
            continue;
        }
        const std::string next = done + "/" + name;
        const shares::id share = shares::of_path(next);
        if (!watch.begin_call(share)) return false;
        struct stat info;
        const int result = ::lstat(next.c_str(), &info);
        watch.end_call();
        if (result != 0 || !S_ISLNK(info.st_mode) || ++links > kMostLinks) {
            done = next;
            if (result != 0 || S_ISLNK(info.st_mode)) break;
            continue;
        }
        char target[PATH_MAX];
        if (!watch.begin_call(share)) return false;
        const ssize_t size = ::readlink(next.c_str(), target, sizeof target - 1);
        watch.end_call();
        if (size <= 0) {
            done = next;
            break;
        }
        const std::string to(target, static_cast<std::size_t>(size));
        if (to[0] == '/') done.clear();
        std::vector<std::string> more = split(to);
        rest.insert(rest.end(), more.rbegin(), more.rend());
    }
    real = done.empty() ? std::string("/") : done;
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) real += "/" + *it;
    return true;
}

// Opens `path` for reading through `watch` (none: directly); null when the
// watch was stopped or refused the open, or the file cannot be opened.
std::FILE* open_watched(const std::string& asked, const std::shared_ptr<file_watch>& watch) {
    std::string path = asked;
    if (watch) watch->name_file(asked);
    if (watch && !resolve_watched(asked, *watch, path)) return nullptr;
    const shares::id share = watch ? shares::of_path(path) : 0;
    if (watch && !watch->begin_call(share)) return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    struct stat info;
    const bool sized = file && ::fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    if (watch) watch->end_call();
    if (!file) return nullptr;
    // An open is answered by the file system itself, never by a cache of
    // names: the share answers.
    shares::answered(share);
    // The open's mount names the share of the reads: the same share as the
    // path's, whatever device its files tell.
    const shares::id opened = watch ? shares::of_descriptor(fileno(file)) : 0;
    const std::uint64_t bound =
        sized ? static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)) : max_unsized_photo_bytes;
    watched_file* cookie =
        new (std::nothrow) watched_file{file, watch, opened ? opened : share, bound};
    if (!cookie) {
        fclose_in_background(file);
        return nullptr;
    }
    cookie_io_functions_t io{};
    io.read = &watched_read;
    io.close = &watched_close;
    list_open(cookie, true);
    std::FILE* stream = fopencookie(cookie, "rb", io);
    if (!stream) {
        watched_close(cookie);
        return nullptr;
    }
    // Fewer, larger calls: a share that answers each after a while still
    // brings its bytes at a fair rate.
    std::setvbuf(stream, nullptr, _IOFBF, kStreamBuffer);
    return stream;
}

// Throws the refusal of a share that does not answer when the watch refused
// a call of the read that failed.
void fail_if_refused(const std::shared_ptr<file_watch>& watch, const std::string& path) {
    if (watch && watch->refused())
        BOOST_THROW_EXCEPTION(
            errors::failure("read_photo: the share of " + path + " does not answer")
            << errinfo_photo_refusal(photo_refusal::not_answering));
}

}  // namespace

struct read_photo::impl {
    jpeg_reader_ptr reader;
    // The bytes a reader decodes from memory, alive while the reader is.
    photo_bytes_ptr reader_bytes;
    photo_desc description;
    std::shared_ptr<file_watch> watch;

    // A fresh decoder on the description: the path wins over the bytes.
    void open_reader() {
        const std::string path = description.url();
        if (!path.empty()) {
            std::FILE* f = open_watched(path, watch);
            if (!f) fail_if_refused(watch, path);
            if (!f)
                BOOST_THROW_EXCEPTION(errors::failure("read_photo: cannot open " + path)
                                      << errinfo_photo_refusal(photo_refusal::cannot_open));
            // The reader keeps the file open as long as the photo lives; it
            // is closed off the thread that lets the photo go (a watched
            // stream hands its file to that thread as it closes).
            boost::shared_ptr<std::FILE> file(f, [](std::FILE* stream) { std::fclose(stream); });
            try {
                reader = boost::make_shared<jpeg_reader>(file);
            } catch (...) {
                fail_if_refused(watch, path);
                throw;
            }
            reader_bytes.reset();
            return;
        }
        const photo_bytes_ptr bytes = description.data();
        if (bytes && !bytes->empty()) {
            reader = boost::make_shared<jpeg_reader>(bytes->data(),
                                                     static_cast<unsigned long>(bytes->size()));
            reader_bytes = bytes;
            return;
        }
        // Nothing to open: the previous reader, if any, stays.
    }

    jpeg_reader& current() const {
        if (!reader) BOOST_THROW_EXCEPTION(errors::failure("read_photo: no photo opened"));
        return *reader;
    }

    // Size of the decode, upright when the orientation is corrected.
    jpeg_dimensions upright() const {
        const jpeg_reader& r = current();
        return description.transform().correct_orientantion ? r.oriented_dimensions()
                                                            : r.output_dimensions();
    }
};

read_photo::read_photo() : impl_(new impl) {}
read_photo::~read_photo() = default;
read_photo::read_photo(read_photo&&) noexcept = default;
read_photo& read_photo::operator=(read_photo&&) noexcept = default;

read_photo::impl& read_photo::checked() const {
    if (!impl_) BOOST_THROW_EXCEPTION(std::runtime_error("read_photo: invalid impl"));
    return *impl_;
}

void read_photo::watch(const std::shared_ptr<file_watch>& watch) {
    checked().watch = watch;
}

void read_photo::open(const photo_desc& description) {
    impl& self = checked();
    self.description = description;
    self.open_reader();
}

unsigned read_photo::photo_width() const {
    const impl& self = checked();
    const jpeg_dimensions d = self.upright();
    return rotation_swaps_sides(self.description.transform().rotate) ? d.second : d.first;
}

unsigned read_photo::photo_height() const {
    const impl& self = checked();
    const jpeg_dimensions d = self.upright();
    return rotation_swaps_sides(self.description.transform().rotate) ? d.first : d.second;
}

void read_photo::read_scaled(bg::rgb8_image_t& out, unsigned target, fit_mode fit, double blur) {
    checked().open_reader();
    decode(out, target, fit, blur);
}

void read_photo::decode(bg::rgb8_image_t& out, unsigned target, fit_mode fit, double blur) {
    impl& self = checked();
    try {
        decode_current(out, target, fit, blur);
    } catch (...) {
        // A read cut short by its silent share is that share's refusal, not
        // a damaged photo.
        fail_if_refused(self.watch, self.description.url());
        throw;
    }
}

void read_photo::read_fitted(const photo_desc& description, bg::rgb8_image_t& out, unsigned target,
                             fit_mode landscape, fit_mode portrait, double blur) {
    impl& self = checked();
    self.description = description;
    self.open_reader();
    decode(out, target, photo_width() < photo_height() ? portrait : landscape, blur);
}

void read_photo::decode_current(bg::rgb8_image_t& out, unsigned target, fit_mode fit, double blur) {
    impl& self = checked();
    jpeg_reader& reader = self.current();
    const image_transform transform = self.description.transform();
    const jpeg_dimensions declared = reader.header_dimensions();
    if (!within_pixel_limit(declared)) {
        const std::string path = self.description.url();
        io_error("[read_photo] photo too large: " + (path.empty() ? "photo in memory" : path) +
                     " (" + std::to_string(declared.first) + " x " +
                     std::to_string(declared.second) + " pixels)",
                 photo_refusal::unsupported);
    }

    const jpeg_dimensions full = self.upright();
    const double w = full.first, h = full.second;
    const double L = fit == fit_height ? h : (w > h ? w : h);
    const double T = target;

    // The largest power-of-two reduction (at most 1/8) that keeps the fitted
    // side at or above the target. A target of 0 asks for the most.
    const double q = std::floor(1 / (T / L));
    unsigned d = 1;
    while (d < 8 && q >= 2.0 * d) d *= 2;
    reader.set_scale(1, d);

    bg::rgb8_image_t decoded;
    reader.apply(decoded, transform.correct_orientantion ? reader.orientation() : 0);

    const double dw = static_cast<double>(decoded.width());
    const double dh = static_cast<double>(decoded.height());
    double S;
    if (fit == fit_height)
        S = T / dh;
    else
        S = dw > dh ? T / dw : T / dh;
    if (!log_trace.is_null()) log_trace.line("scale factor : ", d, "\t", "target scale : ", S);

    if (blur > 0 && S < 1)
        gaussian_blur(bg::view(decoded), gaussian_kernel((1 / S - 1) * 0.5 * blur));

    double angle = 0;
    switch (transform.rotate) {
        case 1:
            angle = 90;
            break;
        case 2:
            angle = 180;
            break;
        case 3:
        case 4:
            angle = 270;
            break;
        default:
            break;
    }
    resample_affine(bg::const_view(decoded), out, S, angle);
}

void read_photo::read(bg::rgb8_image_t& out) {
    impl& self = checked();
    // The sizes must be those of the full photo, not of an earlier reduced
    // read.
    self.open_reader();
    const unsigned target = std::max(photo_width(), photo_height());
    read_scaled(out, target, fit_longer_side, 0);
}

}  // namespace gil
}  // namespace image
}  // namespace corvane
