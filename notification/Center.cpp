/*
 * Keeps the list of notifications shown to the user, with the models over it, and reports what
 * happens to them as analytics events. showMessage() and createNotification() both end in
 * pushNotification(), which puts the notification in list_; the list's change signal then makes
 * onNotificationListChanged() connect it. From there the notification's own signals come back to
 * slots that find it through sender(). messages_ maps message ids to notifications without keeping
 * them alive. Storage is optional and may arrive late: setStorage() then saves what is already
 * shown and reloads the list.
 */
#include "notification/Center.h"

#include "base/Action.h"
#include "base/Launcher.h"
#include "base/Log.h"
#include "base/NotifyListModel.h"
#include "feedback/Analytics.h"
#include "feedback/Message.h"
#include "feedback/UrlParams.h"
#include "gui/SystemNotificationCenter.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QSettings>
#include <QSound>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace Notification {

namespace {

const QString systemNotificationsKey = QStringLiteral("Settings/systemNotificationsEnabled");
const QString notificationSoundKey = QStringLiteral("Settings/notificationSoundEnabled");
// 604800 seconds, the unit of the timestamps it is compared with.
constexpr qint64 outdatedAfterSeconds = 7 * 24 * 60 * 60;

// The parts become one label: "Title", "TimerEnd" and an empty message id give "Title|TimerEnd|".
void sendEvent(const QString& action, const QStringList& labelParts,
               boost::optional<int> value = boost::none) {
    Feedback::Analytics::addEvent(QStringLiteral("Notification"), action,
                                  labelParts.join(QLatin1Char('|')), value);
}

// Message links are web pages for the desktop browser; nothing else opens.
void openMessageLink(const QString& url) {
    const QUrl target(Feedback::UrlParams::addParams(
                          url, Feedback::UrlParams::Options(Feedback::UrlParams::LocaleOption)),
                      QUrl::TolerantMode);
    // Checked on the finished target, after the parameters were added, so the test is made on
    // exactly what would open. A target without a scheme is refused as well.
    const QString scheme = target.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        Base::Log::warning(QStringLiteral("Notification::Center"),
                           QStringLiteral("Not opening \"%1\": only web addresses open").arg(url));
        return;
    }
    Base::Launcher::openUrl(target);
}

// Writes 16 bytes as 32 lower-case digits, with dashes before bytes 4, 6, 8 and 10. This must stay
// the form parseUuid() accepts, or stored records could no longer be found by a notification's id.
QString uuidText(const boost::uuids::uuid& id) {
    static const char digits[] = "0123456789abcdef";
    QString text;
    int i = 0;
    for (const auto byte : id) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += QLatin1Char('-');
        text += QLatin1Char(digits[byte >> 4]);
        text += QLatin1Char(digits[byte & 0xf]);
        ++i;
    }
    return text;
}

// Accepts exactly the 8-4-4-4-12 form with lower-case hexadecimal digits.
boost::optional<boost::uuids::uuid> parseUuid(const QString& text) {
    // With 36 characters and dashes at four fixed places, 32 digits remain, so nibble / 2 below
    // never passes 15, the last byte.
    if (text.size() != 36) return boost::none;
    boost::uuids::uuid id{};
    int nibble = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-')) return boost::none;
            continue;
        }
        int value;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            value = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            value = c.unicode() - 'a' + 10;
        else
            return boost::none;
        auto& byte = id.data[nibble / 2];
        // An even nibble sets the high half and clears the low one, an odd nibble fills the low
        // half: 'a' then '7' gives 0xa0 and then 0xa7.
        byte = static_cast<std::uint8_t>(nibble % 2 ? (byte | value) : (value << 4));
        ++nibble;
    }
    return id;
}

}  // namespace

// model_ is built from list_ in the initializers, so the class must declare list_ before it.
Center::Center()
    : list_(std::make_unique<Base::NotifyList>()),
      model_(std::make_unique<Base::NotifyListModel>(list_.get())),
      userNotificationList_(std::make_unique<NotificationsFilter>()),
      newNotifications_(std::make_unique<NewNotificationsFilter>()) {
    QSettings settings;
    // Until the user has chosen, system notifications are on wherever the platform offers them,
    // while sound starts off.
    systemNotificationsEnabled_ =
        settings.value(systemNotificationsKey, Gui::SystemNotificationCenter::isAvailable())
            .toBool();
    notificationSoundEnabled_ = settings.value(notificationSoundKey, false).toBool();

    userNotificationList_->setSourceModel(model_.get());
    userNotificationList_->sort(0, Qt::AscendingOrder);
    newNotifications_->setSourceModel(model_.get());

    // The filter runs again after each list change, besides the explicit call in
    // notificationCloseTriggered().
    connect(list_.get(), &Base::NotifyList::listChanged, newNotifications_.get(),
            &QSortFilterProxyModel::invalidate);
    connect(list_.get(), &Base::NotifyList::listChanged, this, &Center::onNotificationListChanged);
}

