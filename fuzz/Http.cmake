# The HTTP text helpers and the URL splitter, instrumented with the fuzzer.
add_executable(http_text_fuzz ${CMAKE_CURRENT_LIST_DIR}/HttpTextFuzz.cpp)
target_compile_options(corvane_http PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
target_compile_options(http_text_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(http_text_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(http_text_fuzz PRIVATE corvane_http)
