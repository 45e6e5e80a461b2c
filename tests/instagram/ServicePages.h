// Texts of the photo service's media pages for tests and benchmarks.
#pragma once

#include <string>

namespace corvane_test {

// A page of a user's posts is pageHead, the edges separated by commas, then
// pageTail.
const char* const pageHead =
    R"({"data":{"user":{"edge_owner_to_timeline_media":{"count":99999,"page_info":)"
    R"({"has_next_page":true,"end_cursor":"next"},"edges":[)";
const char* const pageTail = "]}}}}";

// A post as the service writes it in a page: about 2.5 KB of text.
inline std::string servicePost(int index) {
    const std::string id = std::to_string(3000000000000 + index);
    const std::string url = "https://cdn.photos.test/v/t51.2885-15/e35/" + id +
                            "_n.jpg?_nc_ht=cdn.photos.test&_nc_cat=1&oh=0a1b2c3d4e5f&oe=5F000000";
    std::string resources;
    for (int side : {150, 240, 320, 480, 640}) {
        if (!resources.empty()) resources += ",";
        resources += R"({"src":")" + url + R"(","config_width":)" + std::to_string(side) +
                     R"(,"config_height":)" + std::to_string(side) + "}";
    }
    return R"({"node":{"__typename":"GraphImage","id":")" + id + R"(","shortcode":"B)" +
           std::to_string(index) +
           R"(xYz","dimensions":{"height":1080,"width":1080},)"
           R"("display_url":")" +
           url +
           R"(","edge_media_to_tagged_user":{"edges":[]},)"
           R"("is_video":false,"accessibility_caption":"Photo shared by someone on a day.",)"
           R"("edge_media_to_caption":{"edges":[{"node":{"text":")" +
           std::string(600, 'c') +
           R"("}}]},"edge_media_to_comment":{"count":2,)"
           R"("page_info":{"has_next_page":false,"end_cursor":null},"edges":[)"
           R"({"node":{"id":"1","text":"nice","created_at":1600000000,)"
           R"("owner":{"id":"7","username":"friend","profile_pic_url":")" +
           url +
           R"("}}}]},)"
           R"("comments_disabled":false,"taken_at_timestamp":)" +
           std::to_string(1600000000 - index) +
           R"(,"edge_media_preview_like":{"count":12,"edges":[]},"location":null,)"
           R"("owner":{"id":"42","username":"someone"},"thumbnail_src":")" +
           url + R"(","thumbnail_resources":[)" + resources + R"(]}})";
}

}  // namespace corvane_test
