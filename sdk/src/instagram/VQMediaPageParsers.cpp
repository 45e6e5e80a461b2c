#include "corvane/instagram/media_page_parsers.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/element_parser.h"
#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/subscription_page_parser.h"
#include "corvane/regex.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace corvane {
namespace instagram {

namespace {

struct ListKey {
    const char* key;
    SearchPhotosType type;
};

// In the order they are tried.
const ListKey list_keys[] = {
    {"edge_hashtag_to_top_posts", TagTopPosts},
    {"edge_hashtag_to_media", TagPosts},
    {"edge_location_to_top_posts", LocationTopPosts},
    {"edge_location_to_media", LocationPosts},
    {"edge_web_feed_timeline", FeedTimeline},
    {"edge_owner_to_timeline_media", UserPosts},
    {"edge_saved_media", SavedPosts},
    {"edge_media_collections", MediaCollections},
    {"edge_user_to_photos_of_you", TaggedUserPosts},
};

const char* const other_list_pattern = "edge_[^\"]*media";

bool is_other_list(const std::string& key) {
    return regex_guard(std::string(other_list_pattern), [&key] {
        static const boost::regex expression(other_list_pattern);
        return boost::regex_match(key, expression);
    });
}

boost::optional<SearchPhotosType> list_type(const std::string& key) {
    for (const ListKey& known : list_keys) {
        if (detail::iequals(key, known.key)) return known.type;
    }
    if (is_other_list(key)) return OtherPosts;
    return boost::none;
}

// The map form reads the answer as a stream of events rather than as one
// document: outside the lists nothing is kept, and of each list only its
// paging state, its count and, one edge at a time, the node being read are
// held as document values. The page then costs about its own size, where a
// document of the whole answer costs many times that.
namespace page_stream {

using Json = nlohmann::json;

// Lists a page may hold at once; more is no answer of the service.
constexpr std::size_t max_lists = 4096;
// Events between two stop checks.
constexpr std::size_t stop_check_events = 4096;

// A member key or an array position on the way from the root to a list.
struct Step {
    bool isIndex = false;
    std::size_t index = 0;
    std::string key;
};
using Path = std::vector<Step>;

// The order of the depth-first walk of the document model: members by
// ascending key bytes, items by position.
bool walkedBefore(const Path& a, const Path& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const Step& x = a[i];
        const Step& y = b[i];
        if (x.isIndex != y.isIndex) return x.isIndex;
        if (x.isIndex) {
            if (x.index != y.index) return x.index < y.index;
        } else if (const int order = x.key.compare(y.key)) {
            return order < 0;
        }
    }
    return a.size() < b.size();
}

struct WalkOrder {
    bool operator()(const Path& a, const Path& b) const { return walkedBefore(a, b); }
};

bool startsWith(const Path& path, const Path& prefix) {
    if (path.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const Step& x = path[i];
        const Step& y = prefix[i];
        if (x.isIndex != y.isIndex || (x.isIndex ? x.index != y.index : x.key != y.key))
            return false;
    }
    return true;
}

// One list as the walk of the document would read it.
struct FoundList {
    SearchPhotosType type = OtherPosts;
    PageInfoDescription page;
    // The "count" member as found (a container stands for itself by an
    // empty one of its kind).
    boost::optional<Json> count;
    std::vector<InstagramElementDescription> elements;
};

bool countRefused(const FoundList& list) {
    return list.count && !list.count->is_number() && !list.count->is_boolean();
}

// The lists that may still count, in walk order.
using Lists = std::map<Path, FoundList, WalkOrder>;

// What the next value of the innermost open container is for.
enum class Role {
    Walk,   // an object or array outside the lists
    List,   // the object value of a list key
    Edges,  // the "edges" of that list
};

struct Frame {
    Frame(Role role, bool object) : role(role), object(object) {}

    bool hasLists() const { return object ? !keysWithLists.empty() : itemsWithLists; }

