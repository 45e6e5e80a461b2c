// Registration of the base library's value and enumeration types with Qt's
// meta-type system, so that they travel through queued connections and
// QVariant. Every translation unit that includes a base header adds the
// registration as a Qt pre-routine; only the first addition counts, and Qt
// runs it when the application object is constructed. Keeping the request in
// a header matters: a static library drops object files nobody references.
#pragma once

#include <QCoreApplication>
#include <QMetaType>

#include <atomic>

namespace Base {

// Registers each type once (a type already known to Qt is left alone).
void registerMetaTypes();

// Registers `T` under `name` unless Qt already knows that name.
template <class T>
void registerMetaTypeOnce(const char* name) {
    if (QMetaType::type(name) == QMetaType::UnknownType) qRegisterMetaType<T>(name);
}

// Adds `Routine` as a Qt pre-routine on the first call in the process; later
// calls do nothing. Returns true, for a static initialiser.
template <void (*Routine)()>
bool addPreRoutineOnce() {
    static std::atomic<bool> added{false};
    if (!added.exchange(true)) qAddPreRoutine(Routine);
    return true;
}

namespace detail {
// Adds registerMetaTypes as a pre-routine on the first call in the process;
// later calls do nothing. Returns true.
bool addMetaTypesPreRoutine();

[[maybe_unused]] static const bool metaTypesPreRoutineAdded = addMetaTypesPreRoutine();
}  // namespace detail

}  // namespace Base
