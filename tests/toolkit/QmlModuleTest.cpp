/*
 * Checks the dialog QML module from the script side and through Qt's type and method tables. Tests
 * hand QML text to create(), which builds an object in the fixture's engine, and then read its
 * properties or call its script functions by name. Registration and the method list of Dialog are
 * checked without a script.
 */
#include "mvvm/QmlModule.h"

#include "MvvmTestSupport.h"
#include "mvvm/Dialog.h"

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaType>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <map>
#include <memory>
#include <string>

namespace {

using Mvvm::Qml::Dialog;
using mvvm_test::ServiceTest;
using mvvm_test::visibleViews;

class QmlModule : public ServiceTest {
protected:
    // An object made from `qml` in an engine of the test's own.
    std::unique_ptr<QObject> create(const QString& qml) {
        QQmlComponent component(&engine);
        // The text is compiled from memory; the URL gives it a base for relative names and a place
        // to show in error messages.
        component.setData(qml.toUtf8(), QUrl::fromLocalFile(views.path("Test.qml")));
        std::unique_ptr<QObject> object(component.create());
        // A fatal ASSERT cannot be used in a function that returns a value, so a failure is
        // recorded here with its QML errors and the callers assert on the pointer.
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    QQmlEngine engine;
};

TEST_F(QmlModule, DialogIsCreatableWithItsEnumerations) {
    const auto object = create(R"(
import QtQml 2.15
import corvane.mvvm 1.0 as Mvvm
QtObject {
    property var dialog: Mvvm.Dialog {}
    property int mainWindow: Mvvm.Dialog.MainWindow
    property int questionIcon: Mvvm.Dialog.QuestionIcon
    property int criticalButton: Mvvm.Dialog.CriticalButton
    property int modal: Mvvm.Dialog.ApplicationModalDialog
})");
    ASSERT_TRUE(object);
    EXPECT_NE(qvariant_cast<Dialog*>(object->property("dialog")), nullptr);
    // Pins the numbers behind the enumerators, so reordering an enumeration fails here.
    EXPECT_EQ(object->property("mainWindow").toInt(), 3);
    EXPECT_EQ(object->property("questionIcon").toInt(), 4);
    EXPECT_EQ(object->property("criticalButton").toInt(), 3);
    EXPECT_EQ(object->property("modal").toInt(), 0);
    for (const char* name :
         {"Mvvm::Qml::Dialog::IconType", "Mvvm::Qml::Dialog::DialogType", "Mvvm::Qml::Dialog*"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}

TEST_F(QmlModule, ScriptsShowViewsAndSurviveOnesThatFail) {
    const QString good = views.write("Good.qml", R"(
Item { width: 100; height: 100; property int dialogResult: 6 })");
    const auto object = create(QStringLiteral(R"(
import QtQml 2.15
import corvane.mvvm 1.0
Dialog {
    function show(view) { return showDialog(view, Dialog.FloatingDialog) }
    function tryShow(view) {
        try { return "result " + showDialog(view, Dialog.FloatingDialog) }
        catch (error) { return error.message }
    }
})"));
    ASSERT_TRUE(object);
    QVariant result;
    ASSERT_TRUE(QMetaObject::invokeMethod(object.get(), "show", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, good)));
    // The 6 is the root item's dialogResult, handed back while the view is still on screen.
    EXPECT_EQ(result.toInt(), 6);
    EXPECT_EQ(visibleViews().size(), 1);

    const QString missing = QUrl::fromLocalFile(views.path("Missing.qml")).toString();
    ASSERT_TRUE(QMetaObject::invokeMethod(object.get(), "tryShow", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, missing)));
    EXPECT_EQ(result.toString(), "Failed to get root object of dialog");
    // The one view left is Good.qml from before; the failed call added none.
    EXPECT_EQ(visibleViews().size(), 1);
}

TEST_F(QmlModule, RegisteredOncePerProcess) {
    const int type = qmlTypeId("corvane.mvvm", 1, 0, "Dialog");
    ASSERT_GE(type, 0);
    EXPECT_TRUE(Mvvm::Qml::detail::addQmlModulePreRoutine());
    Mvvm::Qml::registerQmlModule();
    // An unchanged id shows that running both registration routes again did not replace the type.
    EXPECT_EQ(qmlTypeId("corvane.mvvm", 1, 0, "Dialog"), type);
}

TEST_F(QmlModule, MetaObjectOffersTheOverloadsScriptsCall) {
    const QMetaObject& meta = Dialog::staticMetaObject;
    EXPECT_STREQ(meta.className(), "Mvvm::Qml::Dialog");
    std::map<std::string, int> overloads;
    QStringList order;
    // Starting at methodOffset() skips what Dialog inherits.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        ++overloads[method.name().toStdString()];
        if (!order.contains(QString::fromLatin1(method.name())))
            order << QString::fromLatin1(method.name());
    }
    EXPECT_EQ(order,
              QStringList({"showMainWindow", "quitApplication", "showDialog", "showOpenDialog",
                           "showSaveDialog", "showDirectoryDialog", "showMessageDialog"}));
    // The meta-object lists a method with default arguments once for each number of arguments it
    // can be called with, so these counts can exceed the number of declarations.
    const std::map<std::string, int> expected = {
        {"showMainWindow", 1},   {"quitApplication", 1}, {"showDialog", 10},
        {"showOpenDialog", 5},   {"showSaveDialog", 5},  {"showDirectoryDialog", 3},
        {"showMessageDialog", 9}};
    EXPECT_EQ(overloads, expected);
    // propertyCount() includes inherited properties, so equality with the offset means Dialog adds
    // none.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
}

}  // namespace
