# Stand-alone build of the cookie code until the HTTP library has a target of
# its own. Load it with
#   cmake -S . -B build/test ... -DCMAKE_PROJECT_INCLUDE=$PWD/sdk/src/http/cookie.cmake
# The targets are made once the whole tree is read, so they get the tree's
# warning and sanitizer options.
set(CORVANE_COOKIE_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(corvane_cookie_targets)
  set(src ${CORVANE_COOKIE_SOURCE_DIR})
  add_library(corvane_http_cookie STATIC ${src}/crhttpcookie.cpp ${src}/crhttpcookie_store.cpp)
  target_link_libraries(corvane_http_cookie PUBLIC corvane_foundation)
  if(CORVANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
    file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/http/Cookie*Test.cpp)
    add_executable(http_cookie_tests ${tests})
    target_link_libraries(http_cookie_tests PRIVATE GTest::gtest GTest::gtest_main corvane_http_cookie)
    gtest_discover_tests(http_cookie_tests PROPERTIES LABELS http DISCOVERY_TIMEOUT 120)
  endif()
endfunction()

cmake_language(DEFER CALL corvane_cookie_targets)
