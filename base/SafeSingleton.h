// Process-wide service objects tied to the application object's life.
//
// A service T derives from SafeSingleton<T> (made on first use) or from
// SafeSingletonWithArgs<T> (made once by its owner with create). Both hand
// the object out through a guarded pointer, so code running after the object
// was destroyed gets null, and both destroy it from a Qt post-routine, which
// the application object's destructor runs, newest first. The object has no
// parent; the application makes, reads and releases singletons on the GUI
// thread.
#pragma once

#include "base/MetaTypes.h"

#include <corvane/make_shared_helper.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <utility>

namespace Base {

namespace detail {
// Deletes the held object if it is still alive; the holder then reads null.
template <class T>
void releaseHeld(QPointer<T>& object) {
    if (object) delete static_cast<QObject*>(object.data());
}
}  // namespace detail

template <class T>
class SafeSingleton : public QObject {
public:
    // The first call makes the object; concurrent first callers get the same
    // one. Once destroyed, it is never made again.
    static QPointer<T>& holder() {
        static QPointer<T> holder = make();
        return holder;
    }
    // The object, null after it was destroyed.
    static T* instance() { return holder().data(); }
    // Deletes the object if it is still alive.
    static void release() { detail::releaseHeld(holder()); }

protected:
    SafeSingleton() = default;
    ~SafeSingleton() override = default;

private:
    static T* make() {
        T* object = new MakeSharedHelper<T>();
        qAddPostRoutine(&SafeSingleton::release);
        return object;
    }
};

template <class T>
class SafeSingletonWithArgs : public QObject {
public:
    // Makes the object unless one is alive (then the arguments are unused).
    // A new object may follow a destroyed one; each adds its post-routine.
    template <class... Args>
    static void create(Args&&... args) {
        QPointer<T>& object = holder();
        if (object) return;
        object = new MakeSharedHelper<T>(std::forward<Args>(args)...);
        qAddPostRoutine(&SafeSingletonWithArgs::release);
    }
    static QPointer<T>& holder() {
        static QPointer<T> holder;
        return holder;
    }
    // The object, null before create and after it was destroyed.
    static T* instance() { return holder().data(); }
    static void release() { detail::releaseHeld(holder()); }

protected:
    SafeSingletonWithArgs() = default;
    ~SafeSingletonWithArgs() override = default;
};

}  // namespace Base
