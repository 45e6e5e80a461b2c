// The data context of the photo import page: owns the import's facade over
// the application's local data folder, keeps one photo stack for every
// account the import knows (stored by earlier runs, newest first, and added
// in this run) and exposes the stack the page shows. Typed account names are
// checked here; anything that is not a plain account name is refused with a
// message. GUI thread only.
#pragma once

#include "app/viewmodels/PhotoStack.h"

#include <corvane/http/connection_settings.h>
#include <corvane/instagram2/application_context.h>
#include <corvane/line_log.h>

#include <boost/shared_ptr.hpp>

#include <QObject>
#include <QQuickImageProvider>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace Base {
class NotifyList;
namespace Qml {
class ImageProvider;
}
}  // namespace Base

namespace ViewModel {

class PhotoLibrary : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickImageProvider* photoProvider READ photoProvider)
    Q_PROPERTY(PhotoStack* photoStack READ photoStack NOTIFY photoStackChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // Why the last typed name was refused; empty once a name is accepted.
    Q_PROPERTY(QString inputError READ inputError NOTIFY inputErrorChanged)

public:
    enum State { InitState = 0, DoneState = 1 };
    Q_ENUM(State)

    // Development override, read when the import is made: the service's
    // host name and "host:port" of an HTTP proxy for every request.
    static const char* const kServiceHostVariable;
    static const char* const kHttpProxyVariable;

    PhotoLibrary(const boost::shared_ptr<corvane::Log>& log,
                 const QSharedPointer<Base::Qml::ImageProvider>& photoProvider);
    ~PhotoLibrary() override;

    QQuickImageProvider* photoProvider() const;
    PhotoStack* photoStack() const { return photoStack_.data(); }
    QSharedPointer<PhotoStack> currentStack() const { return photoStack_; }
    State state() const { return state_; }
    // Every stack of this run, newest first (not offered to QML).
    const Base::NotifyList* stacks() const { return stacks_.get(); }
    QString inputError() const { return inputError_; }

    // Shows the stack of the account, making it and starting its download
    // when there is none; an existing stack is refreshed.
    Q_INVOKABLE void addInstagram(const QString& username);
    Q_INVOKABLE void addSelected();
    // Leaves the current stack: its selection is cleared and its download
    // stopped; it stays known for a later addInstagram.
    Q_INVOKABLE void reset();

    // The proxy of every request the import makes from now on.
    void setProxy(const corvane::http::HttpProxySettings& proxy);

signals:
    void photoStackChanged();
    void stateChanged();
    void addSelectionRequested();
    void inputErrorChanged();

private:
    using UserHandlePtr = PhotoStack::UserHandlePtr;
    using ErrorCode = corvane::instagram2::ApplicationContext::ErrorCode;

    void onUserLoaded(const UserHandlePtr& user);
    void onLoadFinished(ErrorCode code);
    void setInputError(const QString& text);
    QSharedPointer<PhotoStack> stackAt(int index) const;

    boost::shared_ptr<corvane::instagram2::ApplicationContext> context_;
    QSharedPointer<Base::Qml::ImageProvider> photoProvider_;
    QSharedPointer<PhotoStack> photoStack_;
    std::unique_ptr<Base::NotifyList> stacks_;
    State state_ = InitState;
    QString inputError_;
};

}  // namespace ViewModel
