// The import core's component access.
#include "corvane/instagram2/picloom_core.h"

#include "corvane/instagram2/database.h"
#include "corvane/make_shared_helper.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

namespace corvane {
namespace instagram2 {

PicloomCorePtr PicloomCore::create(const std::wstring& storageFolder,
                                   const boost::shared_ptr<Log>& logger) {
    return boost::make_shared<MakeSharedHelper<PicloomCore>>(storageFolder, logger);
}

PicloomCore::PicloomCore(const std::wstring& storageFolder, const boost::shared_ptr<Log>& logger)
    : logger_(logger), storageFolder_(storageFolder), dataBaseStub_(DataBase::createStub()) {}

PicloomCore::~PicloomCore() = default;

DataBasePtr PicloomCore::dataBase() const {
    boost::lock_guard<boost::mutex> lock(dataBaseMutex_);
    return dataBase_ ? dataBase_ : dataBaseStub_;
}

void PicloomCore::setDataBase(const DataBasePtr& dataBase) {
    boost::lock_guard<boost::mutex> lock(dataBaseMutex_);
    dataBase_ = dataBase;
}

}  // namespace instagram2
}  // namespace corvane
