// Runs a fuzz target's entry point once over each given input, for builds
// without libFuzzer (gcc). Arguments are files or folders (every regular file
// in a folder, in name order); options starting with '-' are ignored, so a
// libFuzzer command line works as well. With no input at all the target gets
// one empty input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Like libFuzzer, never a null pointer, not even for an empty input.
    bytes.reserve(1);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] == '-') continue;
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else {
            inputs.emplace_back(arg);
        }
    }

    if (inputs.empty()) {
        static const std::uint8_t none = 0;
        LLVMFuzzerTestOneInput(&none, 0);
        std::printf("ran 1 empty input\n");
        return 0;
    }
    std::size_t done = 0;
    for (const auto& input : inputs) {
        if (!run_file(input)) return 1;
        ++done;
    }
    std::printf("ran %zu inputs\n", done);
    return 0;
}
