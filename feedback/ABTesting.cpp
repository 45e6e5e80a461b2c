/*
 * Assigns an installation to one variant of an experiment without storing the choice:
 * variantIndex() computes it from the installation's number and the length of the variant list.
 * The object copies the static registry when it is built, so setExperiment() and
 * removeExperiment() change that copy alone, and later additions to the registry do not reach it.
 */
#include "feedback/ABTesting.h"

#include <QSettings>

#include <limits>
#include <random>

namespace Feedback {

namespace {

// Stored numbers are found under this exact spelling; with another one, installations would draw
// again and could change variants.
const QString kIdKey = QStringLiteral("AB Tesing/id");

qint32 storedOrDrawnId() {
    QSettings settings;
    if (settings.contains(kIdKey)) return static_cast<qint32>(settings.value(kIdKey).toUInt());
    std::random_device device("default");
    std::mt19937 generator(device());
    std::uniform_int_distribution<qint32> draw(0, std::numeric_limits<qint32>::max());
    const qint32 id = draw(generator);
    settings.setValue(kIdKey, static_cast<uint>(id));
    return id;
}

}  // namespace

ABExperimentRegistrator::Experiments& ABExperimentRegistrator::staticExperiments() {
    static Experiments experiments;
    return experiments;
}

ABTesting::ABTesting(qint32 id)
    : id_(id >= 0 ? id : storedOrDrawnId()),
      experiments_(ABExperimentRegistrator::staticExperiments()) {}

void ABTesting::setExperiment(const QString& name, const QStringList& variants) {
    if (ABTesting* self = instance()) self->experiments_.insert(name, variants);
}

void ABTesting::removeExperiment(const QString& name) {
    if (ABTesting* self = instance()) self->experiments_.remove(name);
}

int ABTesting::variantIndex(const QString& name) {
    const ABTesting* self = instance();
    if (!self) return -1;
    const auto found = self->experiments_.constFind(name);
    if (found == self->experiments_.cend() || found->isEmpty()) return -1;
    const qint32 count = found->size();
    // With 3 variants a block is 715827882 wide, so ids 2147483646 and 2147483647 divide to 3, one
    // past the end, and are clamped to 2.
    const qint32 blockWidth = std::numeric_limits<qint32>::max() / count;
    const qint32 index = self->id_ / blockWidth;
    return index >= count ? count - 1 : index;
}

QString ABTesting::variant(const QString& name) {
    const int index = variantIndex(name);
    if (index < 0) return QString();
    return instance()->experiments_.value(name).at(index);
}

}  // namespace Feedback
