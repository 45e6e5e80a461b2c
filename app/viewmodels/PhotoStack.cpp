/*
 * Presents one account's photos and drives their download or their load from disk. Either
 * constructor leads to an asynchronous call into the import; its queued callbacks bring the
 * subscription, then fill the list behind the model and the selection, and finally end in finish,
 * which turns a result code into a state and an error. startUpdate begins nothing unless the last
 * run ended in DoneState or ErrorState, so a stored account has to load its photos before it can
 * be updated. Getters read through the current subscription and fall back to empty values while
 * there is none.
 */
#include "app/viewmodels/PhotoStack.h"

#include "app/viewmodels/Photo.h"
#include "base/Dispatch.h"
#include "base/ImageProvider.h"

#include <boost/pointer_cast.hpp>

#include <QNetworkInterface>
#include <QUrl>

#include <chrono>

namespace ViewModel {

namespace i2 = corvane::instagram2;

namespace {

bool networkInterfaceUp() {
    for (const QNetworkInterface& candidate : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = candidate.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) &&
            flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack) && !candidate.addressEntries().isEmpty())
            return true;
    }
    return false;
}

// One check shared by all stacks, held in a function-local static so that it exists from the first
// use on.
std::function<bool()>& networkCheck() {
    static std::function<bool()> check = &networkInterfaceUp;
    return check;
}

}  // namespace

void PhotoStack::setNetworkCheck(std::function<bool()> check) {
    networkCheck() = check ? std::move(check) : std::function<bool()>(&networkInterfaceUp);
}

// The model is built over the list and the selection over the model, so their declaration order in
// the class matters: the list must be made first and destroyed last. A null user leaves the stack
// without a subscription.
PhotoStack::PhotoStack(const UserHandlePtr& user, const ContextPtr& context,
                       const QSharedPointer<Base::Qml::ImageProvider>& photoProvider)
    : subscription_(user ? user->subscription() : i2::SubscriptionPtr()),
      context_(context),
      user_(user),
      photoProvider_(photoProvider),
      photoList_(std::make_unique<Base::NotifyList>()),
      photos_(std::make_unique<Base::NotifyListModel>(photoList_.get())),
      photosSelection_(std::make_unique<Base::NotifySelectionModel>(photos_.get())) {}

// LoadState is set in the initialiser, so no stateChanged is emitted for it. The download starts
// in the body, once the members it uses exist.
PhotoStack::PhotoStack(const QString& name, const ContextPtr& context,
                       const QSharedPointer<Base::Qml::ImageProvider>& photoProvider)
    : context_(context),
      photoProvider_(photoProvider),
      photoList_(std::make_unique<Base::NotifyList>()),
      photos_(std::make_unique<Base::NotifyListModel>(photoList_.get())),
      photosSelection_(std::make_unique<Base::NotifySelectionModel>(photos_.get())),
      state_(LoadState),
      name_(name) {
    startAdd();
}

PhotoStack::~PhotoStack() {
    if (controller_) controller_->stop_and_wait();
}

QString PhotoStack::title() const {
    return subscription_ ? QString::fromStdString(subscription_->displayName()) : name_;
}

QString PhotoStack::profilePic() const {
    if (!subscription_) return QString();
    const i2::PhotoPtr picture = subscription_->profilePhoto();
    if (!picture) return QString();
    return QUrl::fromLocalFile(QString::fromStdWString(picture->filePath())).toString();
}

int PhotoStack::photosCount() const {
    return subscription_ ? static_cast<int>(subscription_->imagesCount()) : 0;
}

QDateTime PhotoStack::lastUpdateTime() const {
    if (!subscription_) return QDateTime();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 subscription_->lastUpdateTime().time_since_epoch())
                                 .count();
    // Whole seconds, rounded toward zero: 1500000000 ns gives 1, while 999999999 ns gives 0 and so
    // counts as no update time.
    const qint64 seconds = nanoseconds / 1000000000;
    if (seconds <= 0) return QDateTime();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}

