// Test helper: what a call raised, as the JSON library's id and text.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace corvane {
namespace test {

struct JsonError {
    int id = 0;  // 0 when nothing was raised
    std::string what;
};

// Runs `call` and reports the nlohmann::json exception it raised, if any;
// other exceptions pass on and fail the test.
template <class Call>
JsonError jsonErrorOf(Call&& call) {
    try {
        call();
    } catch (const nlohmann::json::exception& error) {
        return JsonError{error.id, error.what()};
    }
    return JsonError();
}

}  // namespace test
}  // namespace corvane
