// A command QML can trigger (enabled state, optional handler, triggered
// signal) and a scoped guard that blocks an object's signals. GUI thread.
#pragma once

#include "base/MetaTypes.h"

#include <boost/function.hpp>

#include <QObject>
#include <QPointer>

namespace Base {

class Action : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)

public:
    using Handler = boost::function<void()>;

    explicit Action(QObject* parent = nullptr);
    explicit Action(Handler handler, QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

signals:
    void enabledChanged();
    void triggered();

public slots:
    // When enabled: the handler, then triggered.
    void trigger();

private:
    bool enabled_ = true;
    Handler handler_;
};

// Blocks the object's signals while it lives and then restores the state
// found at construction, so nested guards and earlier blocks are kept.
class SignalBlocker {
public:
    explicit SignalBlocker(QObject* object);
    virtual ~SignalBlocker();
    SignalBlocker(const SignalBlocker&) = delete;
    SignalBlocker& operator=(const SignalBlocker&) = delete;

private:
    QPointer<QObject> object_;
    bool wasBlocked_ = false;
};

}  // namespace Base
