# The import's naming of outside ids: stored ids, file names and the
# folders of an account, with their properties checked. Run e.g.
#   build/fuzz/fuzz/import_ids_fuzz -max_total_time=300 corpus/
target_compile_options(corvane_instagram PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                                 -fno-sanitize-recover=undefined)
corvane_add_fuzz_target(import_ids_fuzz ${CMAKE_CURRENT_LIST_DIR}/ImportIdsFuzz.cpp
  LIBS corvane_instagram2)