    Role role;
    bool object;
    std::size_t index = 0;  // the position of the next item (arrays)
    std::string key;        // the key of the member being read (objects)
    // Walked containers: the members, or whether any item, with lists.
    std::set<std::string> keysWithLists;
    bool itemsWithLists = false;
};

// What a finished value is delivered to.
enum class Target { None, ListValue, PageInfo, Count, EdgeItem };

class Reader : public detail::SaxEvents<Reader> {
    friend struct detail::SaxEvents<Reader>;

public:
    explicit Reader(const MediaPageReadOptions& options) : options_(options) {}

    // The lists left, in walk order, as the document walk meets them: the
    // first of a kind goes in, and a refused count raises where it stands.
    void finish(MediaPages& pages) {
        for (auto& found : lists_) {
            FoundList& list = found.second;
            if (list.count) list.page.count = detail::toCount(*list.count);
            if (!pages.count(list.type))
                pages.emplace(list.type, MediaPage(std::move(list.elements), list.page));
        }
    }

    bool key(std::string& key) {
        tick();
        if (skipping_) return true;
        if (!building_.empty()) {
            buildKey_ = std::move(key);
            return true;
        }
        Frame& frame = frames_.back();
        frame.key = std::move(key);
        if (frame.role == Role::List && frame.key == "edges") startEdges();
        // A repeated key replaces the earlier value, and the lists in it.
        if (frame.role == Role::Walk && frame.keysWithLists.erase(frame.key))
            removeUnder(pathTo(frames_.size()));
        return true;
    }

private:
    void tick() {
        if (++events_ % stop_check_events == 0 && options_.stopped && options_.stopped())
            throw ParseStopped();
    }

    // Where the value that starts now goes, from the container it is in.
    Target targetOfNext() {
        if (frames_.empty()) return Target::None;
        const Frame& frame = frames_.back();
        switch (frame.role) {
            case Role::Walk:
                if (frame.object && list_type(frame.key)) return Target::ListValue;
                return Target::None;
            case Role::List:
                if (frame.key == "page_info") return Target::PageInfo;
                if (frame.key == "count") return Target::Count;
                return Target::None;
            case Role::Edges:
                return Target::EdgeItem;
        }
        return Target::None;
    }

    // The path of the value at `depth` open containers: that of the next
    // value for the whole stack.
    Path pathTo(std::size_t depth) const {
        Path path;
        path.reserve(depth);
        for (std::size_t i = 0; i < depth; ++i) {
            const Frame& frame = frames_[i];
            Step step;
            step.isIndex = !frame.object;
            step.index = frame.index;
            step.key = frame.key;
            path.push_back(std::move(step));
        }
        return path;
    }

    bool scalar(Json value) {
        tick();
        if (skipping_) return true;
        if (!building_.empty()) {
            place(std::move(value));
            return true;
        }
        const Target target = targetOfNext();
        if (target == Target::ListValue) {
            // Not an object: a list with nothing in it.
            beginList();
            endList();
        } else if (target == Target::PageInfo || target == Target::Count) {
            deliver(target, std::move(value));
        } else if (target == Target::EdgeItem) {
            edgeItem(boost::none);
        }
        advance();
        return true;
    }

    bool open(bool object) {
        tick();
        if (++depth_ > detail::max_document_depth) detail::refuseDeepText();
        if (skipping_) {
            ++skipping_;
            return true;
        }
        if (!building_.empty()) {
            building_.push_back(place(object ? Json::object() : Json::array()));
            return true;
        }
        const Target target = targetOfNext();
        const bool walked = !frames_.empty() && frames_.back().role == Role::Walk;
        if (target == Target::ListValue) {
            beginList();
            if (object) {
                frames_.push_back(Frame{Role::List, true});
            } else {
                skip(Target::ListValue);
            }
        } else if (target == Target::PageInfo || (target == Target::EdgeItem && object)) {
            build(target, object);
        } else if (target == Target::Count) {
            // Only the kind of a container matters: it makes the count fail.
            deliver(Target::Count, object ? Json::object() : Json::array());
            skip(Target::None);
        } else if (target == Target::EdgeItem) {
            skip(Target::EdgeItem);
        } else if (frames_.empty() || walked) {
            frames_.push_back(Frame{Role::Walk, object});
        } else if (frames_.back().role == Role::List && frames_.back().key == "edges") {
            frames_.push_back(Frame{Role::Edges, object});
        } else {
            skip(Target::None);
        }
        return true;
    }