Center::~Center() {
    // Disconnecting comes first, so no notification can call a slot of this object while its
    // members are being torn down.
    for (const auto& item : *list_)
        if (item) disconnect(item.data(), nullptr, this, nullptr);
    storage_.reset();
    messages_.clear();
    // The two filters read from the model and the model from the list, so they go in that order.
    newNotifications_.reset();
    userNotificationList_.reset();
    model_.reset();
    list_.reset();
}

void Center::setUnseenNotificationsCount(int count) {
    if (unseenNotificationsCount_ == count) return;
    unseenNotificationsCount_ = count;
    emit unseenNotificationsCountChanged();
}

void Center::setNotificationSoundEnabled(bool enabled) {
    if (notificationSoundEnabled_ == enabled) return;
    notificationSoundEnabled_ = enabled;
    // Sent before the setting is written: a directly connected listener that reads QSettings still
    // finds the old value.
    emit notificationSoundEnabledChanged();
    QSettings().setValue(notificationSoundKey, enabled);
}

bool Center::systemNotificationsAvailable() {
    return Gui::SystemNotificationCenter::isAvailable();
}

void Center::setSystemNotificationsEnabled(bool enabled) {
    // Where the platform has no notification service the call changes nothing, and the stored
    // setting stays as it was.
    if (!Gui::SystemNotificationCenter::isAvailable() || systemNotificationsEnabled_ == enabled)
        return;
    systemNotificationsEnabled_ = enabled;
    emit systemNotificationsEnabledChanged();
    QSettings().setValue(systemNotificationsKey, enabled);
}

// A message whose id is still in messages_ is not shown twice. Its entry goes when the
// notification announces its closing, and after that the same message can be shown again.
void Center::showMessage(const Feedback::Message& message) {
    if (messages_.contains(message.id)) return;

    NotificationData data;
    data.type = NotificationType::Web;
    data.title = message.title;
    data.description = message.content;
    // Pinned notifications get no closing timer in pushNotification().
    data.pin = true;
    if (!message.actions.isEmpty()) {
        const QString url = message.actions.first().url;
        // Only the message's first action becomes a button. The address is captured by value, as
        // the message may be gone when the user clicks.
        auto* trigger = new Base::Action([url] { openMessageLink(url); });
        data.firstAction = new Action(message.actions.first().title, trigger, [] { return true; });
        connect(trigger, &Base::Action::triggered, data.firstAction, &Action::actionTriggered);
    }
    sendEvent(QStringLiteral("MessageShow"), {message.title, message.id});
    createNotification(std::move(data), message.id);
}

void Center::createNotification(NotificationData data, const QString& messageId,
                                QPointer<QObject> owner) {
    pushNotification(QSharedPointer<MakeSharedHelper<Notification>>::create(std::move(data)),
                     messageId, owner);
}

// The single way in for new notifications; a null pointer is ignored. The list insertion comes
// before the timer and the owner connection, because it is what connects the notification's
// signals to this object.
void Center::pushNotification(const NotificationPtr& notification, const QString& messageId,
                              QPointer<QObject> owner) {
    if (!notification) return;
    // The system shows it only while no window of the application has the focus; the application's
    // own list receives it in either case.
    const bool toSystem = !QGuiApplication::focusWindow() && systemNotificationsEnabled_;
    if (toSystem) Gui::SystemNotificationCenter::deliver(notification->systemNotification());

    // With sound on, a pinned message "Title" with id "m1" is reported as "Title|pinned|sound|m1",
    // with "system" before the id if the system showed it too.
    QStringList label{notification->title()};
    if (notification->pin()) label << QStringLiteral("pinned");
    if (notificationSoundEnabled_) label << QStringLiteral("sound");
    if (toSystem) label << QStringLiteral("system");
    if (!messageId.isEmpty()) label << messageId;

    list_->prepend(notification);
    // Without storage the id stays empty, which marks the notification for
    // storeUnsavedNotifications() later.
    if (storage_) storeNotification(notification.data());

    if (!notification->pin()) {
        // A weak pointer, so the timer does not keep a removed notification alive. Passing `this`
        // as context drops the call when the center is destroyed first.
        const QWeakPointer<Notification> weak = notification;
        QTimer::singleShot(closeDelay_, Qt::CoarseTimer, this, [weak] {
            if (const auto alive = weak.toStrongRef())
                emit alive->aboutToClose(QStringLiteral("TimerEnd"));
        });
    }
    if (!messageId.isEmpty()) messages_.insert(messageId, notification);
    if (notificationSoundEnabled_ && !soundPath_.isEmpty()) QSound::play(soundPath_);
    // The notification is the receiver, so the connection ends with whichever of the two is
    // destroyed first.
    if (owner)
        connect(owner.data(), &QObject::destroyed, notification.data(), &Notification::forceClose);

    ++unseenNotificationsCount_;
    emit unseenNotificationsCountChanged();
    sendEvent(QStringLiteral("Show"), label);
}

