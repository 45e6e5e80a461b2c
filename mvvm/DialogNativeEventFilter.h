// Native event filter a window service may own; it lets every event pass.
// This platform needs none, so the service never makes one.
#pragma once

#include <QAbstractNativeEventFilter>

namespace Mvvm {
namespace Qml {

class DialogNativeEventFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray&, void*, long*) override { return false; }
};

}  // namespace Qml
}  // namespace Mvvm
