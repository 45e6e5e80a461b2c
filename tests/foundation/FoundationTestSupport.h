// Helpers shared by the foundation tests. Header-only, so every test file of
// the executable may include it.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace foundation_test {

// The whole content of a file; empty when it cannot be read.
inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace foundation_test
