# The photo service's JSON parsers on both engines. The parsers are compiled
# into the target so that the fuzzer sees their branches; the event walker
# comes with the foundation, which the fuzz tree instruments as well (a copy
# here would clash with the foundation's unity batch that holds it). Seed
# corpus: the answers in tests/instagram/seeds, e.g.
#   build/fuzz/fuzz/photo_service_parsers_fuzz -max_total_time=300 corpus/ tests/instagram/seeds/
set(photo_service_dir ${PROJECT_SOURCE_DIR}/sdk/src/instagram)
corvane_add_fuzz_target(photo_service_parsers_fuzz
  PhotoServiceParsersFuzz.cpp
  COPIES
    ${photo_service_dir}/VQInstagramRecords.cpp
    ${photo_service_dir}/VQJsonSupport.cpp
    ${photo_service_dir}/VQJsonReaders.cpp
    ${photo_service_dir}/VQJsonElementReaders.cpp
    ${photo_service_dir}/VQElementParser.cpp
    ${photo_service_dir}/VQUserParser.cpp
    ${photo_service_dir}/VQUserDocumentParsers.cpp
    ${photo_service_dir}/VQSubscriptionPageParser.cpp
    ${photo_service_dir}/VQMediaPageParsers.cpp
    ${photo_service_dir}/VQStoryParsers.cpp
    ${photo_service_dir}/VQPlaceParser.cpp
    ${photo_service_dir}/VQStatusParsers.cpp
    ${photo_service_dir}/VQSearchParsers.cpp
  OF corvane_instagram
  LIBS corvane_foundation
)
target_include_directories(photo_service_parsers_fuzz PRIVATE
  ${photo_service_dir} ${PROJECT_SOURCE_DIR}/tests/instagram)
