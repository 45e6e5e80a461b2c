/*
 * Keeps the list of imported accounts, one PhotoStack each, over a single import context that they
 * share. Construction creates the context and starts loading the stored accounts; each one arrives
 * in onUserLoaded, and onLoadFinished then has the stacks load their photos. A name typed by the
 * user either picks a stack already listed or adds a new one, and photoStack_ points at the one
 * being shown. The context is shut down last, on destruction.
 */
#include "app/viewmodels/PhotoLibrary.h"

#include "base/Dispatch.h"
#include "base/FileSystem.h"
#include "base/ImageProvider.h"
#include "base/NotifyList.h"

#include <corvane/http/application_context.h>
#include <corvane/http/connection_settings.h>
#include <corvane/instagram/service_addresses.h>
#include <corvane/instagram2/picloom_core.h>

#include <boost/asio/post.hpp>

#include <QRegularExpression>
#include <QStandardPaths>

namespace ViewModel {

namespace i2 = corvane::instagram2;

const char* const PhotoLibrary::kServiceHostVariable = "CORVANE_SERVICE_HOST";
const char* const PhotoLibrary::kHttpProxyVariable = "CORVANE_HTTP_PROXY";

namespace {

// Points the import at another service host and proxy when the development
// variables are set; unset, nothing changes.
void applyDevelopmentOverride(i2::ApplicationContext& context) {
    const QString host = qEnvironmentVariable(PhotoLibrary::kServiceHostVariable);
    if (!host.isEmpty()) {
        // A changed copy is set back whole, so the addresses not named here keep their values.
        corvane::instagram::ServiceAddresses addresses = corvane::instagram::serviceAddresses();
        addresses.hostName = host.toStdString();
        addresses.webOrigin = "https://www." + addresses.hostName;
        corvane::instagram::setServiceAddresses(addresses);
    }
    const QString proxy = qEnvironmentVariable(PhotoLibrary::kHttpProxyVariable);
    // Split at the last colon: "cache:3128" has it at 5, giving address "cache" and port "3128".
    // With no colon (-1) or nothing before it (0) the proxy stays as it was.
    const int colon = proxy.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        // Written directly, unlike in setProxy: the context has only just been created and its
        // load has not been called yet.
        const auto settings = context.httpContext().connectionSettings();
        settings->proxy.type = corvane::http::ProxyType::HTTP;
        settings->proxy.address = proxy.left(colon).toStdString();
        settings->proxy.port = proxy.mid(colon + 1).toStdString();
        settings->proxy.enabled = true;
    }
}

boost::shared_ptr<i2::ApplicationContext> createContext(
    const boost::shared_ptr<corvane::Log>& log) {
    const QString folder =
        Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, true);
    i2::PicloomCoreSettings settings;
    settings.maxActiveProcesses = 2;
    settings.logger = log;
    auto context = i2::ApplicationContext::create(folder.toStdWString(), false, settings);
    applyDevelopmentOverride(*context);
    return context;
}

// Expects a name already in lower case; the "+" also refuses an empty one. The pattern is built
// once, on first use.
const QRegularExpression& accountName() {
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9._]+$"));
    return pattern;
}

}  // namespace

PhotoLibrary::PhotoLibrary(const boost::shared_ptr<corvane::Log>& log,
                           const QSharedPointer<Base::Qml::ImageProvider>& photoProvider)
    : context_(createContext(log)),
      photoProvider_(photoProvider),
      stacks_(std::make_unique<Base::NotifyList>()) {
    // Started in the body, when stacks_ exists, because the callbacks use it.
    i2::ApplicationContext::LoadFolderCallback callback;
    callback.user = Base::Dispatch::bind(&PhotoLibrary::onUserLoaded, this);
    callback.finish = Base::Dispatch::bind(&PhotoLibrary::onLoadFinished, this);
    context_->load(callback);
}

PhotoLibrary::~PhotoLibrary() {
    stacks_.reset();
    // A transfer under way holds the import core; shutting it down cancels
    // the transfer, so the core and its threads end now rather than when the
    // server answers, or after the process has begun to exit.
    context_->shutdown();
}

QQuickImageProvider* PhotoLibrary::photoProvider() const {
    return photoProvider_.data();
}

// The cast is not checked at run time; it holds because both prepends in this class store a
// PhotoStack.
QSharedPointer<PhotoStack> PhotoLibrary::stackAt(int index) const {
    return qSharedPointerCast<PhotoStack>(stacks_->at(index));
}

void PhotoLibrary::onUserLoaded(const UserHandlePtr& user) {
    if (!user) return;
    stacks_->prepend(QSharedPointer<PhotoStack>::create(user, context_, photoProvider_));
}

// The state becomes DoneState whatever the error code, with the accounts that did arrive.
void PhotoLibrary::onLoadFinished(ErrorCode) {
    for (int i = 0; i < stacks_->count(); ++i) stackAt(i)->loadStoredPhotos();
    state_ = DoneState;
    emit stateChanged();
}

void PhotoLibrary::addInstagram(const QString& username) {
    if (username.isEmpty()) return;
    // " @My.Trip " becomes "my.trip". A lone "@" ends up empty and fails the pattern below, so it
    // gets the error text, while an empty input returned above and left the text alone.
    const QString name = username.trimmed().toLower().remove(QLatin1Char('@'));
    if (!accountName().match(name).hasMatch()) {
        setInputError(tr("Type an account name: letters, digits, \".\" and \"_\" only"));
        return;
    }
    setInputError(QString());

    QSharedPointer<PhotoStack> match;
    // Ends at the first match from the back; as new stacks go to the front, the one listed longest
    // wins if two share a title.
    for (int i = stacks_->count() - 1; i >= 0 && !match; --i) {
        const auto stack = stackAt(i);
        if (stack->title().toLower() == name) match = stack;
    }
    if (match) {
        photoStack_ = match;
        match->update();
    } else {
        photoStack_ = QSharedPointer<PhotoStack>::create(name, context_, photoProvider_);
        stacks_->prepend(photoStack_);
    }
    emit photoStackChanged();
}

void PhotoLibrary::addSelected() {
    emit addSelectionRequested();
}

// Only the choice is dropped: the stack stays in the list, so the same name finds it again in
// addInstagram, with nothing selected.
void PhotoLibrary::reset() {
    if (photoStack_) {
        photoStack_->photosSelection()->unselectAll();
        photoStack_->stop();
        photoStack_.reset();
    }
    emit photoStackChanged();
}

void PhotoLibrary::setProxy(const corvane::http::HttpProxySettings& proxy) {
    // The I/O thread reads the shared settings when it starts a transfer:
    // the change is made there, between transfers.
    const auto settings = context_->httpContext().connectionSettings();
    // The task holds its own copies of the pointer and the new values, so it needs nothing of this
    // object when it runs. The whole proxy is replaced, including one set from the development
    // variable.
    boost::asio::post(context_->httpContext().ioContext(),
                      [settings, proxy] { settings->proxy = proxy; });
}

void PhotoLibrary::setInputError(const QString& text) {
    if (inputError_ == text) return;
    inputError_ = text;
    emit inputErrorChanged();
}

}  // namespace ViewModel
