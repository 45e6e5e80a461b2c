// Hands a call from any thread to a QObject's thread.
//
// executableInContextThread(context, callable) returns a copyable function
// object that may be invoked from any thread with any arguments. Each
// invocation stores the arguments by value and posts the call to the
// context's thread; it never waits and never runs the callable inline. The
// call runs there only if the context is still alive at that moment, so a
// completion never touches a destroyed view model.
//
// The call is posted to a receiver that outlives the context on its thread
// (the application object when the context lives on the GUI thread), never to
// the context itself: a post racing with the context's destruction would
// otherwise reach freed memory. The guarded pointer is tested on the
// receiving thread, which is the test that decides. Contexts on other
// threads are posted to directly; they must outlive the callable's users.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <tuple>
#include <type_traits>
#include <utility>

namespace Base {
namespace Dispatch {

namespace detail {

inline QObject* receiverFor(QObject* context) {
    if (!context) return nullptr;
    QCoreApplication* application = QCoreApplication::instance();
    if (application && context->thread() == application->thread()) return application;
    return context;
}

template <class F>
class ContextCallable {
public:
    ContextCallable(QObject* context, F callable)
        : context_(context), receiver_(receiverFor(context)), callable_(std::move(callable)) {}

    template <class... Args>
    void operator()(Args&&... args) const {
        if (context_.isNull()) return;
        QPointer<QObject> receiver = receiver_;
        if (receiver.isNull()) return;
        QMetaObject::invokeMethod(
            receiver.data(),
            [context = context_, callable = callable_,
             stored = std::make_tuple(std::forward<Args>(args)...)]() mutable {
                if (context.isNull()) return;
                std::apply(callable, stored);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QObject> context_;
    QPointer<QObject> receiver_;
    F callable_;
};

template <class M, class T>
class MemberCallable {
public:
    MemberCallable(M member, T* object) : member_(member), object_(object) {}
    template <class... Args>
    void operator()(Args&&... args) const {
        (object_->*member_)(std::forward<Args>(args)...);
    }

private:
    M member_;
    T* object_;
};

}  // namespace detail

// A callable that runs `callable` on `context`'s thread while `context`
// lives; with a null context it never runs anything.
template <class F>
detail::ContextCallable<std::decay_t<F>> executableInContextThread(QObject* context, F&& callable) {
    return detail::ContextCallable<std::decay_t<F>>(context, std::forward<F>(callable));
}

// A callable that calls `member` on `object` in the object's thread while
// the object lives.
template <class M, class T>
auto bind(M&& member, T* object) {
    return executableInContextThread(
        object, detail::MemberCallable<std::decay_t<M>, T>(std::forward<M>(member), object));
}

}  // namespace Dispatch
}  // namespace Base
