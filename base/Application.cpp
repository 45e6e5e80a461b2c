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

}  // namespace

QString Application::ownerLockPath(const QString& key) {
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    return QDir::tempPath() + QStringLiteral("/corvane-single-instance-") +
           QString::fromLatin1(hash.toHex()) + QStringLiteral(".lock");
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // Whatever still ends after the loop (threads a silent share holds
    // among them) must not keep a new start from showing its window.
    connect(this, &QCoreApplication::aboutToQuit, this, &Application::releaseSingleInstance);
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
        if (state != '1') state = '0';
        segment_.unlock();
    }
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &Application::checkForMessage);
    timer->start(1000);
}

bool Application::isRunning() const {
    return otherInstanceRunning_;
}

bool Application::sendMessage(const QString& message) {
    if (!otherInstanceRunning_ || !segment_.isAttached()) return false;
    QByteArray record("1");
    record += message.toUtf8();
    record += '\0';
    if (!segment_.lock()) return false;
    const int size = std::min(record.size(), segment_.size());
    std::memcpy(segment_.data(), record.constData(), static_cast<std::size_t>(size));
    segment_.unlock();
    return true;
}

void Application::releaseSingleInstance() {
    if (singleInstanceReleased_) return;
    singleInstanceReleased_ = true;
    otherInstanceRunning_ = false;
    if (segment_.isAttached()) segment_.detach();
    ownerLock_.reset();
}

void Application::checkForMessage() {
    if (!singleInstanceStarted_ || singleInstanceReleased_) return;
    // Copy and reset under one lock, so a text written in between is kept.
    if (!segment_.lock()) return;
    const QByteArray copy(static_cast<const char*>(segment_.constData()), segment_.size());
    const bool waiting = !copy.isEmpty() && copy.at(0) != '0';
    if (waiting) static_cast<char*>(segment_.data())[0] = '0';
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
