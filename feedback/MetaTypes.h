// Registration of the feedback library's value types (messages, their
// actions and advertisement banners) with Qt's meta-type system, so that
// they travel through queued connections and QVariant. Every translation
// unit that includes this header adds the registration as a Qt pre-routine;
// only the first addition counts, and Qt runs it when the application object
// is constructed.
#pragma once

namespace Feedback {

// Registers each type once.
void registerMetaTypes();

namespace detail {
// Adds registerMetaTypes as a pre-routine on the first call; returns true.
bool addMetaTypesPreRoutine();

[[maybe_unused]] static const bool metaTypesPreRoutineAdded = addMetaTypesPreRoutine();
}  // namespace detail

}  // namespace Feedback
