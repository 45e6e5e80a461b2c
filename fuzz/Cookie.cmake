# Set-Cookie parser and cookie store, from their own sources:
#   build/fuzz/fuzz/cookie_fuzz -max_total_time=60 corpus/
add_executable(cookie_fuzz
  CookieFuzz.cpp
  ${PROJECT_SOURCE_DIR}/sdk/src/http/crhttpcookie.cpp
  ${PROJECT_SOURCE_DIR}/sdk/src/http/crhttpcookie_store.cpp
)
target_compile_options(cookie_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(cookie_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(cookie_fuzz PRIVATE corvane_foundation)
