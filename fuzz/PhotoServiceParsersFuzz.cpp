// Every photo-service parser, walker and document engine, on one input.
#include "AllParsers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::test::feedAllParsers(reinterpret_cast<const char*>(data), size);
    return 0;
}
