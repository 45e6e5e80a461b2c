// Helpers of the import model and database tests: a core over a scratch
// storage folder, database files in it, and raw SQL on those files through a
// connection of their own.
#pragma once

#include "SQLiteTestSupport.h"

#include "corvane/instagram/records.h"
#include "corvane/instagram2/database.h"
#include "corvane/instagram2/photo.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/subscription.h"

#include <boost/make_shared.hpp>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace corvane_test {

namespace i2 = corvane::instagram2;

class ImportFolder {
public:
    std::string file(const std::string& name) const { return scratch_.file(name); }
    std::wstring wfile(const std::string& name) const {
        return (scratch_.folder() / name).wstring();
    }
    std::wstring folder() const { return scratch_.folder().wstring(); }

    // A core over the folder, logging into "import.log" there.
    i2::PicloomCorePtr core() const {
        return i2::PicloomCore::create(folder(),
                                       boost::make_shared<corvane::Log>(wfile("import.log")));
    }

    // Creates the database file, then opens it again as the program does on
    // every later start (indexes made, no exclusive lock held).
    i2::DataBasePtr openDataBase(const std::string& name = "picloom.db") const {
        i2::DataBase::create(wfile(name));
        return i2::DataBase::create(wfile(name));
    }

    // Runs SQL texts on the file through a connection of its own.
    void exec(const std::string& name, std::initializer_list<std::string> statements) const {
        const sq::ConnectionPtr connection =
            sq::Connection::open(file(name), sq::ReadWrite | sq::Create);
        sq::Connection::LockType lock(*connection);
        for (const std::string& sql : statements) connection->execute(lock, sql);
    }

    // Column 0 of every row of a query on the file, comma-separated.
    std::string query(const std::string& name, const std::string& sql) const {
        return column0(sq::Connection::open(file(name), sq::ReadWrite), sql);
    }

private:
    ScratchFolder scratch_{"import"};
};

// The bytes of a file ("" when it cannot be read).
inline std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// An element with the given id and optional date.
inline corvane::instagram::InstagramElementDescription element(
    const std::string& id, boost::optional<std::int64_t> takenAt = boost::none) {
    corvane::instagram::InstagramElementDescription e;
    e.id = id;
    e.taken_at = takenAt;
    return e;
}

}  // namespace corvane_test
