#include "feedback/MetaTypes.h"

#include "feedback/Advertisement.h"
#include "feedback/Message.h"

#include "base/MetaTypes.h"

#include <QCoreApplication>

#include <atomic>

namespace Feedback {

void registerMetaTypes() {
    Base::registerMetaTypeOnce<MessageAction>("Feedback::MessageAction");
    Base::registerMetaTypeOnce<Message>("Feedback::Message");
    Base::registerMetaTypeOnce<Ad>("Feedback::Ad");
}

namespace detail {

bool addMetaTypesPreRoutine() {
    static std::atomic<bool> added{false};
    if (!added.exchange(true)) qAddPreRoutine(&registerMetaTypes);
    return true;
}

}  // namespace detail

}  // namespace Feedback
