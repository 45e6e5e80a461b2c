# The files the application reads back at every start: the storyboard file
# and the settings file, checked as the start checks it, with the slideshow
# preferences read from it. Their readers are built from their sources with
# Qt Core only, over the instrumented slideshow engine that plays what they
# read.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core)
set(viewmodels_dir ${PROJECT_SOURCE_DIR}/app/viewmodels)

corvane_add_fuzz_target(storyboard_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/StoryboardFuzz.cpp
  COPIES ${viewmodels_dir}/StoryboardFile.cpp
  OF corvane_app
  LIBS corvane_slideshow Qt5::Core
)
target_include_directories(storyboard_fuzz PRIVATE ${PROJECT_SOURCE_DIR})

corvane_add_fuzz_target(settings_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/SettingsFuzz.cpp
  COPIES
    ${viewmodels_dir}/StoredSettings.cpp
    ${PROJECT_SOURCE_DIR}/base/SettingsFile.cpp
  OF corvane_app corvane_base
  LIBS corvane_slideshow Qt5::Core
)
target_include_directories(settings_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
