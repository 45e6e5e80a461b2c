#include "base/Application.h"

#include "base/Log.h"

#include <boost/log/core/core.hpp>

#include <QApplicationStateChangeEvent>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Base {

namespace {

// The first change to the active state after start is not a user's return.
bool firstActivation = true;

// How long a start that lost the owner lock waits for the owner's segment.
constexpr int ownerSegmentWaitMs = 2000;
constexpr int ownerSegmentPollMs = 20;
// How long a start waits for an ending owner to let go, and for a running
// one to take its text (it looks every second).
constexpr int endingOwnerWaitMs = 20000;
constexpr int pickupWaitMs = 3000;

// State bytes of the segment.
constexpr char noText = '0';
constexpr char textWaiting = '1';
constexpr char ownerEnding = '2';

}  // namespace

QString Application::ownerLockPath(const QString& key) {
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    return QDir::tempPath() + QStringLiteral("/corvane-single-instance-") +
           QString::fromLatin1(hash.toHex()) + QStringLiteral(".lock");
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The guard itself goes with this object, after the last saves; the
    // threads still ending after that never hold a new start.
    connect(this, &QCoreApplication::aboutToQuit, this, &Application::beginEnding);
}

Application::~Application() {
    singleInstanceStarted_ = false;
    Log::shutdown();
    releaseSingleInstance();
}

Application* Application::instance() {
    return qobject_cast<Application*>(QCoreApplication::instance());
}

QStringList Application::arguments(int& argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
    return list;
}

void Application::startSingleInstance(const QString& key, bool installMessageHandler) {
    if (singleInstanceStarted_) return;
    singleInstanceStarted_ = true;
    if (installMessageHandler) qInstallMessageHandler(&Application::qtMessageHandler);

    segment_.setKey(key);
    if (segment_.attach(QSharedMemory::ReadWrite)) {
        // On Linux a segment outlives a crashed owner; without this test
        // every later start would hand its text to nobody and end.
        if (!claimOwnerLock(key)) {
            otherInstanceRunning_ = true;
            if (segmentState() == ownerEnding && !waitForEndingOwner()) {
                otherInstanceRunning_ = false;
                qDebug("Unable to create single instance.");
            }
            return;
        }
        becomeFirst();
        return;
    }
    otherInstanceRunning_ = false;
    // Claimed before the segment exists, so a start that attaches right
    // after the creation finds the owner alive.
    if (!claimOwnerLock(key)) {
        // A live owner is about to create the segment, or could not: this
        // start never becomes first in its place.
        if (waitForOwnerSegment()) {
            otherInstanceRunning_ = true;
            return;
        }
        qDebug("Unable to create single instance.");
        return;
    }
    // Holding the lock, a segment that appeared meanwhile is ours to own.
    if (segment_.create(SegmentSize, QSharedMemory::ReadWrite) ||
        segment_.attach(QSharedMemory::ReadWrite)) {
        becomeFirst();
        return;
    }
    // Alone: a later start may take the lock and be first.
    ownerLock_.reset();
    qDebug("Unable to create single instance.");
}

bool Application::waitForOwnerSegment() {
    QDeadlineTimer deadline(ownerSegmentWaitMs);
    for (;;) {
        if (segment_.attach(QSharedMemory::ReadWrite)) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(ownerSegmentPollMs);
    }
}

bool Application::waitForEndingOwner() {
    qInfo("Another instance is ending: this start waits for it to let go");
    QDeadlineTimer deadline(endingOwnerWaitMs);
    for (;;) {
        if (claimOwnerLock(segment_.key())) {
            otherInstanceRunning_ = false;
            becomeFirst();
            return true;
        }
        // Another start took the guard over and reset the state.
        if (segmentState() != ownerEnding) return true;
        if (deadline.hasExpired()) {
            qWarning("The instance that is ending did not let go within %d ms", endingOwnerWaitMs);
            return false;
        }
        QThread::msleep(ownerSegmentPollMs);
    }
}

char Application::segmentState() {
    if (!segment_.isAttached() || !segment_.lock()) return 0;
    const char state = static_cast<const char*>(segment_.constData())[0];
    segment_.unlock();
    return state;
}

void Application::beginEnding() {
    if (ending_ || !ownerLock_ || !segment_.isAttached()) return;
    ending_ = true;
    if (pollTimer_) pollTimer_->stop();
    // A text still waiting is not taken: its start sees the mark and waits
    // to become first.
    if (segment_.lock()) {
        static_cast<char*>(segment_.data())[0] = ownerEnding;
        segment_.unlock();
    }
}

