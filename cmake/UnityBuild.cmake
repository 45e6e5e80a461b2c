# Unity builds: a target that composes (no two of its files define one name
# in an anonymous namespace or as static) compiles its sources a batch at a
# time, which halves the processor time of a cold build. Targets opt in with
# corvane_unity_build(target); a missing target (a test executable left
# empty by the test selection) is skipped.
#
# A batch is one translation unit, so a macro a source defines would reach
# the files after it: corvane_check_unity_macros(), called once every target
# has its sources, refuses to configure while a batched source defines a
# macro it does not #undef again.
option(CORVANE_UNITY_BUILD "Compile the targets that opt in a batch of files at a time" ON)
# Eight files a batch: most of a test file's time is the headers a batch
# shares, and four files a batch cost a quarter more processor time.
set(CORVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Files compiled together in a unity build")

# GCC takes a batch's sources for headers, so it warns of each class outside
# an unnamed namespace that has a member or base from one (in a file compiled
# alone there is nothing to warn of). The warning is off only for the targets
# whose batches have such classes: the test executables, whose fixtures live
# in unnamed namespaces with their TEST_F outside, and the libraries below
# (found by compiling every batch -fsyntax-only with the warning on; the
# update library's batch needs its generated form header, so it stays).
set(CORVANE_UNITY_SUBOBJECT_LINKAGE
  base_tests feedback_tests foundation_tests http_tests instagram_tests instagram2_tests
  media_tests shell_tests slideshow_tests softwareupdate_tests toolkit_tests
  toolkit_translator_tests
  corvane_base corvane_http corvane_instagram2 corvane_slideshow corvane_softwareupdate
)

# corvane_unity_build(target... [BATCH_SIZE n]): n files a batch instead of
# CORVANE_UNITY_BATCH_SIZE, for targets whose files are large enough that
# eight of them take the compiler past 1.5 GB.
function(corvane_unity_build)
  if(NOT CORVANE_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "BATCH_SIZE" "")
  if(NOT arg_BATCH_SIZE)
    set(arg_BATCH_SIZE ${CORVANE_UNITY_BATCH_SIZE})
  endif()
  foreach(target IN LISTS arg_UNPARSED_ARGUMENTS)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${arg_BATCH_SIZE})
      set_property(GLOBAL APPEND PROPERTY CORVANE_UNITY_TARGETS ${target})
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND target IN_LIST CORVANE_UNITY_SUBOBJECT_LINKAGE)
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      endif()
    endif()
  endforeach()
endfunction()

function(corvane_check_unity_macros)
  get_property(targets GLOBAL PROPERTY CORVANE_UNITY_TARGETS)
  set(leaks "")
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      get_source_file_property(skip ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(skip)
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
      if(NOT EXISTS ${path})
        continue()
      endif()
      # Read whole: a continued line's backslash would escape CMake's list
      # separator.
      file(READ ${path} text)
      string(REGEX MATCHALL "\n[ \t]*#[ \t]*(define|undef)[ \t]+[A-Za-z_][A-Za-z0-9_]*"
             lines "\n${text}")
      set(defined "")
      foreach(line IN LISTS lines)
        string(REGEX MATCH "(define|undef)[ \t]+([A-Za-z_][A-Za-z0-9_]*)" line "${line}")
        if(CMAKE_MATCH_1 STREQUAL "define")
          list(APPEND defined ${CMAKE_MATCH_2})
        else()
          list(REMOVE_ITEM defined ${CMAKE_MATCH_2})
        endif()
      endforeach()
      if(defined)
        list(REMOVE_DUPLICATES defined)
        string(REPLACE ";" " " defined "${defined}")
        string(APPEND leaks "\n  ${path}: ${defined}")
      endif()
    endforeach()
  endforeach()
  if(leaks)
    message(FATAL_ERROR "Macros of batched sources would reach the next files of their batch; "
                        "#undef them at the end of their file:${leaks}")
  endif()
endfunction()
