# The photo service's page readers, address recognition, service settings
# and checkpoint choices, compiled into the target so that the fuzzer sees
# their branches; the event walker and the JSON writer come with the
# instrumented foundation. Run e.g.
#   build/fuzz/fuzz/photo_service_protocol_fuzz -max_total_time=300 corpus/
set(photo_protocol_dir ${PROJECT_SOURCE_DIR}/sdk/src/instagram)
corvane_add_fuzz_target(photo_service_protocol_fuzz
  PhotoServiceProtocolFuzz.cpp
  COPIES
    ${photo_protocol_dir}/VQInstagramRecords.cpp
    ${photo_protocol_dir}/VQJsonSupport.cpp
    ${photo_protocol_dir}/VQJsonReaders.cpp
    ${photo_protocol_dir}/VQJsonElementReaders.cpp
    ${photo_protocol_dir}/VQServiceUrls.cpp
    ${photo_protocol_dir}/VQWregexSearch.cpp
    ${photo_protocol_dir}/VQPageData.cpp
    ${photo_protocol_dir}/VQInternalSettings.cpp
    ${photo_protocol_dir}/VQCheckpointParsers.cpp
  OF corvane_instagram
  LIBS corvane_http corvane_foundation
)
target_include_directories(photo_service_protocol_fuzz PRIVATE ${photo_protocol_dir})
