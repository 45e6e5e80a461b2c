// Rows of a version-20 import database, as a hand edit or a damaged disk may
// leave them, through the opening (indexes, removal of second copies) and the
// load. The load skips what it cannot read and never fails for a row; every
// subscription it hands out has its key.
//
// Input: one row a line, values separated by tabs. The first value names the
// table ("s" subscriptions, "p" photos, "i" intervals; other lines are
// skipped), the rest are the table's columns in order. A value "~" is NULL,
// "#" followed by digits an integer, "x" followed by hex digits a blob
// (subscription keys: x and 32 digits); anything else is text.
#include "FuzzInput.h"

#include "corvane/instagram2/database.h"
#include "corvane/instagram2/photo.h"
#include "corvane/instagram2/subscription.h"
#include "corvane/instagram2/subscriptions.h"
#include "corvane/text_convert.h"

#include <sqlite3.h>

#include <boost/filesystem.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace i2 = corvane::instagram2;

const char* const kInserts[] = {
    "INSERT OR IGNORE INTO subscriptions (id, query, type, finished, private, date_added, "
    "instagram_id, overflow_behavior, from_date_time, to_date_time, downloadPhotos, "
    "downloadVideos, downloadStories, downloadHighlights, downloadTaggedPosts, attributes, "
    "display_name, last_update_time, raw_query, initialized) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    "INSERT OR IGNORE INTO photos (id, subscriptionId, query, instagram_id, web_url, "
    "thumbnail_url, media_url, title, is_video, created_time, thumbnail_file, file, state, "
    "locationId, ownerName, locationName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    "INSERT OR IGNORE INTO intervals (id, subscriptionId, query, lastId, ts, depth) VALUES (?, ?, "
    "?, ?, ?, ?)",
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void bindValue(sqlite3_stmt* statement, int index, const std::string& value) {
    if (value == "~") {
        sqlite3_bind_null(statement, index);
    } else if (value.size() > 1 && value[0] == '#') {
        sqlite3_bind_int64(statement, index, std::strtoll(value.c_str() + 1, nullptr, 10));
    } else if (!value.empty() && value[0] == 'x') {
        std::string bytes;
        for (std::size_t i = 1; i + 1 < value.size(); i += 2) {
            const int high = hexDigit(value[i]);
            const int low = hexDigit(value[i + 1]);
            if (high < 0 || low < 0) break;
            bytes += static_cast<char>(high * 16 + low);
        }
        sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    }
}

// Writes the input's rows into the file through SQLite itself.
void insertRows(const std::string& path, const std::string& input) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::string& line : split(input, '\n')) {
        const std::vector<std::string> values = split(line, '\t');
        int table = -1;
        if (values[0] == "s") table = 0;
        if (values[0] == "p") table = 1;
        if (values[0] == "i") table = 2;
        if (table < 0) continue;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, kInserts[table], -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            continue;
        }
        const int columns = sqlite3_bind_parameter_count(statement);
        for (int i = 1; i <= columns && i < static_cast<int>(values.size()); ++i)
            bindValue(statement, i, values[static_cast<std::size_t>(i)]);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

std::string scratchFile() {
    namespace fs = boost::filesystem;
    const fs::path shm("/dev/shm");
    boost::system::error_code ec;
    const fs::path base = fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
    const fs::path folder = base / fs::unique_path("import-db-fuzz-%%%%-%%%%-%%%%");
    fs::create_directories(folder);
    return (folder / "import.sqlite").string();
}

void removeFiles(const std::string& path) {
    boost::system::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        boost::filesystem::remove(path + suffix, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane_fuzz::quiet_logs();
    static const std::string path = scratchFile();
    removeFiles(path);
    // A new file is made at version 20, with its tables.
    i2::DataBase::create(corvane::from_utf8(path)).reset();
    insertRows(path, std::string(reinterpret_cast<const char*>(data), size));

    i2::DataBasePtr db;
    try {
        db = i2::DataBase::create(corvane::from_utf8(path));
    } catch (const std::exception&) {
        // The rows broke the opening; it is refused whole, and told.
        removeFiles(path);
        return 0;
    }
    i2::SubscriptionsPtr loaded;
    try {
        loaded = db->loadSubscriptions(nullptr);
    } catch (const std::exception&) {
        // A bad row is skipped, never the load.
        std::abort();
    }
    if (!loaded) std::abort();
    for (const i2::SubscriptionImplPtr& subscription : loaded->items()) {
        if (!subscription || !subscription->id) std::abort();
        subscription->dateAdded();
        subscription->intervals();
        for (std::size_t i = 0; i < subscription->photoCount(); ++i) {
            const i2::PhotoImplPtr photo = subscription->photo(i);
            if (!photo || !photo->state()) std::abort();
            photo->relativeFilePath();
        }
        for (const auto& pending : subscription->pendingPhotos())
            if (!pending.second || pending.second->state()) std::abort();
    }
    db.reset();
    removeFiles(path);
    return 0;
}
