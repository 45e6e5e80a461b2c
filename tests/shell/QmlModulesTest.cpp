// The QML modules "corvane.application" and "corvane.feedback" as the
// application object's start-up registered them.
#include "app/QmlModule.h"
#include "apputils/MetaTypeInit.h"

#include "app/viewmodels/Convert.h"
#include "app/viewmodels/Main.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/Player.h"
#include "app/viewmodels/Settings.h"
#include "app/viewmodels/Slide.h"
#include "app/viewmodels/Storyboard.h"
#include "apputils/ProxyViewModel.h"

#include "MainTestSupport.h"
#include "feedback/AnalyticsCollector.h"

#include "feedback/Analytics.h"
#include "feedback/Communication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>

#include <memory>

namespace {

// Makes `body` after `imports`; null with the engine's errors in `errors`.
std::unique_ptr<QObject> create(QQmlEngine& engine, const QString& qml, QString* errors = nullptr,
                                QQmlContext* context = nullptr) {
    // The component dies with this call, but the object it made lives on and belongs to the
    // caller. Callers declare the engine before the object, so at the end of a scope the object
    // goes first.
    QQmlComponent component(&engine);
    // The URL only gives the text a base address and a name in error messages; no such file is
    // opened, because the source is passed in as data.
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("file:///module-test.qml")));
    // With a null context the object is made in the engine's root context. Source that does not
    // compile gives a null object, not an exception.
    std::unique_ptr<QObject> object(component.create(context));
    // Read after create(), so that errors from compiling and from creating are both in the text;
    // after a success it is empty.
    if (errors) *errors = component.errorString();
    return object;
}

// These types are there for QML to name, for their enumerations and as property types, while their
// objects come from C++. Writing one as an element has to be refused.
TEST(QmlModules, ViewModelTypesCannotBeCreated) {
    const struct {
        const char* module;
        const char* type;
    } cases[] = {
        {"corvane.application", "MainViewModel"},
        {"corvane.application", "SlideViewModel"},
        {"corvane.application", "SettingsViewModel"},
        {"corvane.application", "ConvertViewModel"},
        {"corvane.application", "PlayerViewModel"},
        {"corvane.application", "PhotoViewModel"},
        {"corvane.application", "PhotoStackViewModel"},
        {"corvane.application", "PhotoLibraryViewModel"},
        {"corvane.feedback", "NewsContentAbstractItem"},
    };
    QQmlEngine engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QString errors;
        // For the first case the source reads "import corvane.application 1.0", then
        // "MainViewModel {}" on the next line.
        const auto object = create(engine,
                                   QStringLiteral("import %1 1.0\n%2 {}\n")
                                       .arg(QLatin1String(c.module), QLatin1String(c.type)),
                                   &errors);
        // A null object alone proves little, since a missing module or a misspelt type gives null
        // too. The message checked next shows that the type was found and its creation refused.
        EXPECT_EQ(object, nullptr);
        EXPECT_TRUE(errors.contains(QStringLiteral("Cant'create %1!").arg(QLatin1String(c.type))))
            << errors.toStdString();
    }
}

// Qt looks types up by the text of their name. The short pointer names leave out the ViewModel
// namespace, so each has to be registered by that exact spelling and lead to the id of the
// namespaced C++ type.
TEST(QmlModules, MetatypesAreKnownByTheirNames) {
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"Music *", qMetaTypeId<ViewModel::Music*>()},
        {"Settings *", qMetaTypeId<ViewModel::Settings*>()},
        {"Storyboard *", qMetaTypeId<ViewModel::Storyboard*>()},
        {"Convert *", qMetaTypeId<ViewModel::Convert*>()},
        {"Player *", qMetaTypeId<ViewModel::Player*>()},
        {"ViewModel::Slide::State", qMetaTypeId<ViewModel::Slide::State>()},
        {"ViewModel::Settings::Format", qMetaTypeId<ViewModel::Settings::Format>()},
        {"ViewModel::Settings::Quality", qMetaTypeId<ViewModel::Settings::Quality>()},
        {"ViewModel::Convert::State", qMetaTypeId<ViewModel::Convert::State>()},
        {"ViewModel::Convert::Error", qMetaTypeId<ViewModel::Convert::Error>()},
        {"AppUtils::Qml::ProxyViewModel::ProxyType",
         qMetaTypeId<AppUtils::Qml::ProxyViewModel::ProxyType>()},
        {"AppUtils::Qml::ProxyViewModel *", qMetaTypeId<AppUtils::Qml::ProxyViewModel*>()},
        {"AppUtils::Qml::SetupProxyViewModel *",
         qMetaTypeId<AppUtils::Qml::SetupProxyViewModel*>()},
    };
    for (const auto& c : cases) {
        // Tells a name that was never registered from one that leads to another type, which the
        // next check catches.
        EXPECT_NE(QMetaType::type(c.name), QMetaType::UnknownType) << c.name;
        EXPECT_EQ(QMetaType::type(c.name), c.id) << c.name;
    }
}