    bool close() {
        --depth_;
        if (skipping_) {
            if (--skipping_ == 0) {
                if (skipTarget_ == Target::ListValue) endList();
                if (skipTarget_ == Target::EdgeItem) edgeItem(boost::none);
                advance();
            }
            return true;
        }
        if (!building_.empty()) {
            building_.pop_back();
            if (building_.empty()) {
                deliver(buildTarget_, std::move(built_));
                built_ = Json();
                advance();
            }
            return true;
        }
        const Role role = frames_.back().role;
        const bool hadLists = frames_.back().hasLists();
        frames_.pop_back();
        if (role == Role::List) endList();
        if (role == Role::Walk && hadLists) walkedContainerEnds();
        advance();
        return true;
    }

    // The lists of a closed container now stand or fall together: of them
    // only the first of each kind, and the first refused count, still count.
    void walkedContainerEnds() {
        prune(pathTo(frames_.size()));
        if (frames_.empty()) return;
        Frame& parent = frames_.back();
        if (parent.object) {
            parent.keysWithLists.insert(parent.key);
        } else {
            // Items are never replaced: their lists can be pruned together.
            parent.itemsWithLists = true;
            prune(pathTo(frames_.size() - 1));
        }
    }

    void prune(const Path& prefix) {
        std::uint32_t kinds = 0;
        bool refused = false;
        auto it = lists_.lower_bound(prefix);
        while (it != lists_.end() && startsWith(it->first, prefix)) {
            FoundList& list = it->second;
            const std::uint32_t kind = 1u << static_cast<unsigned>(list.type);
            bool keep = false;
            if (!refused) {
                keep = !(kinds & kind);
                kinds |= kind;
                if (countRefused(list)) {
                    // The walk stops here: nothing after it counts.
                    refused = keep = true;
                    list.elements.clear();
                }
            }
            it = keep ? std::next(it) : lists_.erase(it);
        }
    }

    void removeUnder(const Path& prefix) {
        auto it = lists_.lower_bound(prefix);
        while (it != lists_.end() && startsWith(it->first, prefix)) it = lists_.erase(it);
    }

    // The container just closed, or the scalar just read, was one item.
    void advance() {
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    }

    void skip(Target target) {
        skipping_ = 1;
        skipTarget_ = target;
    }

    void build(Target target, bool object) {
        buildTarget_ = target;
        built_ = object ? Json::object() : Json::array();
        building_.push_back(&built_);
    }

    // Adds a value to the container being built; the value's place.
    Json* place(Json value) {
        Json& container = *building_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        // A repeated key replaces the earlier value, as in the document.
        Json& member = container[buildKey_];
        member = std::move(value);
        return &member;
    }

    void deliver(Target target, Json value) {
        switch (target) {
            case Target::PageInfo:
                current_.page = PageInfoDescription();
                from_json(value, current_.page);
                break;
            case Target::Count:
                current_.count = std::move(value);
                break;
            case Target::EdgeItem:
                edgeItem(readNode(value));
                break;
            default:
                break;
        }
    }

    boost::optional<InstagramElementDescription> readNode(const Json& item) const {
        InstagramElementDescription element;
        try {
            from_json(item.at("node"), element);
        } catch (...) {
            // An edge that cannot be read is skipped.
            return boost::none;
        }
        if (options_.keep && !options_.keep(element)) return boost::none;
        return element;
    }

    void beginList() {
        current_ = FoundList();
        current_.type = *list_type(frames_.back().key);
        edgeArray_.clear();
        edgeObject_.clear();
    }

