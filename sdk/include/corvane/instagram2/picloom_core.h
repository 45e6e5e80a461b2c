// The import core as its components see it: the database to write to, the
// storage folder under which the import's files lie, and the log target.
//
// The core is always held by boost::shared_ptr; subscriptions, the container
// and photos hold it weakly and lock it each time they need it. Any thread may
// call the three accessors.
#pragma once

#include "corvane/line_log.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <string>

namespace corvane {
namespace instagram2 {

class DataBase;
using DataBasePtr = boost::shared_ptr<DataBase>;

class PicloomCore;
using PicloomCorePtr = boost::shared_ptr<PicloomCore>;
using PicloomCoreWeakPtr = boost::weak_ptr<PicloomCore>;

class PicloomCore : public boost::enable_shared_from_this<PicloomCore> {
public:
    // `logger` may be empty: the import then logs nothing.
    static PicloomCorePtr create(const std::wstring& storageFolder,
                                 const boost::shared_ptr<Log>& logger);
    virtual ~PicloomCore();
    PicloomCore(const PicloomCore&) = delete;
    PicloomCore& operator=(const PicloomCore&) = delete;

    // The log target of the import, null without one.
    Log* logger() const { return logger_.get(); }
    std::wstring storageFolder() const { return storageFolder_; }
    // The opened database, or a stub that stores nothing until one is set.
    DataBasePtr dataBase() const;
    // Replaces the opened database (the load does this once it has opened the
    // file); an empty pointer goes back to the stub.
    void setDataBase(const DataBasePtr& dataBase);

protected:
    PicloomCore(const std::wstring& storageFolder, const boost::shared_ptr<Log>& logger);

private:
    const boost::shared_ptr<Log> logger_;
    const std::wstring storageFolder_;
    // Guards dataBase_: the load replaces it on its own thread while the
    // import's other threads read it.
    mutable boost::mutex dataBaseMutex_;
    DataBasePtr dataBase_;
    const DataBasePtr dataBaseStub_;
};

}  // namespace instagram2
}  // namespace corvane
