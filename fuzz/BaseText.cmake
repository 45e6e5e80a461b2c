# Emoji splitting and version reading of the base library, fed with outside
# text (feed versions, user text). Built from their sources so that the
# fuzz tree needs Qt Core only, without the Qt application libraries.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(base_dir ${PROJECT_SOURCE_DIR}/base)
set(emoji_test_file /usr/share/unicode/emoji/emoji-test.txt)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/base/EmojiData.cpp
  COMMAND Python3::Interpreter ${base_dir}/tools/make_emoji_table.py
          ${emoji_test_file} ${CMAKE_CURRENT_BINARY_DIR}/base/EmojiData.cpp
  DEPENDS ${base_dir}/tools/make_emoji_table.py ${emoji_test_file}
  COMMENT "Generating the emoji table for the fuzz target"
  VERBATIM)
corvane_add_fuzz_target(base_text_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/BaseTextFuzz.cpp
  COPIES
    ${base_dir}/Emoji.cpp
    ${base_dir}/Version.h
    ${base_dir}/Version.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/base/EmojiData.cpp
  OF corvane_base
  LIBS corvane_foundation Qt5::Core
)
set_target_properties(base_text_fuzz PROPERTIES AUTOMOC ON)
target_include_directories(base_text_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
