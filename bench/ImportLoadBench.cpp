// Loading the import database: every subscription with its photos and
// intervals, for growing numbers of photo rows and of subscriptions. The load
// reads each table once and links rows by hash, so its time should follow
// the number of rows (compare 10 000 with 100 000 photos) and hardly change
// with the number of subscriptions holding them (100 against 1 000).
#include "corvane/SQLiteConnection.h"
#include "corvane/instagram2/database.h"
#include "corvane/instagram2/picloom_core.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <map>
#include <string>
#include <utility>

namespace i2 = corvane::instagram2;
namespace fs = boost::filesystem;

namespace {

// Owns a temporary folder for the databases: made on construction, removed with its contents on
// destruction.
class BenchFolder {
public:
    // unique_path replaces each % with a random hexadecimal digit, so runs at the same time do not
    // share a folder.
    BenchFolder() : path_(fs::temp_directory_path() / fs::unique_path("import-bench-%%%%-%%%%")) {
        fs::create_directories(path_);
    }
    ~BenchFolder() {
        // The error_code form of remove_all reports a failed removal here instead of throwing out
        // of the destructor.
        boost::system::error_code error;
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

BenchFolder& folder() {
    // Made on first use and destroyed at normal program exit, so the files outlast the single
    // benchmark runs that share them.
    static BenchFolder instance;
    return instance;
}

// A database of `photos` photo rows spread over `subscriptions`
// subscriptions, with two intervals each; made once per size.
std::wstring database(int photos, int subscriptions) {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the map spares those calls the costly filling.
    static std::map<std::pair<int, int>, std::wstring> made;
    const auto key = std::make_pair(photos, subscriptions);
    const auto found = made.find(key);
    if (found != made.end()) return found->second;

    const fs::path file = folder().path() / ("load-" + std::to_string(photos) + "-" +
                                             std::to_string(subscriptions) + ".db");
    // Must come first: the statements below only insert, so the tables have to be in the file
    // already.
    i2::DataBase::create(file.wstring());
    const auto connection = corvane::sqlite::Connection::open(
        file.string(), corvane::sqlite::ReadWrite | corvane::sqlite::Create);
    // Declared after the connection, so it is released before the connection goes.
    corvane::sqlite::Connection::LockType lock(*connection);
    const std::string n = std::to_string(photos);
    const std::string s = std::to_string(subscriptions);
    // One transaction, so the rows are committed once and not one by one. Each k counts from 0 to
    // its limit less one. Photo i belongs to subscription i % s: 10000 photos over 300
    // subscriptions give 34 to the first 100 and 33 to the rest. Interval i belongs to i / 2,
    // hence two each. The '%016d' blob is the key that joins the three tables and must be built
    // alike in all of them. Multiplying by 7919 modulo the prime 1000003 scatters the photo ids
    // out of insertion order, without repeats below 1000003 photos.
    connection->execute(
        lock,
        "BEGIN;"
        "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " +
            s +
            ") "
            "INSERT INTO subscriptions (id, query, type, finished, private, date_added, "
            "instagram_id, "
            "overflow_behavior, from_date_time, to_date_time, downloadPhotos, downloadVideos, "
            "downloadStories, downloadHighlights, downloadTaggedPosts, attributes, display_name, "
            "last_update_time, raw_query, initialized) SELECT CAST(printf('%016d', i) AS BLOB), "
            "'user' || i, 1, 0, 0, printf('2020-01-01T00:%02d:%02d', i / 60 % 60, i % 60), i, 0, "
            "-1, "
            "-1, 1, 1, 1, 1, 0, '', '', 0, 'user' || i, 1 FROM k;"
            "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " +
            n +
            ") "
            "INSERT INTO photos (subscriptionId, query, instagram_id, web_url, thumbnail_url, "
            "media_url, title, is_video, created_time, thumbnail_file, file, state, locationId, "
            "ownerName, locationName) SELECT CAST(printf('%016d', i % " +
            s +
            ") AS BLOB), 'q', "
            "(i * 7919) % 1000003 || '_1', 'https://site/p/' || i || '/', 'https://cdn/t' || i, "
            "'https://cdn/m' || i, 'caption #tag ' || i, i % 3 == 0, 1500000000 + i % 5000, "
            "'thumbs/' || i || '.jpg', 'media/' || i || '.jpg', 0, '', '', '' FROM k;"
            "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " +
            s +
            " * 2) "
            "INSERT INTO intervals (subscriptionId, query, lastId, ts, depth) SELECT "
            "CAST(printf('%016d', i / 2) AS BLOB), 'q', 'cursor' || i, i, i FROM k;"
            "COMMIT;");
    // Remembered only after the filling has returned, so a build ended by an exception is not
    // reused.
    return made[key] = file.wstring();
}

void loadSubscriptions(benchmark::State& state) {
    const int photos = static_cast<int>(state.range(0));
    const int subscriptions = static_cast<int>(state.range(1));
    const i2::DataBasePtr db = i2::DataBase::create(database(photos, subscriptions));
    const i2::PicloomCorePtr core = i2::PicloomCore::create(folder().path().wstring(), {});
    // One untimed load brings the file (and its write-ahead log) into the cache.
    std::size_t loaded = db->loadSubscriptions(core)->items().size();
    for (auto _ : state) {
        // Lives for one pass, so letting go of the result is timed along with the load.
        const i2::SubscriptionsPtr result = db->loadSubscriptions(core);
        loaded = result->items().size();
        benchmark::DoNotOptimize(loaded);
    }
    // Compares the last load's subscriptions with the number inserted and marks the run as failed
    // on a difference; photos and intervals are not counted.
    if (loaded != static_cast<std::size_t>(subscriptions)) state.SkipWithError("load lost rows");
    state.SetComplexityN(photos);
    // The library multiplies the value by the iterations and divides by the time: 100000 photos at
    // 250 ms a load show as 400000 per second.
    state.counters["photos_per_s"] = benchmark::Counter(
        static_cast<double>(photos), benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments are photos, then subscriptions. The first two cases change only the photos; the last
// two keep 100000 photos and put 1000 or 100 of them in each subscription.
BENCHMARK(loadSubscriptions)
    ->Args({10000, 300})
    ->Args({100000, 300})
    ->Args({100000, 100})
    ->Args({100000, 1000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