// A type that cannot be created still offers its enumerators, here through import aliases that
// keep the two modules apart.
TEST(QmlModules, EnumerationsReadThroughTheirTypes) {
    QQmlEngine engine;
    QString errors;
    const auto object = create(engine, QStringLiteral(R"(
import QtQml 2.15
import corvane.application 1.0 as Application
import corvane.feedback 1.0 as Feedback
QtObject {
    property int button: Feedback.NewsContentAbstractItem.Button
    property int done: Application.ConvertViewModel.DoneState
    property int muxer: Application.ConvertViewModel.FailedMediaMuxer
    property int slideError: Application.SlideViewModel.ErrorState
    property int high: Application.SettingsViewModel.HighQuality
})"),
                               &errors);
    ASSERT_NE(object, nullptr) << errors.toStdString();
    // The numbers are written out instead of taken from the C++ enumerators, so renumbering an
    // enumeration fails here. DoneState and FailedMediaMuxer may both be 4, as each is looked up
    // by its own name.
    EXPECT_EQ(object->property("button").toInt(), 0);
    EXPECT_EQ(object->property("done").toInt(), 4);
    EXPECT_EQ(object->property("muxer").toInt(), 4);
    EXPECT_EQ(object->property("slideError").toInt(), 1);
    EXPECT_EQ(object->property("high").toInt(), 2);
}

TEST(QmlModules, EachEngineGetsACommunicationOfItsOwn) {
    const QString qml = QStringLiteral(
        "import QtQml 2.15\nimport corvane.feedback 1.0\n"
        "QtObject { property QtObject communication: Communication }");
    // On the heap, so that one engine can be destroyed in mid-test while the other lives on.
    auto first = std::make_unique<QQmlEngine>();
    auto second = std::make_unique<QQmlEngine>();
    const auto fromFirst = create(*first, qml);
    const auto fromSecond = create(*second, qml);
    ASSERT_NE(fromFirst, nullptr);
    ASSERT_NE(fromSecond, nullptr);
    // A QPointer turns null when its object is deleted, which lets the end of the test see whether
    // the singleton went with its engine.
    QPointer<QObject> one = fromFirst->property("communication").value<QObject*>();
    QPointer<QObject> other = fromSecond->property("communication").value<QObject*>();
    // The cast gives null for a missing object as well as for one of another class, so this covers
    // both.
    ASSERT_NE(qobject_cast<Feedback::Communication*>(one.data()), nullptr);
    ASSERT_NE(qobject_cast<Feedback::Communication*>(other.data()), nullptr);
    EXPECT_NE(one, other);
    // A second object made in the same engine gets the same singleton, and the temporary holding
    // it dies without taking it along.
    EXPECT_EQ(create(*first, qml)->property("communication").value<QObject*>(), one.data())
        << "one object per engine";
    // From here on fromFirst has outlived its engine; it must not be read again, only destroyed.
    first.reset();
    EXPECT_TRUE(one.isNull()) << "the engine owns its object";
    EXPECT_FALSE(other.isNull());
}

TEST(QmlModules, AnalyticsIsTheProcessInstanceAndNoEngineDeletesIt) {
    const QString qml = QStringLiteral(
        "import QtQml 2.15\nimport corvane.feedback 1.0\n"
        "QtObject { property QtObject analytics: Analytics }");
    // The test needs a process without an instance at this point: one left alive by an earlier
    // test would stop it here.
    ASSERT_EQ(Feedback::Analytics::instance(), nullptr);
    {
        // Each half uses an engine of its own, because an engine keeps the singleton object it was
        // given and could answer from that later.
        QQmlEngine engine;
        const auto object = create(engine, qml);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->property("analytics").value<QObject*>(), nullptr);
    }

    corvane_test::AnalyticsCollector collector;
    // Creates the process instance, as the check below confirms. The collector is declared first
    // and so outlives it.
    corvane_test::AnalyticsUnderTest analytics(collector.collectUrl());
    QPointer<Feedback::Analytics> instance = Feedback::Analytics::instance();
    ASSERT_FALSE(instance.isNull());
    {
        QQmlEngine engine;
        const auto object = create(engine, qml);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->property("analytics").value<QObject*>(), instance.data());
    }
    // By default an engine deletes the singleton objects handed to it when it is destroyed. The
    // engine went at the brace above, so a live pointer shows that this one is exempt.
    EXPECT_FALSE(instance.isNull());
}

