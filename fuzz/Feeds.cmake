# The readers of the maker's feeds: messages (XML through Qt's DOM), news
# (JSON into the news objects) and advertisement (XML through
# Boost.PropertyTree). The Qt readers are built from their sources so that
# the fuzz tree needs Qt Core and Xml only; the advertisement provider is
# instrumented for coverage.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Xml)
set(feedback_dir ${PROJECT_SOURCE_DIR}/feedback)

corvane_add_fuzz_target(messages_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/MessagesFuzz.cpp
  COPIES
    ${feedback_dir}/MessageFeed.h
    ${feedback_dir}/MessageFeed.cpp
    ${PROJECT_SOURCE_DIR}/base/Version.h
    ${PROJECT_SOURCE_DIR}/base/Version.cpp
  OF corvane_feedback corvane_base
  LIBS corvane_foundation Qt5::Core Qt5::Xml
)
set_target_properties(messages_fuzz PROPERTIES AUTOMOC ON)
target_include_directories(messages_fuzz PRIVATE ${PROJECT_SOURCE_DIR})

corvane_add_fuzz_target(news_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/NewsFuzz.cpp
  COPIES
    ${feedback_dir}/NewsItems.h
    ${feedback_dir}/NewsItems.cpp
    ${feedback_dir}/NewsFeed.h
    ${feedback_dir}/NewsFeed.cpp
  OF corvane_feedback
  LIBS corvane_foundation Qt5::Core
)
set_target_properties(news_fuzz PROPERTIES AUTOMOC ON)
target_include_directories(news_fuzz PRIVATE ${PROJECT_SOURCE_DIR})

target_compile_options(corvane_advertisement PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                                     -fno-sanitize-recover=undefined)
corvane_add_fuzz_target(advertisement_fuzz ${CMAKE_CURRENT_LIST_DIR}/AdvertisementFeedFuzz.cpp
  LIBS corvane_advertisement)
