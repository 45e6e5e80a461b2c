/*
 * Makes the player pointer types and the QML types known to Qt, and queues that work as a
 * pre-routine, so it is done when the application object is constructed and before QML code can
 * ask for the types.
 */
#include "multimedia/QmlModule.h"

#include "multimedia/VideoPlayer.h"
#include "multimedia/VideoSurface.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QtQml>

#include <atomic>

namespace Multimedia {
namespace Qml {

namespace {
const char* const kUri = "corvane.multimedia";
}

void registerTypes() {
    qRegisterMetaType<Multimedia::AudioPlayer*>("Multimedia::AudioPlayer *");
    qmlRegisterUncreatableType<Multimedia::Player>(kUri, 1, 0, "Player", "Can't create Player!");
    qRegisterMetaType<VideoPlayer*>("Multimedia::Qml::VideoPlayer *");
    qRegisterMetaType<VideoSurface*>("Multimedia::Qml::VideoSurface *");
    qmlRegisterType<VideoSurface>(kUri, 1, 0, "VideoSurface");
}

namespace detail {

bool addRegisterTypesPreRoutine() {
    static std::atomic<bool> added{false};
    // exchange returns the old value: the first caller reads false and adds the routine, later
    // ones read true.
    if (!added.exchange(true)) qAddPreRoutine(&registerTypes);
    return true;
}

}  // namespace detail

}  // namespace Qml
}  // namespace Multimedia