// The order matters. Notifications shown before storage existed are saved first, then the list is
// emptied without touching the records, then everything is read back, the saved ones included.
// Clearing first would lose those never stored. With a null storage the list just ends up empty.
void Center::setStorage(const std::shared_ptr<NotificationStorage>& storage) {
    storage_ = storage;
    storeUnsavedNotifications();
    clearNotifications(false);
    loadStoredNotifications();
    clearOutdated();
}

void Center::clearOutdated() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int removed = 0;
    // Runs backwards, so removing an entry does not shift the ones still to be visited.
    for (int i = list_->count() - 1; i >= 0; --i) {
        const Notification* notification = notificationAt(i);
        // A notification of exactly 604800 seconds stays; one second more removes it together with
        // its stored record.
        if (notification && now - notification->timestamp() > outdatedAfterSeconds) {
            removeNotification(i);
            ++removed;
        }
    }
    sendEvent(QStringLiteral("Clear Outdated"), {QStringLiteral("Count")}, removed);
}

void Center::closeMessageNotification(const QString& messageId) {
    // An unknown id gives an empty weak pointer and a destroyed notification an expired one; both
    // become null here.
    if (const auto notification = messages_.value(messageId).toStrongRef())
        notification->forceClose();
}

bool Center::hasMessageNotification(const QString& messageId) const {
    return messages_.contains(messageId);
}

void Center::setNotificationSound(const QString& path) {
    soundPath_ = path;
}

// Stored records survive unless asked otherwise; setStorage() relies on that, since it loads them
// again right afterwards.
void Center::clearNotifications(bool clearDbEntries) {
    list_->clear();
    if (clearDbEntries && storage_) storage_->clear();
}

// Meant to be reached by a signal only, since the notification is found through sender().
void Center::notificationAboutToClose(const QString& reason) {
    const int index = indexOfSender();
    Notification* notification = notificationAt(index);
    if (!notification) return;

    // Looked up before the entry is removed, because the event below still needs the id.
    const QString messageId = messageIdOf(notification);
    if (!messageId.isEmpty()) messages_.remove(messageId);

    if (reason == QLatin1String("CloseClicked") || reason == QLatin1String("ActionTriggered")) {
        // Only the user's own click or action counts as seen; "TimerEnd" leaves the count as it
        // is. The count can already be 0 through setUnseenNotificationsCount(), so it is held
        // there and does not go negative.
        unseenNotificationsCount_ = std::max(0, unseenNotificationsCount_ - 1);
        emit unseenNotificationsCountChanged();
    }
    sendEvent(QStringLiteral("Close"), {notification->title(), reason, messageId});
}

// Closing does not take the notification off the list. It gets irrelevantStatus, and the filter is
// refreshed by hand because the list itself has not changed.
void Center::notificationCloseTriggered() {
    Notification* notification = notificationAt(indexOfSender());
    if (!notification) return;
    notification->setStatus(irrelevantStatus);
    newNotifications_->invalidate();
}

void Center::notificationActionTriggered(int actionIndex) {
    Notification* notification = notificationAt(indexOfSender());
    if (!notification) return;
    sendEvent(QStringLiteral("Triggered"),
              {notification->title(), QString::number(actionIndex), messageIdOf(notification)});
}

void Center::notificationRemoveRequested() {
    const int index = indexOfSender();
    if (index >= 0) removeNotification(index);
}

