// The QML module "corvane.feedback" 1.0: the feedback services as singletons
// ("Communication", one per engine; "Analytics", the process's instance, which
// no engine deletes), the news item base type and the metatypes of the proxy
// view models.
//
// Every translation unit that includes this header holds a MetaTypeInit,
// whose constructor adds the registration as a Qt pre-routine; a
// process-wide flag lets only the first addition through, so the
// registration runs once, while the application object is constructed (or at
// once when it already exists).
#pragma once

namespace AppUtils {
namespace Qml {

class MetaTypeInit {
public:
    MetaTypeInit();
};

[[maybe_unused]] static const MetaTypeInit metaTypeInit;

}  // namespace Qml
}  // namespace AppUtils
