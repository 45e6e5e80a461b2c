/*
 * Makes the library's types known to Qt's metatype system and to QML. addGuiPreRoutines is the way
 * in: its first call loads the QML resources and queues the two registration functions, which Qt
 * then runs while the application object is constructed. The singletons are registered only as
 * provider functions, so their objects are fetched later, when an engine first needs them.
 */
#include "gui/QmlModule.h"

#include "gui/ListModelWithIndex.h"
#include "gui/QmlItems.h"
#include "gui/RangeModel.h"
#include "gui/SortFilterModel.h"
#include "gui/Translator.h"
#include "gui/UnicodeFontConverter.h"

#include <QAction>
#include <QCoreApplication>
#include <QMetaType>
#include <QQmlEngine>
#include <QtQml>

#include <atomic>

// Q_INIT_RESOURCE declares the resource's initializer, which must live in
// the global namespace.
static void initGuiQmlResources() {
    // A resource linked in from a static library is not registered by itself, because the linker
    // may drop its initializer; this call forces it in.
    Q_INIT_RESOURCE(gui_qml);
}

namespace Gui {

namespace {

constexpr const char* uri = "corvane.gui";

// The engine takes ownership of the object a provider returns, so a fresh one without a parent is
// right here.
QObject* cursorShapeProvider(QQmlEngine*, QJSEngine*) {
    return new Qml::GlobalCursorShape();
}

QObject* translatorProvider(QQmlEngine*, QJSEngine*) {
    Translator* translator = Translator::instance();
    // The translator is shared through instance() and must outlive any engine; without this call
    // the engine would delete it at its own end. A null instance is passed on as null.
    if (translator) QQmlEngine::setObjectOwnership(translator, QQmlEngine::CppOwnership);
    return translator;
}

QString comboBoxItemText(const ComboBoxItemData& item) {
    return item.label();
}

}  // namespace

void registerMetaTypes() {
    qRegisterMetaType<About>("Gui::About");
    qRegisterMetaType<AdvancedFilters*>("AdvancedFilters *");
    qRegisterMetaType<BasicFilters*>("BasicFilters *");
    qRegisterMetaType<Filter*>("Gui::Filter *");
    qRegisterMetaType<FilterDescription>("Gui::FilterDescription");
    qRegisterMetaType<ListModelWithIndex*>("Gui::ListModelWithIndex *");
    qRegisterMetaType<RangeModel*>("Gui::RangeSliderModel");
    qRegisterMetaType<SliderModel*>("Gui::SliderModel *");
    qRegisterMetaType<Sorter*>("Gui::Sorter *");
    qRegisterMetaType<SortFilterModel*>("Gui::SortFilterModel *");
    qRegisterMetaType<Translator*>("Gui::Translator *");
    qRegisterMetaType<ComboBoxItemData>("Gui::ComboBoxItemData");
    // Qt warns and refuses when the same conversion is registered twice, so the test lets this
    // function run again quietly.
    if (!QMetaType::hasRegisteredConverterFunction<ComboBoxItemData, QString>())
        QMetaType::registerConverter<ComboBoxItemData, QString>(&comboBoxItemText);
}

namespace Qml {

void registerTypes() {
    qmlRegisterType<TooltipArea>(uri, 1, 0, "TooltipArea");
    qmlRegisterType<TintedImage>(uri, 1, 0, "TintedImage");
    qmlRegisterType<SlowGrowthHyperbole>(uri, 1, 0, "SlowGrowthHyperbole");
    qmlRegisterType<LinearFunc>(uri, 1, 0, "LinearFunc");
    qmlRegisterType<UnicodeFontConverter>(uri, 1, 0, "UnicodeFontConverter");
    qmlRegisterUncreatableType<QAction>(uri, 1, 0, "QAction",
                                        QStringLiteral("Cant'create QAction!"));
    qmlRegisterSingletonType<GlobalCursorShape>(uri, 1, 0, "GlobalCursorShape",
                                                &cursorShapeProvider);
    qmlRegisterSingletonType<Translator>(uri, 1, 0, "Translator", &translatorProvider);
    qmlRegisterUncreatableType<ListModelWithIndex>(
        "corvane.base", 1, 0, "ListModelWithIndex",
        QStringLiteral("Cant'create ListModelWithIndex!"));
}

}  // namespace Qml

namespace detail {

bool addGuiPreRoutines() {
    static std::atomic<bool> added{false};
    // exchange returns the old value, so just the first caller sees false, even when static
    // initializers of several translation units get here.
    if (!added.exchange(true)) {
        initGuiQmlResources();
        qAddPreRoutine(&registerMetaTypes);
        qAddPreRoutine(&Qml::registerTypes);
    }
    return true;
}

}  // namespace detail

}  // namespace Gui
