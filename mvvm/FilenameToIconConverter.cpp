/*
 * Loads a QIcon for a binding from a file name, turning "qrc:/a.png" into ":/a.png" first because
 * QIcon takes resource paths, not URLs.
 */
#include "mvvm/FilenameToIconConverter.h"

#include <QIcon>

namespace Mvvm {
namespace Qml {

FilenameToIconConverter::FilenameToIconConverter(QObject* parent)
    : Base::PropertyValueConverter(parent) {}

QVariant FilenameToIconConverter::convert(QObject*, const QString&, const QVariant& value) {
    QString file = value.toString();
    return QVariant::fromValue(QIcon(file.replace(QLatin1String("qrc:/"), QLatin1String(":/"))));
}

}  // namespace Qml
}  // namespace Mvvm
