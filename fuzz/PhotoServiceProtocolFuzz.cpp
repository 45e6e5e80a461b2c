// The photo service's page readers, address recognition, settings reader
// and checkpoint parsers on one input, with the invariants they promise.
#include "corvane/instagram/checkpoint_parsers.h"
#include "corvane/instagram/internal_settings.h"
#include "corvane/instagram/json_writer.h"
#include "corvane/instagram/page_data.h"
#include "corvane/instagram/service_urls.h"

#include <boost/regex.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using namespace corvane;

// Feeds one text to each reader in turn. The ten extractors in the table must return either
// nothing or text enclosed in braces. The calls after the loop have their results dropped, apart
// from the type checked at the end, so there only a crash or an escaping exception counts.
void readPage(const std::string& text) {
    using Reader = std::string (*)(const std::string&);
    static const Reader readers[] = {
        instagram::extractSharedDataJson, instagram::extractAdditionalDataJson,
        instagram::extractMediaJson,      instagram::extractGraphqlJson,
        instagram::extractViewerJson,     instagram::extractHashtagJson,
        instagram::extractUserJson,       instagram::extractLocationJson,
        instagram::extractDataJson,       instagram::extractLocationInfoJson,
    };
    for (const Reader reader : readers) {
        const std::string object = reader(text);
        // Empty is an accepted answer, and testing it first keeps front() and back() off an empty
        // string, where they are undefined.
        if (!object.empty() && (object.front() != '{' || object.back() != '}')) std::abort();
    }
    instagram::findRolloutHash(text);
    instagram::findCsrfToken(text);
    instagram::readChallengeType(text);
    instagram::isLoginRequiredResponse(text);
    instagram::extractHashtags(text);
    instagram::parseCheckpointPage(text);
    instagram::parseChallengeJson(text);
    // 0 lies outside the accepted 1 to 3, so a call that leaves type unset aborts too.
    int type = 0;
    instagram2::userNameFromHtml(text, type);
    if (type < 1 || type > 3) std::abort();
}

void readAddress(const std::string& text) {
    std::string path;
    // The path is judged only when the call returns true. A lone "/" passes, being both first and
    // last character.
    if (instagram2::stripSiteUrl(text, path) &&
        (path.empty() || path.front() != '/' || path.back() != '/'))
        std::abort();
    instagram2::parseUserUrl(text);
    instagram2::parseTagUrl(text);
    instagram2::parseLocationUrl(text);
    instagram2::trimUserQuery(text);
}

void readSettings(const std::string& text) {
    try {
        // Text that is not JSON is an expected refusal. Other exceptions, such as nlohmann's
        // type_error, are caught neither here nor in the entry point and end the run.
        instagram::makeInternalSettignsFromJson(text);
    } catch (const nlohmann::json::parse_error&) {
    }
}

// A written string reads back unchanged whenever the reader accepts it
// (it refuses text that is not UTF-8).
void writeAndReadBack(const std::string& text) {
    std::ostringstream out;
    {
        // The inner scope destroys the writer before out.str() is read, so anything it writes on
        // destruction is included.
        instagram2::JsonWriter writer(out, true);
        writer.writeString("v", text);
    }
    try {
        if (nlohmann::json::parse(out.str()).at("v").get<std::string>() != text) std::abort();
    } catch (const nlohmann::json::parse_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Both calls share one try: a regex_error in readPage() skips readAddress() for this input,
    // while the settings and writer checks below still run.
    try {
        readPage(text);
        readAddress(text);
    } catch (const boost::regex_error&) {
        // A search beyond the engine's limits; the readers report it so.
    }
    readSettings(text);
    writeAndReadBack(text);
    return 0;
}