// Keeps the rule that a notification is connected to this object while it is in the list. Other
// actions, such as a move, are skipped, since connecting the same items again would run each slot
// twice.
void Center::onNotificationListChanged(const Base::ListChangedSignalArgs& args) {
    switch (args.action()) {
        case Base::ListChangedSignalArgs::Add:
        case Base::ListChangedSignalArgs::Replace:
        case Base::ListChangedSignalArgs::Remove:
        case Base::ListChangedSignalArgs::Reset:
            break;
        default:
            return;
    }
    for (const auto& item : args.newItems()) {
        auto* notification = qobject_cast<Notification*>(item.data());
        if (!notification) continue;
        connect(notification, &Notification::aboutToClose, this, &Center::notificationAboutToClose);
        connect(notification, &Notification::closeTriggered, this,
                &Center::notificationCloseTriggered);
        connect(notification, &Notification::actionTriggered, this,
                &Center::notificationActionTriggered);
        connect(notification, &Notification::removeRequested, this,
                &Center::notificationRemoveRequested);
    }
    // Needed because a notification can outlive its place in the list while something else holds
    // it. Only connections to this object are cut.
    for (const auto& item : args.oldItems())
        if (item) disconnect(item.data(), nullptr, this, nullptr);
}

// Gives -1 when no signal is being handled, or when the sender is no longer in the list.
int Center::indexOfSender() const {
    const QObject* object = sender();
    return object ? list_->indexOf(object) : -1;
}

Notification* Center::notificationAt(int index) const {
    return qobject_cast<Notification*>(list_->at(index).data());
}

// Searches all entries, as the map leads from id to notification only. An expired entry yields
// null and would match a null argument, so callers check the notification first.
QString Center::messageIdOf(const Notification* notification) const {
    for (auto it = messages_.cbegin(); it != messages_.cend(); ++it)
        if (it.value().toStrongRef().data() == notification) return it.key();
    return QString();
}

// The record goes first: the list may hold the last reference, and removing the entry would then
// destroy the id along with it.
void Center::removeNotification(int index) {
    if (const Notification* notification = notificationAt(index))
        removeStoredNotification(notification->id());
    list_->removeAt(index);
}

// Requires storage_ to be set; callers check that. The storage chooses the uuid, and its text
// becomes the notification's id, which later removal depends on.
void Center::storeNotification(Notification* notification) {
    StoredNotification record;
    record.title = notification->title().toStdString();
    record.description = notification->description().toStdString();
    // Only the low byte of the type is kept.
    record.type = notification->type() & 0xff;
    // The time of storing, not the notification's own timestamp().
    record.timestamp = QDateTime::currentSecsSinceEpoch();
    notification->setId(uuidText(storage_->insert(record)));
}

void Center::storeUnsavedNotifications() {
    if (!storage_) return;
    for (int i = 0; i < list_->count(); ++i) {
        Notification* notification = notificationAt(i);
        if (notification && notification->id().isEmpty()) storeNotification(notification);
    }
}

// Appends directly instead of calling pushNotification(), so old records cause no sound, system
// notification, closing timer or unseen count.
void Center::loadStoredNotifications() {
    if (!storage_) return;
    Base::NotifyList::Items items;
    for (const StoredNotification& record : storage_->loadAll()) {
        NotificationData data;
        data.type = static_cast<Type>(record.type);
        data.title = QString::fromStdString(record.title);
        data.description = QString::fromStdString(record.description);
        data.timestamp = record.timestamp;
        // Loaded entries get the same status as ones the user has closed.
        data.status = irrelevantStatus;
        // Keeping the id lets removal find the record and stops storeUnsavedNotifications() from
        // storing it again.
        if (record.id) data.id = uuidText(*record.id);
        items.append(QSharedPointer<MakeSharedHelper<Notification>>::create(std::move(data)));
    }
    list_->append(items);
}

void Center::removeStoredNotification(const QString& id) {
    // An empty id means the notification was never stored, so there is nothing to remove and
    // nothing to log.
    if (id.isEmpty() || !storage_) return;
    const auto uuid = parseUuid(id);
    // Text that is not a uuid is logged and storage stays untouched; removeNotification() still
    // takes the entry off the list.
    if (!uuid) {
        Base::Log::error(QStringLiteral("Notification::Center"),
                         QStringLiteral("Error during lexical cast"));
        return;
    }
    storage_->remove(*uuid);
}

}  // namespace Notification
