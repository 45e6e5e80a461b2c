# The import database's opening and load over rows of a version-20 file,
# with the import library and the SQLite wrapper instrumented. Run e.g.
#   build/fuzz/fuzz/import_database_fuzz -max_total_time=300 corpus/
foreach(lib corvane_instagram2 corvane_sqlite)
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                        -fno-sanitize-recover=undefined)
endforeach()
corvane_add_fuzz_target(import_database_fuzz ${CMAKE_CURRENT_LIST_DIR}/ImportDatabaseFuzz.cpp
  LIBS corvane_instagram2 SQLite::SQLite3)