// Qt runs a routine added after the application object exists at once: a
// routine that got through twice would register its types again.
TEST(QmlModules, RoutinesAddedAgainRegisterNothing) {
    // Static, because the routine must be a plain function pointer: the lambda can capture
    // nothing, yet may use a static.
    static bool ran = false;
    qAddPreRoutine([] { ran = true; });
    ASSERT_TRUE(ran) << "a late routine runs at once";

    const struct {
        const char* module;
        const char* type;
    } probes[] = {{"corvane.application", "MainViewModel"},
                  {"corvane.application", "PlayerViewModel"},
                  {"corvane.feedback", "Communication"},
                  {"corvane.feedback", "NewsContentAbstractItem"}};
    std::vector<int> before;
    for (const auto& p : probes) {
        // qmlTypeId gives -1 for a type it does not know, so the check below also proves that
        // start-up had registered the probe.
        before.push_back(qmlTypeId(p.module, 1, 0, p.type));
        EXPECT_GE(before.back(), 0) << p.type;
    }
    // Both ways in are tried again, the function and the constructor. A repeated registration
    // would show as a changed id for the same name.
    ViewModel::Qml::detail::addQmlModulePreRoutine();
    AppUtils::Qml::MetaTypeInit again;
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(qmlTypeId(probes[i].module, 1, 0, probes[i].type), before[i]) << probes[i].type;
}

// The root view model's typed properties as the main window's views read
// them.
TEST(QmlModules, TypedPropertiesOfTheRootReadInQml) {
    // Declared first, so that the view models outlive the engine, the context and the object whose
    // bindings read them.
    app_test::MainRig rig;
    QQmlEngine engine;
    QQmlContext context(engine.rootContext());
    // Has to be set before the object is made, since its bindings look up viewModel in this
    // context during creation. The context does not take ownership of the view model.
    context.setContextProperty(QStringLiteral("viewModel"), rig.main.get());
    QString errors;
    const auto object = create(engine, QStringLiteral(R"(
import QtQml 2.15
import corvane.application 1.0 as Application
QtObject {
    property int state: viewModel.convertViewModel.state
    property bool stopped: viewModel.convertViewModel.state === Application.ConvertViewModel.StopState
    property int slides: viewModel.storyboardViewModel.index
    property bool faces: viewModel.settingsViewModel.useFaceDetection
    property bool music: viewModel.musicViewModel !== null
    property bool player: viewModel.playerViewModel !== null
    property bool noStack: viewModel.photoLibraryViewModel.photoStack === null
    property bool banner: viewModel.adReceiver.advertisementEnabled
    property bool news: viewModel.newsCenter !== null
    property string company: viewModel.about.company
    property bool updates: viewModel.checkUpdatesAvailable
})"),
                               &errors, &context);
    // Only errors that prevent creation end up here. A binding that fails to evaluate is just a
    // warning and leaves its property at the default, for the checks below to notice.
    ASSERT_NE(object, nullptr) << errors.toStdString();
    EXPECT_EQ(object->property("state").toInt(), 0);
    // The same state as above, compared inside QML with the enumerator, so the property and the
    // enumeration must agree in type and value.
    EXPECT_TRUE(object->property("stopped").toBool());
    // The property holds the storyboard's current index, not a count, which is why it can be -1.
    EXPECT_EQ(object->property("slides").toInt(), -1);
    EXPECT_TRUE(object->property("faces").toBool());
    EXPECT_TRUE(object->property("music").toBool());
    EXPECT_TRUE(object->property("player").toBool());
    // The comparison in QML is strict: an undefined photoStack would not equal null and would fail
    // here.
    EXPECT_TRUE(object->property("noStack").toBool());
    EXPECT_FALSE(object->property("banner").toBool());
    EXPECT_TRUE(object->property("news").toBool());
    EXPECT_EQ(object->property("company").toString(), ViewModel::Main::companyName());
    EXPECT_TRUE(object->property("updates").toBool());
}

}  // namespace
