# The HTTP text helpers and the URL splitter, instrumented with the fuzzer.
corvane_add_fuzz_target(http_text_fuzz ${CMAKE_CURRENT_LIST_DIR}/HttpTextFuzz.cpp LIBS corvane_http)
target_compile_options(corvane_http PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
# Whole answers over loopback through the synchronous request: header, body
# framing, content codings and the bounds; recipe inputs, coded by the
# target with zlib, check the decoded body too.
corvane_add_fuzz_target(http_answer_fuzz ${CMAKE_CURRENT_LIST_DIR}/HttpAnswerFuzz.cpp LIBS corvane_http)
