# Run after a test executable is linked (cmake -P): lists its tests and writes
# a CTest file with one entry per test suite, named "Suite.*" and running
# `--gtest_filter=Suite.*`, so the suite's tests share one process. Suites
# named in PER_TEST (comma-separated), or every suite when PER_TEST is "*",
# get one entry per test ("Suite.Test") instead.
#
# Inputs: EXECUTABLE, WORKING_DIR, OUT_FILE, LABELS (comma-separated),
# PER_TEST, TIMEOUT (seconds the listing may take), and optionally
# EMULATOR_FILE (a command and its arguments, one a line, that the entries
# run the executable through) and PROPERTIES_FILE (more test properties for
# every entry: a name, then its value, one a line).
cmake_minimum_required(VERSION 3.25)
foreach(input EXECUTABLE WORKING_DIR OUT_FILE TIMEOUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "discover-test-suites: ${input} is not set")
  endif()
endforeach()
string(REPLACE "," ";" labels "${LABELS}")
string(REPLACE "," ";" per_test "${PER_TEST}")

# A name between bracket quotes that none of its own characters can close.
function(bracket_quote text out)
  set(level "=")
  while(text MATCHES "]${level}]")
    string(APPEND level "=")
  endwhile()
  set(${out} "[${level}[${text}]${level}]" PARENT_SCOPE)
endfunction()

set(properties "")
if(PROPERTIES_FILE)
  file(STRINGS "${PROPERTIES_FILE}" items)
  set(is_value FALSE)
  foreach(item IN LISTS items)
    if(is_value)
      bracket_quote("${item}" item)
      set(is_value FALSE)
    else()
      set(is_value TRUE)
    endif()
    string(APPEND properties " ${item}")
  endforeach()
endif()
set(quoted_emulator "")
if(EMULATOR_FILE)
  file(STRINGS "${EMULATOR_FILE}" emulator)
  foreach(word IN LISTS emulator)
    bracket_quote("${word}" quoted_word)
    string(APPEND quoted_emulator " ${quoted_word}")
  endforeach()
endif()

execute_process(
  COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${status}):\n${listing}${errors}")
endif()

set(script "")
# Adds one CTest entry that runs the tests `filter` selects.
macro(add_entry name filter)
  bracket_quote("${name}" quoted_name)
  bracket_quote("--gtest_filter=${filter}" quoted_filter)
  bracket_quote("${EXECUTABLE}" quoted_executable)
  bracket_quote("${WORKING_DIR}" quoted_dir)
  string(APPEND script
    "add_test(${quoted_name}${quoted_emulator} ${quoted_executable} ${quoted_filter})\n"
    "set_tests_properties(${quoted_name} PROPERTIES WORKING_DIRECTORY ${quoted_dir}${properties}")
  if(labels)
    string(REPLACE ";" "\\;" label_list "${labels}")
    bracket_quote("${label_list}" quoted_labels)
    string(APPEND script " LABELS ${quoted_labels}")
  endif()
  if(NOT "${filter}" MATCHES "\\*$")
    # A single test: gtest's skip mark means the test was skipped. A suite
    # entry has no such mark, as it would hide a failure next to a skip.
    string(APPEND script " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  string(APPEND script ")\n")
endmacro()

# Writes the entries of the suite gathered so far.
macro(flush_suite)
  if(NOT suite STREQUAL "" AND tests)
    if(PER_TEST STREQUAL "*" OR suite IN_LIST per_test)
      foreach(test IN LISTS tests)
        add_entry("${suite}.${test}" "${suite}.${test}")
      endforeach()
    else()
      add_entry("${suite}.*" "${suite}.*")
    endif()
  endif()
  set(tests "")
endmacro()

# The listing: "Suite." lines, each followed by "  Test" lines; parameterised
# ones carry a "  # GetParam() = ..." comment, which is dropped. Characters
# that would bind lines of a CMake list together leave first.
string(REGEX REPLACE "[][;\\]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(tests "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(next "${CMAKE_MATCH_1}")
    flush_suite()
    set(suite "${next}")
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      set(suite "")
    endif()
  elseif(line MATCHES "^  ([^ ]+)$")
    set(test "${CMAKE_MATCH_1}")
    if(NOT test MATCHES "^DISABLED_")
      list(APPEND tests "${test}")
    endif()
  endif()
endforeach()
flush_suite()

file(WRITE "${OUT_FILE}" "${script}")
