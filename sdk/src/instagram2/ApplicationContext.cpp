// The application facade: plain forwards to the import core.
#include "corvane/instagram2/application_context.h"

#include "corvane/instagram2/parse_process_controller.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace corvane {
namespace instagram2 {

namespace {

// Takes the settings by value, so the default name goes into a copy and the caller's object stays
// as it was. A name that is not empty passes through unchanged.
PicloomCoreSettings withDataBaseName(PicloomCoreSettings settings) {
    if (settings.dataBaseName.empty()) settings.dataBaseName = "picloom";
    return settings;
}

}  // namespace

boost::shared_ptr<ApplicationContext> ApplicationContext::create(
    const std::wstring& storageFolder, bool keepThumbnailsInMemory,
    const PicloomCoreSettings& settings) {
    return boost::make_shared<ApplicationContext>(storageFolder, keepThumbnailsInMemory, settings);
}

// The core is made in the initialiser list, and the forwards below use core_ without testing it.
// Anything that could leave core_ empty would need a test in each of them.
ApplicationContext::ApplicationContext(const std::wstring& storageFolder,
                                       bool keepThumbnailsInMemory,
                                       const PicloomCoreSettings& settings)
    : core_(
          PicloomCore::create(storageFolder, keepThumbnailsInMemory, withDataBaseName(settings))) {}

// Does not call shutdown itself; an owner who wants an orderly stop calls shutdown first.
ApplicationContext::~ApplicationContext() = default;

Controller ApplicationContext::load(const LoadFolderCallback& callback) {
    return core_->load(callback);
}

Controller ApplicationContext::addSubscription(const std::string& query,
                                               const SubscriptionFilters& filters,
                                               const LoadUserCallback& callbacks) {
    return core_->addSubscription(query, filters, callbacks);
}

// Chosen by the second argument: this overload takes no filters and reports through one function
// with a string and a flag, not through LoadUserCallback.
Controller ApplicationContext::addSubscription(
    const std::string& query, const boost::function<void(const std::string&, bool)>& resolved) {
    return core_->addSubscription(query, resolved);
}

Controller ApplicationContext::updateSubscription(const SubscriptionPtr& subscription,
                                                  const LoadUserCallback& callbacks,
                                                  bool retryGone) {
    return core_->updateSubscription(subscription, callbacks, retryGone);
}

// Passes on a function instead of a time. Its time points are of the same Clock type as the day
// given to initDailyEvents, so both should be counted from the same source.
void ApplicationContext::setClock(const boost::function<Clock::time_point()>& clock) {
    core_->setClock(clock);
}

bool ApplicationContext::removeSubscription(const SubscriptionPtr& subscription) {
    return core_->removeSubscription(subscription);
}

void ApplicationContext::updateSubscriptionFilters(const SubscriptionPtr& subscription,
                                                   const SubscriptionFilters& filters) {
    core_->updateSubscriptionFilters(subscription, filters);
}

// The callback has the type of BlendedSearch, which does not call it for a cancelled search or a
// failed request. Code that waits for an answer must allow for none.
Controller ApplicationContext::search(const std::string& text,
                                      const BlendedSearch::Callback& callback) {
    return core_->search(text, callback);
}

Controller ApplicationContext::searchUsers(const std::string& account,
                                           const SearchUsers::Handlers& handlers) {
    return core_->searchUsers(account, handlers);
}

// Goes to a static function of the core, so this object's core takes no part: the call does not
// point it at the new destination.
void ApplicationContext::moveStorageFolder(const std::wstring& source,
                                           const std::wstring& destination,
                                           const boost::function<void(bool)>& callback) {
    PicloomCore::moveStorageFolder(source, destination, callback);
}

// Asks the core, whose settings held "picloom" as the database name unless the caller had given
// one.
std::string ApplicationContext::dataBaseFileName() const {
    return core_->dataBaseFileName();
}

void ApplicationContext::setInternalSettings(const std::vector<std::string>& urls) {
    core_->setInternalSettings(urls);
}

// The sign-in calls keep nothing in this class. The questions below, such as isTwoFactorRequired,
// isCheckpointRequired and errorMessage, are answered from the core, so they reflect its state at
// the moment of asking.
void ApplicationContext::performAuth(const std::string& login, const std::string& password,
                                     const AuthCallback& callback) {
    core_->performAuth(login, password, callback);
}

void ApplicationContext::checkAuth(const AuthCallback& callback) {
    core_->checkAuth(callback);
}

// The code travels as text, so leading zeros survive: "012345" stays six characters long.
void ApplicationContext::authTwoFactor(const std::string& code, const AuthCallback& callback) {
    core_->authTwoFactor(code, callback);
}

void ApplicationContext::authTwoFactorResend(const AuthCallback& callback) {
    core_->authTwoFactorResend(callback);
}

void ApplicationContext::checkpointSelect(int choice, const AuthCallback& callback) {
    core_->checkpointSelect(choice, callback);
}

void ApplicationContext::checkpointConfirm(const std::string& code, const AuthCallback& callback) {
    core_->checkpointConfirm(code, callback);
}

void ApplicationContext::logOut() {
    core_->logOut();
}

void ApplicationContext::setSession(const std::string& sessionId) {
    core_->setSession(sessionId);
}

void ApplicationContext::setUserName(const std::string& name) {
    core_->setUserName(name);
}

// Returns a copy, so a string fetched before logOut or setSession does not change with them.
std::string ApplicationContext::sessionId() const {
    return core_->sessionId();
}

bool ApplicationContext::isTwoFactorRequired() const {
    return core_->isTwoFactorRequired();
}

std::string ApplicationContext::twoFactorPhoneNumber() const {
    return core_->twoFactorPhoneNumber();
}

std::string ApplicationContext::errorMessage() const {
    return core_->errorMessage();
}

bool ApplicationContext::isCheckpointRequired() const {
    return core_->isCheckpointRequired();
}

// The list is a copy as well; a caller that keeps it across sign-in steps may hold old choices, so
// fetch it again before showing it.
std::vector<std::string> ApplicationContext::checkpointChoices() const {
    return core_->checkpointChoices();
}

void ApplicationContext::setReloginRequiredCallback(const AuthCallback& callback) {
    core_->setReloginRequiredCallback(callback);
}

void ApplicationContext::setSessionStateCallback(const AuthCallback& callback) {
    core_->setSessionStateCallback(callback);
}

void ApplicationContext::setChallengeCallback(
    const boost::function<void(const std::string&)>& callback) {
    core_->setChallengeCallback(callback);
}

void ApplicationContext::setAllowedContentTypes(const std::set<int>& types) {
    core_->setAllowedContentTypes(types);
}

// Unlike the other limits, this one belongs to the process controller, which can be gone. An
// exception says so, because no int could be told apart from a real limit.
int ApplicationContext::maxActiveProcesses() const {
    const auto controller = core_->parseProcessController();
    if (!controller) throw std::logic_error("maxActiveProcesses: the import is shut down");
    return controller->maxActiveProcesses();
}

void ApplicationContext::setMaxActiveProcesses(int maximum) {
    // The controller is fetched once into a local so that the test and the call use the same one;
    // asking the core a second time might give none.
    const auto controller = core_->parseProcessController();
    // Raises instead of dropping the new maximum without a word.
    if (!controller) throw std::logic_error("setMaxActiveProcesses: the import is shut down");
    controller->setMaxActiveProcesses(maximum);
}

int ApplicationContext::photosLimit() const {
    return core_->photosLimit();
}

// The limit goes on as given, without clamping here, and unlike setMaxActiveProcesses this forward
// raises no exception of its own.
void ApplicationContext::setPhotosLimit(int limit) {
    core_->setPhotosLimit(limit);
}

int ApplicationContext::dailyLimit() const {
    return core_->dailyLimit();
}

void ApplicationContext::setDailyLimit(int limit) {
    core_->setDailyLimit(limit);
}

// The day and count to start from come from the caller, and the two functions carry later changes
// of each back out. This class stores neither, so a caller who wants them to outlast the object
// has to keep them.
void ApplicationContext::initDailyEvents(Clock::time_point day, std::int64_t count,
                                         const boost::function<void(Clock::time_point)>& dayChanged,
                                         const boost::function<void(std::int64_t)>& countChanged) {
    core_->initDailyEvents(day, count, dayChanged, countChanged);
}

int ApplicationContext::dailyEventsCount() const {
    return core_->dailyEventsCount();
}

// The reference comes from the core, so treat it as valid no longer than this context.
http::HttpApplicationContext& ApplicationContext::httpContext() {
    return core_->getHttpContext();
}

// core_ stays set afterwards, so the other forwards still reach the core; the two calls that need
// the process controller raise once it is gone.
void ApplicationContext::shutdown() {
    core_->shutdown();
}

}  // namespace instagram2
}  // namespace corvane