    void startEdges() {
        // A repeated "edges" replaces the earlier one.
        edgeArray_.clear();
        edgeObject_.clear();
    }

    void edgeItem(boost::optional<InstagramElementDescription> element) {
        const Frame& edges = frames_.back();
        if (edges.object) {
            // Members in key order; a repeated key replaces the earlier item.
            edgeObject_[edges.key] = std::move(element);
        } else if (element) {
            edgeArray_.push_back(std::move(*element));
        }
    }

    // The list ends in the walked object that holds its key.
    void endList() {
        current_.elements = std::move(edgeArray_);
        for (auto& item : edgeObject_)
            if (item.second) current_.elements.push_back(std::move(*item.second));
        edgeArray_.clear();
        edgeObject_.clear();
        Frame& owner = frames_.back();
        owner.keysWithLists.insert(owner.key);
        lists_[pathTo(frames_.size())] = std::move(current_);
        current_ = FoundList();
        if (lists_.size() > max_lists) {
            throw Json::parse_error::create(101, 0,
                                            "syntax error while parsing value - more than " +
                                                std::to_string(max_lists) + " lists of media",
                                            nullptr);
        }
    }

    const MediaPageReadOptions& options_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::size_t events_ = 0;
    // Open containers inside a value being skipped.
    std::size_t skipping_ = 0;
    Target skipTarget_ = Target::None;
    // The value being built, its open containers and the pending key.
    Json built_;
    std::vector<Json*> building_;
    std::string buildKey_;
    Target buildTarget_ = Target::None;
    // The list being read and its edges so far.
    FoundList current_;
    std::vector<InstagramElementDescription> edgeArray_;
    std::map<std::string, boost::optional<InstagramElementDescription>> edgeObject_;
    Lists lists_;
};

}  // namespace page_stream

}  // namespace

ParseStopped::ParseStopped() : std::runtime_error("the read of the page was stopped") {}

bool parseMediaJson(const std::string& text, MediaPages& pages) {
    return parseMediaJson(text, pages, MediaPageReadOptions());
}

bool parseMediaJson(const std::string& text, MediaPages& pages,
                    const MediaPageReadOptions& options) {
    page_stream::Reader reader(options);
    detail::saxParseMended(text, reader);
    reader.finish(pages);
    return true;
}

bool parseMediaJsonByType(const std::string& text, SearchPhotosType type,
                          std::vector<InstagramElementDescription>& elements,
                          PageInfoDescription& pageInfo) {
    return parseMediaJsonByType(text, type, elements, pageInfo, MediaPageReadOptions());
}

bool parseMediaJsonByType(const std::string& text, SearchPhotosType type,
                          std::vector<InstagramElementDescription>& elements,
                          PageInfoDescription& pageInfo, const MediaPageReadOptions& options) {
    MediaPages pages;
    parseMediaJson(text, pages, options);
    const auto found = pages.find(type);
    if (found == pages.end()) return false;
    // The map is this call's own: its list moves out.
    elements = std::move(found->second.first);
    pageInfo = found->second.second;
    return true;
}

bool parseMediaJson(const char* text, int length,
                    std::vector<InstagramElementDescription>& elements,
                    PageInfoDescription& pageInfo) {
    jsmn::ParseJsonResponse walker(
        jsmn::ValueCallback(), [&](const std::string& path, std::int32_t start, std::int32_t end) {
            if (end < start) return;
            if (detail::iends_with(path, "media.edges.node")) {
                InstagramElementDescription element;
                parseElementJsonGraphql(text + start, end - start, element);
                elements.push_back(std::move(element));
            } else if (detail::iends_with(path, "media.page_info")) {
                parsePageInfo(text + start, end - start, pageInfo);
            }
        });
    return walker.parse(text, length);
}

bool parseMediaJson(const std::string& text, std::vector<InstagramElementDescription>& elements,
                    PageInfoDescription& pageInfo) {
    return parseMediaJson(text.data(), detail::textLength(text), elements, pageInfo);
}

}  // namespace instagram
}  // namespace corvane
