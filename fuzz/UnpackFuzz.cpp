// Outside archives through one unpacker (7z with UNPACK_SEVEN_ZIP, else
// ZIP). Whatever the archive holds, nothing may land beside the destination
// folder: the scratch folder must hold only the destination and an empty
// sentinel folder afterwards.
#ifdef UNPACK_SEVEN_ZIP
#include "softwareupdate/lzmacxx/lzmacxx.h"
#else
#include "softwareupdate/minizipcxx/minizipcxx.h"
#endif

#include "FuzzInput.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// An input may expand without end: each run writes at most this much.
const corvane::package::Limits limits{std::uint64_t(64) << 20};

#ifdef UNPACK_SEVEN_ZIP
using Delegate = corvane::lzmacxx::DecodeDelegate;
int unpack(Delegate& d, const std::string& a, const std::string& o) {
    return corvane::lzmacxx::extract(d, a, o, limits);
}
#else
using Delegate = corvane::minizipcxx::UnzipDelegate;
int unpack(Delegate& d, const std::string& a, const std::string& o) {
    return corvane::minizipcxx::unzip(d, a, o, limits);
}
#endif

class Quiet : public Delegate {
public:
    void progress(double percent) override {
        if (!(percent >= 0 && percent <= 100)) std::abort();
    }
    bool isCancelled() override { return false; }
    void error(const std::string&) override {}
};

const fs::path& scratch() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("unpack-fuzz-" + std::to_string(getpid()));
        fs::create_directories(path / "sentinel");
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane_fuzz::memory_file input(data, size);
    if (!input.ok()) return 0;
    const fs::path destination = scratch() / "out";
    fs::remove_all(destination);
    fs::create_directories(destination);

    Quiet delegate;
    unpack(delegate, input.path(), destination.string());

    for (const fs::directory_entry& entry : fs::directory_iterator(scratch())) {
        const std::string name = entry.path().filename().string();
        if (name != "out" && name != "sentinel") std::abort();
    }
    if (!fs::is_empty(scratch() / "sentinel")) std::abort();
    fs::remove_all(destination);
    return 0;
}
