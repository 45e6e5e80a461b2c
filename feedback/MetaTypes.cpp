/*
 * Gives Qt the feedback value types under their full names, namespace included, since a type may
 * be looked up by that text; the pre-routine helper takes the same function as its template
 * argument.
 */
#include "feedback/MetaTypes.h"

#include "feedback/Advertisement.h"
#include "feedback/Message.h"

#include "base/MetaTypes.h"

#include <QCoreApplication>

namespace Feedback {

void registerMetaTypes() {
    Base::registerMetaTypeOnce<MessageAction>("Feedback::MessageAction");
    Base::registerMetaTypeOnce<Message>("Feedback::Message");
    Base::registerMetaTypeOnce<Ad>("Feedback::Ad");
}

namespace detail {

bool addMetaTypesPreRoutine() {
    return Base::addPreRoutineOnce<&registerMetaTypes>();
}

}  // namespace detail

}  // namespace Feedback
