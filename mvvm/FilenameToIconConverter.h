// Binding converter from a picture's file name (a "qrc:/" URL or a path) to
// the icon loaded from it; the way back is left unchanged. GUI thread.
#pragma once

#include "base/PropertyBinding.h"

namespace Mvvm {
namespace Qml {

class FilenameToIconConverter : public Base::PropertyValueConverter {
    Q_OBJECT

public:
    explicit FilenameToIconConverter(QObject* parent = nullptr);

    // A QIcon from the value's text, with "qrc:/" read as ":/".
    QVariant convert(QObject* object, const QString& propertyName, const QVariant& value) override;
};

}  // namespace Qml
}  // namespace Mvvm
