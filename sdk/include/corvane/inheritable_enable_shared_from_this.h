// shared_from_this for class hierarchies in which more than one class wants
// it. Every inheritable_enable_shared_from_this<T> base shares one virtual
// MultipleInheritableEnableSharedFromThis, so an object holds exactly one
// weak self pointer however many such bases it has; each base's
// shared_from_this locks that pointer and casts it to its own class.
//
// Objects of these classes are owned by boost::shared_ptr. A class that
// derives from two of these bases names the one it means (a using
// declaration) where shared_from_this would be ambiguous.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

namespace corvane {

class MultipleInheritableEnableSharedFromThis
    : public boost::enable_shared_from_this<MultipleInheritableEnableSharedFromThis> {
public:
    virtual ~MultipleInheritableEnableSharedFromThis() = default;
};

template <class T>
class inheritable_enable_shared_from_this : public virtual MultipleInheritableEnableSharedFromThis {
public:
    // Throws boost::bad_weak_ptr when no boost::shared_ptr owns the object;
    // empty when the object is not a T.
    boost::shared_ptr<T> shared_from_this() {
        return boost::dynamic_pointer_cast<T>(
            MultipleInheritableEnableSharedFromThis::shared_from_this());
    }
    boost::shared_ptr<const T> shared_from_this() const {
        return boost::dynamic_pointer_cast<const T>(
            MultipleInheritableEnableSharedFromThis::shared_from_this());
    }
};

}  // namespace corvane
