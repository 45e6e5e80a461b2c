/*
 * Makes the view-model types known to QML and to Qt's meta-type system. registerQmlModule() does
 * it in one pass, with registerUncreatable() for the names QML code can use and
 * qRegisterMetaType() for pointers and enumerations. addQmlModulePreRoutine() only arranges for
 * that pass to run. A further view model exposed as a property needs its pointer type added here,
 * under the name the property is declared with.
 */
#include "app/QmlModule.h"

#include "app/viewmodels/Convert.h"
#include "app/viewmodels/Main.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/Photo.h"
#include "app/viewmodels/PhotoLibrary.h"
#include "app/viewmodels/PhotoStack.h"
#include "app/viewmodels/Player.h"
#include "app/viewmodels/Settings.h"
#include "app/viewmodels/Slide.h"
#include "app/viewmodels/Storyboard.h"

#include "base/MetaTypes.h"

#include <QCoreApplication>
#include <QtQml>

namespace ViewModel {
namespace Qml {

namespace {

const char* const kUri = "corvane.application";

// QML can refer to T by this name, but an attempt to create an element of it fails with the
// message below.
template <class T>
void registerUncreatable(const char* name) {
    qmlRegisterUncreatableType<T>(kUri, 1, 0, name,
                                  QStringLiteral("Cant'create %1!").arg(QLatin1String(name)));
}

}  // namespace

void registerQmlModule() {
    registerUncreatable<Main>("MainViewModel");
    // Qt drops the space and stores "Music*". The unqualified spelling matters: a property's type
    // is looked up as its declaration writes it, and "ViewModel::Music*" would be a different
    // name.
    qRegisterMetaType<Music*>("Music *");
    registerUncreatable<Slide>("SlideViewModel");
    // Enumerations go in with their full scope; a queued signal finds an argument's type by name,
    // so the spelling has to match the signal's declaration.
    qRegisterMetaType<Slide::State>("ViewModel::Slide::State");
    qRegisterMetaType<Settings*>("Settings *");
    registerUncreatable<Settings>("SettingsViewModel");
    qRegisterMetaType<Settings::Format>("ViewModel::Settings::Format");
    qRegisterMetaType<Settings::Quality>("ViewModel::Settings::Quality");
    // Like Music, this type gets a pointer name only: QML reaches the object through a property
    // and has no type name for it in this module.
    qRegisterMetaType<Storyboard*>("Storyboard *");
    qRegisterMetaType<Convert*>("Convert *");
    registerUncreatable<Convert>("ConvertViewModel");
    qRegisterMetaType<Convert::State>("ViewModel::Convert::State");
    qRegisterMetaType<Convert::Error>("ViewModel::Convert::Error");
    // The root's playerViewModel property is declared as "Player*" too;
    // without this name QML could not read it.
    qRegisterMetaType<Player*>("Player *");
    registerUncreatable<Player>("PlayerViewModel");
    registerUncreatable<Photo>("PhotoViewModel");
    qRegisterMetaType<PhotoStack*>("PhotoStack *");
    registerUncreatable<PhotoStack>("PhotoStackViewModel");
    qRegisterMetaType<PhotoStack::State>("ViewModel::PhotoStack::State");
    qRegisterMetaType<PhotoStack::Error>("ViewModel::PhotoStack::Error");
    qRegisterMetaType<PhotoLibrary*>("PhotoLibrary *");
    registerUncreatable<PhotoLibrary>("PhotoLibraryViewModel");
    qRegisterMetaType<PhotoLibrary::State>("ViewModel::PhotoLibrary::State");
}

namespace detail {

bool addQmlModulePreRoutine() {
    return Base::addPreRoutineOnce<&registerQmlModule>();
}

}  // namespace detail

}  // namespace Qml
}  // namespace ViewModel
