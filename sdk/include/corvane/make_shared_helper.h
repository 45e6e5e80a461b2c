#pragma once
// Lets make_shared (std or boost) build objects whose constructors are
// protected: the helper derives from T, makes the constructor reachable and
// adds nothing else, so object and count still share one allocation.

#include <utility>

template <class T>
class MakeSharedHelper final : public T {
public:
  template <class... Args>
  explicit MakeSharedHelper(Args&&... args) : T(std::forward<Args>(args)...) {}
};
