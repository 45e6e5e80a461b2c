#include "feedback/MetaTypes.h"

#include "feedback/Advertisement.h"
#include "feedback/Message.h"

#include <QCoreApplication>
#include <QMetaType>

#include <atomic>

namespace Feedback {

namespace {

template <class T>
void registerOnce(const char* name) {
    if (QMetaType::type(name) == QMetaType::UnknownType) qRegisterMetaType<T>(name);
}

}  // namespace

void registerMetaTypes() {
    registerOnce<MessageAction>("Feedback::MessageAction");
    registerOnce<Message>("Feedback::Message");
    registerOnce<Ad>("Feedback::Ad");
}

namespace detail {

bool addMetaTypesPreRoutine() {
    static std::atomic<bool> added{false};
    if (!added.exchange(true)) qAddPreRoutine(&registerMetaTypes);
    return true;
}

}  // namespace detail

}  // namespace Feedback
