// The import core's handle types, for headers that only hold the core.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace corvane {
namespace instagram2 {

class PicloomCore;
using PicloomCorePtr = boost::shared_ptr<PicloomCore>;
using PicloomCoreWeakPtr = boost::weak_ptr<PicloomCore>;

}  // namespace instagram2
}  // namespace corvane
