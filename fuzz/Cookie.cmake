# Set-Cookie parser and cookie store, from their own sources:
#   build/fuzz/fuzz/cookie_fuzz -max_total_time=60 corpus/
corvane_add_fuzz_target(cookie_fuzz
  CookieFuzz.cpp
  COPIES
    ${PROJECT_SOURCE_DIR}/sdk/src/http/crhttpcookie.cpp
    ${PROJECT_SOURCE_DIR}/sdk/src/http/crhttpcookie_store.cpp
  OF corvane_http
  LIBS corvane_foundation PkgConfig::LIBPSL
)
