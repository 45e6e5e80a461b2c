/*
 * These tests check what QML documents and Qt's meta-type system can reach of the GUI classes. The
 * QML tests compile short inline sources in engines of their own, then read the outcome back from
 * properties of the root object, so bindings do the work and C++ only compares. One test expects
 * creation to fail and inspects the error text instead, and another looks up type names without an
 * engine.
 */
#include "gui/QmlModule.h"

#include "gui/ListModelWithIndex.h"
#include "gui/QmlItems.h"
#include "gui/RangeModel.h"
#include "gui/SortFilterModel.h"
#include "gui/Translator.h"
#include "gui/UnicodeFontConverter.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace {

// Returns null when the source doesn't compile or the type can't be created. A given `errors` is
// overwritten either way and ends up empty on success. The engine must outlive the returned
// object, which the caller owns.
std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& source,
                                QString* errors = nullptr) {
    QQmlComponent component(&engine);
    component.setData(source, QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (errors) *errors = component.errorString();
    return object;
}

TEST(GuiQmlModule, CreatableTypes) {
    QQmlEngine engine;
    QString errors;
    auto object = create(engine,
                         "import QtQuick 2.15\nimport corvane.gui 1.0\n"
                         "Item {\n"
                         "  property var area: TooltipArea { text: 'hint' }\n"
                         "  property var linear: LinearFunc { a: 10; b: 20 }\n"
                         "  property var curve: SlowGrowthHyperbole { b: 100 }\n"
                         "  property var converter: UnicodeFontConverter { text: 'Hi' }\n"
                         "  property real mapped: linear.map(50)\n"
                         "  property real curved: curve.map(100)\n"
                         "  property bool supported: converter.isSupported\n"
                         "  property int bold: UnicodeFontConverter.BoldWeight\n"
                         "}",
                         &errors);
    // Assertions that stop the test guard the lines below, which dereference the object; the
    // message carries QML's own error.
    ASSERT_TRUE(object) << errors.toStdString();
    // With a at 10 and b at 20, an input of 50 must land halfway, at 15.
    EXPECT_DOUBLE_EQ(object->property("mapped").toDouble(), 15);
    EXPECT_NEAR(object->property("curved").toDouble(), 100, 1e-9);
    EXPECT_TRUE(object->property("supported").toBool());
    EXPECT_EQ(object->property("bold").toInt(), 1);
    // The cast yields null for any other class, so this checks that the QML name TooltipArea
    // creates this C++ type.
    EXPECT_NE(qobject_cast<Gui::Qml::TooltipArea*>(object->property("area").value<QObject*>()),
              nullptr);
}

TEST(GuiQmlModule, UncreatableTypesSayWhy) {
    QQmlEngine engine;
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"import QtQml 2.15\nimport corvane.gui 1.0\nQAction {}", "Cant'create QAction!"},
        {"import QtQml 2.15\nimport corvane.base 1.0\nListModelWithIndex {}",
         "Cant'create ListModelWithIndex!"},
    };
    // One engine serves both cases, but each gets a fresh error string so that no message carries
    // over.
    for (const auto& c : cases) {
        QString errors;
        EXPECT_FALSE(create(engine, c.source, &errors)) << c.source;
        // A substring is enough, because QML puts the source position in front of the message.
        EXPECT_TRUE(errors.contains(QLatin1String(c.message))) << errors.toStdString();
    }
}

TEST(GuiQmlModule, SingletonsBeforeTheTranslatorExists) {
    const QByteArray source =
        "import QtQml 2.15\nimport corvane.gui 1.0\n"
        "QtObject { property var translator: Translator;"
        " property var cursor: GlobalCursorShape }";
    // Declared before the objects made in them, so that both engines are destroyed last.
    QQmlEngine first;
    QQmlEngine second;
    QString errors;
    auto a = create(first, source, &errors);
    ASSERT_TRUE(a) << errors.toStdString();
    auto b = create(second, source, &errors);
    ASSERT_TRUE(b) << errors.toStdString();
    // A null translator must still be readable as a property, without making the document fail to
    // load.
    EXPECT_EQ(a->property("translator").value<QObject*>(), nullptr);
    const auto cursorOf = [](QObject* o) { return o->property("cursor").value<QObject*>(); };
    ASSERT_NE(cursorOf(a.get()), nullptr);
    // Both objects are alive here, so different addresses prove that each engine has a cursor
    // singleton of its own.
    EXPECT_NE(cursorOf(a.get()), cursorOf(b.get()));
}

// QMetaType::type() gives 0 for an unknown name, which never equals a registered id. Evaluating
// qMetaTypeId in the table registers a type only under its declared name, so a row with another
// spelling, such as "Gui::RangeSliderModel" for RangeModel*, passes only if that alias was
// registered as well.
TEST(GuiMetaTypes, KnownByTheirNames) {
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"Gui::About", qMetaTypeId<Gui::About>()},
        {"AdvancedFilters *", qMetaTypeId<Gui::AdvancedFilters*>()},
        {"BasicFilters *", qMetaTypeId<Gui::BasicFilters*>()},
        {"Gui::Filter *", qMetaTypeId<Gui::Filter*>()},
        {"Gui::FilterDescription", qMetaTypeId<Gui::FilterDescription>()},
        {"Gui::ListModelWithIndex *", qMetaTypeId<Gui::ListModelWithIndex*>()},
        {"Gui::RangeSliderModel", qMetaTypeId<Gui::RangeModel*>()},
        {"Gui::RangeModel*", qMetaTypeId<Gui::RangeModel*>()},
        {"Gui::SliderModel *", qMetaTypeId<Gui::SliderModel*>()},
        {"Gui::Sorter *", qMetaTypeId<Gui::Sorter*>()},
        {"Gui::SortFilterModel *", qMetaTypeId<Gui::SortFilterModel*>()},
        {"Gui::Translator *", qMetaTypeId<Gui::Translator*>()},
        {"Gui::ComboBoxItemData", qMetaTypeId<Gui::ComboBoxItemData>()},
    };
    for (const auto& c : cases) EXPECT_EQ(QMetaType::type(c.name), c.id) << c.name;
    // The two filter pointers must stay separate types, or the rows above couldn't tell one name
    // from the other.
    EXPECT_NE(qMetaTypeId<Gui::BasicFilters*>(), qMetaTypeId<Gui::AdvancedFilters*>());
}

TEST(GuiQmlModule, ModelPointersReachQml) {
    // The proxies' pointers read as objects in QML.
    Gui::SortFilterModel model;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml 2.15\nQtObject { property var model;"
        " property int basic: model ? model.filters.rowCount() : -1 }",
        QUrl());
    // Creation is split in two so that the model can be set before completeCreate() finishes the
    // bindings.
    std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    object->setProperty("model", QVariant::fromValue<QObject*>(&model));
    component.completeCreate();
    // A result of -1 would mean that the binding saw no model; a new SortFilterModel has no basic
    // filters, hence 0.
    EXPECT_EQ(object->property("basic").toInt(), 0);
}

}  // namespace