bool Application::claimOwnerLock(const QString& key) {
    auto lock = std::make_unique<QLockFile>(ownerLockPath(key));
    // Only a dead owner (or none) lets the lock go; age does not count.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return false;
    ownerLock_ = std::move(lock);
    return true;
}

void Application::becomeFirst() {
    // A start that attached in the meantime may have written its text
    // already; only anything else is cleared.
    if (segment_.lock()) {
        char& state = static_cast<char*>(segment_.data())[0];
        if (state != textWaiting) state = noText;
        segment_.unlock();
    }
    pollTimer_ = new QTimer(this);
    connect(pollTimer_, &QTimer::timeout, this, &Application::checkForMessage);
    pollTimer_->start(1000);
}

bool Application::isRunning() const {
    return otherInstanceRunning_;
}

bool Application::sendMessage(const QString& message) {
    QByteArray record(1, textWaiting);
    record += message.toUtf8();
    record += '\0';
    // Each round ends in a hand-over, or finds the owner ending and waits:
    // this start becomes first, or sends to the start that did.
    for (int round = 0; round < 3; ++round) {
        if (!otherInstanceRunning_ || !segment_.isAttached()) return false;
        if (!segment_.lock()) return false;
        char* data = static_cast<char*>(segment_.data());
        const bool ending = data[0] == ownerEnding;
        if (!ending) {
            const int size = std::min(record.size(), segment_.size());
            std::memcpy(data, record.constData(), static_cast<std::size_t>(size));
        }
        segment_.unlock();
        if (!ending) {
            // The owner takes the text at its next look, unless its quit
            // begins first.
            QDeadlineTimer deadline(pickupWaitMs);
            char state = textWaiting;
            while (state == textWaiting && !deadline.hasExpired()) {
                QThread::msleep(ownerSegmentPollMs);
                state = segmentState();
            }
            if (state != ownerEnding) return true;
        }
        if (!waitForEndingOwner()) {
            otherInstanceRunning_ = false;
            return false;
        }
    }
    return true;
}

void Application::releaseSingleInstance() {
    if (singleInstanceReleased_) return;
    singleInstanceReleased_ = true;
    otherInstanceRunning_ = false;
    if (pollTimer_) pollTimer_->stop();
    // The lock first: a start that attaches meanwhile finds the segment and
    // takes it over.
    ownerLock_.reset();
    if (segment_.isAttached()) segment_.detach();
}

void Application::checkForMessage() {
    if (!singleInstanceStarted_ || singleInstanceReleased_ || ending_) return;
    // Copy and reset under one lock, so a text written in between is kept.
    if (!segment_.lock()) return;
    const QByteArray copy(static_cast<const char*>(segment_.constData()), segment_.size());
    const bool waiting = !copy.isEmpty() && copy.at(0) != noText && copy.at(0) != ownerEnding;
    if (waiting) static_cast<char*>(segment_.data())[0] = noText;
    segment_.unlock();
    if (!waiting) return;

    const char* text = copy.constData() + 1;
    const std::size_t length = strnlen(text, static_cast<std::size_t>(copy.size() - 1));
    emit messageAvailable(QString::fromUtf8(text, static_cast<int>(length)));
}

void Application::qtMessageHandler(QtMsgType type, const QMessageLogContext& context,
                                   const QString& message) {
    // One pass: a "%2" in Qt's text (a percent-encoded URL) is not a marker.
    const QString line =
        QStringLiteral("%1 (%2:%3, %4)")
            .arg(message, QString::fromUtf8(context.file), QString::number(context.line),
                 QString::fromUtf8(context.function));
    switch (type) {
        case QtDebugMsg:
            Log::debug(line);
            break;
        case QtInfoMsg:
            Log::info(line);
            break;
        case QtWarningMsg:
            Log::warning(line);
            break;
        case QtCriticalMsg:
            Log::error(line);
            break;
        case QtFatalMsg:
            Log::fatal(line);
            // The sinks are asynchronous: write the record out before ending.
            boost::log::core::get()->flush();
            std::abort();
    }
}

bool Application::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationStateChange &&
        static_cast<QApplicationStateChangeEvent*>(event)->applicationState() ==
            Qt::ApplicationActive) {
        if (firstActivation)
            firstActivation = false;
        else
            emit dockIconClicked();
    }
    return QApplication::event(event);
}

}  // namespace Base
