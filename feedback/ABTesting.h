// A/B testing: each installation draws one number once and keeps it in the
// settings; the variant of an experiment follows from that number and the
// experiment's variant list alone, the id range being cut into equal blocks,
// one per variant. One object per process, made by the application shell
// with create(); GUI thread.
#pragma once

#include "base/SafeSingleton.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>

namespace Feedback {

// The experiments every ABTesting starts with.
class ABExperimentRegistrator {
public:
    typedef QHash<QString, QStringList> Experiments;
    static Experiments& staticExperiments();
};

class ABTesting : public Base::SafeSingletonWithArgs<ABTesting> {
public:
    // Adds the experiment or replaces its variants.
    static void setExperiment(const QString& name, const QStringList& variants);
    static void removeExperiment(const QString& name);
    // The installation's variant: -1 for an experiment that is not
    // registered or has no variants; ids past the last whole block get the
    // last variant.
    static int variantIndex(const QString& name);
    // The variant's name; empty where the index is negative.
    static QString variant(const QString& name);
    // Any object with a name() that gives the experiment's name.
    template <class Experiment, class = decltype(std::declval<const Experiment&>().name())>
    static QString variant(const Experiment& experiment) {
        return variant(QString(experiment.name()));
    }

    qint32 id() const { return id_; }

protected:
    // An id of 0 or more is used as it is; a negative one asks for the
    // installation's stored number, drawn and stored on the first run.
    explicit ABTesting(qint32 id);

private:
    qint32 id_;
    ABExperimentRegistrator::Experiments experiments_;
};

}  // namespace Feedback
