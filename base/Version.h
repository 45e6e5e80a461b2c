// Dotted version texts ("2.0.1.1055") compared and shortened. A text is read
// as four integers, each after one separator character of any kind; a part
// that cannot be read, and every part after it, is 0; anything after the
// fourth part is ignored. Stateless; any thread.
#pragma once

#include <QObject>
#include <QString>

namespace Base {

class Version : public QObject {
    Q_OBJECT

public:
    // True when version1 comes strictly before version2.
    Q_INVOKABLE static bool isLess(const QString& version1, const QString& version2);
    // "major.minor.patch" when the third part is not 0, else "major.minor".
    Q_INVOKABLE static QString minimize(const QString& version);
};

}  // namespace Base
