// Plain records of the photo service's answers.
//
// The JSON parsers of the photo service fill these value types; the import
// core, its database and the fetching side read only them, never the JSON.
// Every record owns its data (copies are deep), has public fields and no
// locks; a default-constructed record has empty texts, absent optionals and
// empty lists.
#pragma once

#include <boost/optional.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace instagram {

// The place tagged on a post.
struct SimpleLocation {
    std::string id;
    std::string name;
    std::string slug;
};

// One user or profile.
struct UserDescription {
    std::string username;
    std::string id;
    std::string full_name;
    std::string profile_pic_url;
    std::string profile_pic_id;
    std::string profile_pic_url_hd;
    std::string biography;
    boost::optional<std::uint64_t> media_count;
    std::string external_url;
    boost::optional<std::uint64_t> follower_count;
    boost::optional<std::uint64_t> following_count;
    boost::optional<bool> followed_by_viewer;
    boost::optional<bool> requested_by_viewer;
    boost::optional<bool> follows_viewer;
    boost::optional<bool> is_private;
    boost::optional<bool> is_verified;
    boost::optional<bool> blocked_by_viewer;
    boost::optional<std::int32_t> mutual_followers_count;
    std::string byline;
    std::string social_context;
    std::string search_social_context;
    // Rank in a blended search answer.
    boost::optional<std::uint64_t> position;
};

// One comment; `threaded_comments` holds the replies exactly as received.
struct CommentDescription {
    std::string id;
    boost::optional<std::int64_t> created_at;
    std::string text;
    std::string author_username;
    std::string author_id;
    std::string author_profile_pic_url;
    nlohmann::json threaded_comments;
};

// One post or media item: a photo, a video, a sidecar post with children, or
// a story or highlight item once converted.
struct InstagramElementDescription {
    std::string shortcode;
    std::string id;
    boost::optional<std::int32_t> width;
    boost::optional<std::int32_t> height;
    // Several caption entries are joined with "\n".
    std::string caption;
    boost::optional<bool> is_video;
    // Unix time in seconds.
    boost::optional<std::int64_t> taken_at;
    // A story's end at the service, Unix time in seconds, when it said.
    boost::optional<std::int64_t> expiring_at;
    std::string owner_username;
    std::string owner_id;
    boost::optional<SimpleLocation> location;
    std::string thumbnail_src;
    std::string display_url;
    std::string video_url;
    // The post's web page, built from `shortcode` on the service's web origin.
    std::string post_url;
    // Items of a sidecar post, in answer order.
    std::vector<InstagramElementDescription> children;
    std::string type_name;
    // Origin flags, set by the fetching side, never by the parsers.
    boost::optional<bool> is_story;
    boost::optional<bool> is_highlight;
    boost::optional<bool> is_tagged;
    // True on a post with children and on every child at any depth.
    boost::optional<bool> in_sidecar;
    boost::optional<bool> is_profile_pic;
    boost::optional<std::int32_t> like_count;
    boost::optional<bool> viewer_has_liked;
    boost::optional<std::int32_t> comment_count;
    boost::optional<std::int32_t> video_view_count;
    boost::optional<bool> comments_disabled;
    boost::optional<UserDescription> owner;
    boost::optional<std::vector<CommentDescription>> comments;

    // The import's kinds, read from the origin flags only (absent = false).
    bool isPhoto() const;
    bool isVideo() const;
    bool isStory() const;
    bool isHighlight() const;
    bool isTagged() const;
};

// Paging state of one list ("edge") of an answer.
struct PageInfoDescription {
    boost::optional<bool> has_previous_page;
    boost::optional<bool> has_next_page;
    boost::optional<std::string> start_cursor;
    // Passed as the "after" variable for the next page.
    boost::optional<std::string> end_cursor;
    boost::optional<bool> status_ok;
    boost::optional<std::int32_t> count;
};

// A location page or a place of a search answer.
struct PlaceDescription {
    std::string title;
    std::string subtitle;
    std::string name;
    std::string facebook_places_id;
    std::string address;
    std::string id;
    std::string city;
    boost::optional<double> lat;
    boost::optional<double> lng;
    boost::optional<std::uint64_t> position;
};

// A hashtag.
struct TagDescription {
    std::string name;
    std::string id;
    std::string search_result_subtitle;
    boost::optional<std::int64_t> media_count;
    boost::optional<std::uint64_t> position;
};

// The status part of an answer: errors, checkpoints, redirects.
struct StatusDescription {
    boost::optional<bool> status_ok;
    boost::optional<bool> login_required;
    std::string message;
    std::string checkpoint_url;
    std::string redirect_url;
    std::string result;
    boost::optional<bool> spam;
};

// One size variant of a story item.
struct MediaStoryElement {
    std::string url;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One item of a story or highlight reel.
struct InstagramStoryElementDescription {
    std::string reel_id;
    std::string id;
    std::string type_name;
    boost::optional<bool> is_video;
    boost::optional<std::int64_t> taken_at_timestamp;
    boost::optional<std::int64_t> expiring_at_timestamp;
    boost::optional<double> video_duration;
    std::string owner_username;
    std::string owner_id;
    // The largest variant to show (the largest video variant for a video).
    std::string display_url;
    std::string video_url;
    // The largest picture variant, else the item's own "display_url".
    std::string thumbnail_url;
    std::string caption;
};

// One entry of the account's activity feed.
struct ActivityElementDescription {
    std::string id;
    double timestamp = 0;
    std::int32_t type = 0;
    std::string type_name;
    boost::optional<UserDescription> user;
    boost::optional<InstagramElementDescription> media;
    boost::optional<CommentDescription> comment;
};

// The account's activity feed.
struct ActivityFeedDescription {
    double timestamp = 0;
    std::vector<ActivityElementDescription> items;
    bool loaded = false;
};

// The signed-in account's profile form.
struct AccountFormDescription {
    std::string first_name;
    std::string last_name;
    std::string email;
    boost::optional<bool> is_email_confirmed;
    boost::optional<bool> is_phone_confirmed;
    std::string username;
    std::string phone_number;
    boost::optional<std::int32_t> gender;
    std::string biography;
    std::string external_url;
    boost::optional<bool> chaining_enabled;
    boost::optional<bool> presence_disabled;
    boost::optional<bool> business_account;
    boost::optional<bool> usertag_review_enabled;
    std::string custom_gender;
    std::string trusted_username;
    boost::optional<std::int32_t> trust_days;
};

// The kind of a media list, keyed by the list's member name in an answer.
enum SearchPhotosType {
    OtherPosts = 0,        // any other edge_...media list
    UserPosts = 1,         // "edge_owner_to_timeline_media"
    TagPosts = 2,          // "edge_hashtag_to_media"
    LocationPosts = 3,     // "edge_location_to_media"
    SavedPosts = 4,        // "edge_saved_media"
    MediaCollections = 5,  // "edge_media_collections"
    FeedTimeline = 6,      // "edge_web_feed_timeline"
    TagTopPosts = 7,       // "edge_hashtag_to_top_posts"
    LocationTopPosts = 8,  // "edge_location_to_top_posts"
    TaggedUserPosts = 9,   // "edge_user_to_photos_of_you"
};

using InstagramElementDescriptions = std::vector<InstagramElementDescription>;
using UserDescriptions = std::vector<UserDescription>;
using CommentDescriptions = std::vector<CommentDescription>;
using InstagramStoryElementDescriptions = std::vector<InstagramStoryElementDescription>;

}  // namespace instagram
}  // namespace corvane