int PhotoStack::goneCount() const {
    return subscription_ ? static_cast<int>(subscription_->goneCount()) : 0;
}

i2::ApplicationContext::LoadUserCallback PhotoStack::downloadCallback() {
    i2::ApplicationContext::LoadUserCallback callback;
    callback.subscription = Base::Dispatch::bind(&PhotoStack::onSubscriptionReceived, this);
    callback.photo = Base::Dispatch::bind(&PhotoStack::onPhotoReceived, this);
    callback.finish = Base::Dispatch::bind(&PhotoStack::onDownloadFinished, this);
    return callback;
}

void PhotoStack::startAdd() {
    i2::SubscriptionFilters filters;
    filters.fromDateTime = -1;
    filters.toDateTime = -1;
    filters.downloadPhotos = 1;
    filters.downloadVideos = 0;
    filters.downloadStories = 0;
    filters.downloadHighlights = 0;
    filters.downloadTaggedPosts = 0;
    // A controller from an earlier run may still be held here; its run is told to stop before the
    // new one replaces it.
    if (controller_) controller_->stop();
    adding_ = true;
    controller_ = std::make_unique<corvane::Controller>(
        context_->addSubscription(name_.toStdString(), filters, downloadCallback()));
}

void PhotoStack::update() {
    startUpdate(false);
}

void PhotoStack::retryGone() {
    if (goneCount() > 0) startUpdate(true);
}

// The running or not yet loaded states are turned away here, so a second click during a download
// changes nothing. With a subscription the account is updated; without one, as after a failed add,
// the typed name is added again.
void PhotoStack::startUpdate(bool retryGone) {
    if (state_ != DoneState && state_ != ErrorState) return;
    if (subscription_) {
        adding_ = false;
        controller_ = std::make_unique<corvane::Controller>(
            context_->updateSubscription(subscription_, downloadCallback(), retryGone));
    } else if (!name_.isEmpty()) {
        startAdd();
    } else {
        // Neither a subscription nor a name: returning here keeps the stack from entering a
        // LoadState that no callback would end.
        return;
    }
    setState(LoadState);
    setError(NoError);
}

// Does not wait for the run to end. Its finish callback may still come later and passes through
// finish again, where code 4 also gives DoneState.
void PhotoStack::stop() {
    if (state_ != LoadState || !controller_) return;
    controller_->stop();
    setState(DoneState);
}

void PhotoStack::remove() {
    emit removeTriggered();
}

// Only the finish callback is set: the photos are not taken one by one but read from the
// subscription when the load ends.
void PhotoStack::loadStoredPhotos() {
    if (!subscription_ || !user_) return;
    i2::ApplicationContext::LoadUserCallback callback;
    callback.finish = Base::Dispatch::bind(&PhotoStack::onStoredPhotosLoaded, this);
    boost::const_pointer_cast<i2::ApplicationContext::UserHandle>(user_)->load(callback);
}

QList<QSharedPointer<Photo>> PhotoStack::selectedPhotos() const {
    QList<QSharedPointer<Photo>> result;
    for (const QModelIndex& index : photosSelection_->selectedIndexes()) {
        // Rows outside the list are skipped, so at() is never called with a bad index.
        if (index.row() < 0 || index.row() >= photoList_->count()) continue;
        const auto photo = qSharedPointerCast<Photo>(photoList_->at(index.row()));
        if (photo) result.append(photo);
    }
    return result;
}

QSharedPointer<Photo> PhotoStack::makePhoto(const i2::PhotoPtr& photo) const {
    return QSharedPointer<Photo>::create(photo, photoProvider_);
}

void PhotoStack::onSubscriptionReceived(const SubscriptionPtr& subscription) {
    subscription_ = boost::const_pointer_cast<i2::Subscription>(subscription);
    emit stackInitializedChanged();
}

