# The appcast reader and the two package unpackers. The reader is built from
# its sources so that the fuzz tree needs Qt Core and Xml only; the
# unpackers and their entry-path rules are instrumented for coverage.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Xml)
set(softwareupdate_dir ${PROJECT_SOURCE_DIR}/softwareupdate)
corvane_add_fuzz_target(appcast_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/AppcastFuzz.cpp
  COPIES
    ${softwareupdate_dir}/Appcast.h
    ${softwareupdate_dir}/Appcast.cpp
    ${softwareupdate_dir}/Patch.h
    ${softwareupdate_dir}/Patch.cpp
    ${PROJECT_SOURCE_DIR}/base/Version.h
    ${PROJECT_SOURCE_DIR}/base/Version.cpp
  OF corvane_softwareupdate corvane_base
  LIBS corvane_foundation Qt5::Core Qt5::Xml
)
set_target_properties(appcast_fuzz PROPERTIES AUTOMOC ON)
target_include_directories(appcast_fuzz PRIVATE ${PROJECT_SOURCE_DIR})

foreach(lib corvane_package_paths corvane_lzmacxx corvane_minizipcxx)
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                        -fno-sanitize-recover=undefined)
endforeach()
corvane_add_fuzz_target(lzmacxx_fuzz ${CMAKE_CURRENT_LIST_DIR}/UnpackFuzz.cpp LIBS corvane_lzmacxx)
target_compile_definitions(lzmacxx_fuzz PRIVATE UNPACK_SEVEN_ZIP)
corvane_add_fuzz_target(minizipcxx_fuzz ${CMAKE_CURRENT_LIST_DIR}/UnpackFuzz.cpp
  LIBS corvane_minizipcxx)