void PhotoStack::onPhotoReceived(const PhotoPtr& photo) {
    if (!photo) return;
    const auto item = makePhoto(boost::const_pointer_cast<i2::Photo>(photo));
    // Photos of a running download go ahead of those already listed, in the order they arrive:
    // with X, Y shown, A then B are inserted at 0 and 1, giving A, B, X, Y. One that arrives after
    // stop() goes to the end.
    if (state_ == LoadState) {
        photoList_->insert(frontCount_, item);
        ++frontCount_;
    } else {
        photoList_->append(item);
    }
    if (subscription_ && subscription_->profilePhoto()) emit profilePicChanged();
    emit postsCountChanged();
}

// The state is set before the error, so a stateChanged listener still reads the previous error;
// errorChanged follows if it differs.
void PhotoStack::finish(int code) {
    switch (code) {
        case 0:  // finished
        case 4:  // cancelled
        case 5:  // no results
            setState(DoneState);
            setError(NoError);
            return;
        case 8:
            setState(ErrorState);
            setError(NotEnoughFreeDiskSpace);
            return;
        case 9:
            setState(ErrorState);
            setError(InvalidUserError);
            return;
        case 12:
            setState(ErrorState);
            setError(PrivateUserError);
            return;
        case i2::ApplicationContext::DownloadsFailed:
            setState(ErrorState);
            setError(DownloadsFailed);
            return;
        case i2::ApplicationContext::AccountBusy:
            setState(ErrorState);
            setError(AccountBusy);
            return;
        case i2::ApplicationContext::MediaGone:
            setState(ErrorState);
            setError(MediaGone);
            return;
        case i2::ApplicationContext::NotPictures:
            setState(ErrorState);
            setError(NotPictures);
            return;
        case 1:  // nothing came back: without a network, that is why
            setState(ErrorState);
            setError(networkCheck()() ? ParseError : NetworkError);
            return;
        default:
            setState(ErrorState);
            setError(ParseError);
            return;
    }
}

void PhotoStack::onDownloadFinished(ErrorCode code) {
    // Must come first: what follows judges the run by the state and error set here.
    finish(code);
    // A walk that ended with photos not downloaded or given up still
    // updated the account.
    const bool walked = state_ == DoneState || error_ == DownloadsFailed || error_ == MediaGone ||
                        error_ == NotPictures;
    // A failed add leaves no subscription behind in the import: a retry adds
    // the name again instead of updating the one it dropped.
    if (adding_ && !walked) subscription_.reset();
    // A listener may have called update() from a signal inside finish; in LoadState the flag
    // belongs to that new run and is kept.
    if (state_ != LoadState) adding_ = false;
    emit goneCountChanged();
    if (walked) {
        emit downloadCompleted();
        emit lastUpdateTimeChanged();
    }
}

void PhotoStack::onStoredPhotosLoaded(ErrorCode code) {
    // Once finish below has left InitState, a repeated load cannot append the same photos twice.
    if (state_ == InitState && subscription_) {
        const int count = static_cast<int>(subscription_->photoCount());
        if (count > 0) {
            Base::NotifyList::Items items;
            items.reserve(count);
            for (int i = 0; i < count; ++i) items.append(makePhoto(subscription_->photo(i)));
            // Appended as one batch instead of one insertion per photo.
            photoList_->append(items);
            if (subscription_->profilePhoto()) emit profilePicChanged();
            emit postsCountChanged();
        }
        if (goneCount() > 0) emit goneCountChanged();
    }
    finish(code);
}

void PhotoStack::setState(State state) {
    if (state_ == state) return;
    // The insert position is cleared before the signal, so a run started by a listener puts its
    // first photo at 0 again.
    if (state_ == LoadState) frontCount_ = 0;
    state_ = state;
    emit stateChanged();
}

void PhotoStack::setError(Error error) {
    if (error_ == error) return;
    error_ = error;
    emit errorChanged();
}

}  // namespace ViewModel
