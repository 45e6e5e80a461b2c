// Runs the QML cases in qml/ (tst_*.qml) through Qt Quick Test, one file
// per test. Each engine gets the import paths of the base, Gui and in-house
// modules, the in-house theme as "themeContext" (as the window service gives
// every view) and C++ fixtures: selection models over plain item models, the
// override-cursor stack and the folder for screenshots. On a real X display
// the scene graph draws with OpenGL, which the graphical effects need.
#include "base/NotifyObject.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardItemModel>
#include <QtQuickTest>

#include <algorithm>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace toolkit_qml {

// A list of `count` rows and a selection model over it, made from QML.
class SelectionFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ model CONSTANT)
    Q_PROPERTY(QObject* selectionModel READ selectionModel CONSTANT)

public:
    explicit SelectionFixture(int count, QObject* parent) : QObject(parent), selection_(&model_) {
        for (int i = 0; i < count; ++i)
            model_.appendRow(new QStandardItem(QStringLiteral("item %1").arg(i)));
    }
    QObject* model() { return &model_; }
    QObject* selectionModel() { return &selection_; }

    Q_INVOKABLE QList<int> selectedRows() const {
        QList<int> rows;
        for (const QModelIndex& index : selection_.selectedIndexes()) rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    Q_INVOKABLE int currentRow() const {
        return selection_.currentIndex().isValid() ? selection_.currentIndex().row() : -1;
    }
    Q_INVOKABLE void setCurrent(int row, bool selected) {
        selection_.setCurrentIndex(model_.index(row, 0), selected
                                                             ? QItemSelectionModel::ClearAndSelect
                                                             : QItemSelectionModel::NoUpdate);
    }

private:
    QStandardItemModel model_;
    Base::NotifySelectionModel selection_;
};

class Fixtures : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE QObject* selection(int count) { return new SelectionFixture(count, this); }
    // The shape on top of the override-cursor stack, -1 when it is empty.
    Q_INVOKABLE int overrideCursorShape() const {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor ? cursor->shape() : -1;
    }
    // Where the gallery case saves its screenshots; empty: nowhere.
    Q_INVOKABLE QString screenshotFolder() const {
        return qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    }
};

class EngineSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/base/qml"));
        engine->addImportPath(QStringLiteral("qrc:/gui/qml"));
        engine->addImportPath(QStringLiteral("qrc:/Ambrel/Qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), &fixtures_);
        // As the window service gives every view: the library's theme.
        QQmlComponent theme(engine,
                            QUrl(QStringLiteral("qrc:/Ambrel/Qml/corvane/gui/ambrel/Theme.qml")));
        QObject* themeObject = theme.create();
        if (!themeObject)
            qWarning() << theme.errorString();
        else
            themeObject->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("themeContext"), themeObject);
    }

private:
    Fixtures fixtures_;
};

std::vector<std::string> qmlCases() {
    std::vector<std::string> names;
    const QDir folder(QStringLiteral(CORVANE_TEST_SOURCE_DIR "/qml"));
    for (const QString& file :
         folder.entryList({QStringLiteral("tst_*.qml")}, QDir::Files, QDir::Name))
        names.push_back(file.mid(4, file.size() - 8).toStdString());
    return names;
}

class QmlCases : public ::testing::TestWithParam<std::string> {};

TEST_P(QmlCases, Pass) {
    // On a real display the scene graph draws with OpenGL, not with the
    // software back end that main() picks for the other tests.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) qunsetenv("QT_QUICK_BACKEND");
    QByteArray file = QByteArray(CORVANE_TEST_SOURCE_DIR "/qml/tst_") +
                      QByteArray::fromStdString(GetParam()) + ".qml";
    QByteArray program("toolkit_qml");
    QByteArray input("-input");
    char* argv[] = {program.data(), input.data(), file.data(), nullptr};
    int argc = 3;
    EngineSetup setup;
#if defined(__SANITIZE_ADDRESS__)
    // Qt Quick Templates' pop-ups keep a block for the life of the process;
    // what the QML run allocates is not a leak of ours.
    __lsan::ScopedDisabler qtQuickBlocks;
#endif
    EXPECT_EQ(quick_test_main_with_setup(argc, argv, "toolkit_qml", nullptr, &setup), 0);
#if defined(__SANITIZE_ADDRESS__)
    // Check for leaks now, while the OpenGL driver is still loaded: at exit
    // its blocks hang off a module it has unloaded and look lost.
    __lsan_do_leak_check();
#endif
}

INSTANTIATE_TEST_SUITE_P(Toolkit, QmlCases, ::testing::ValuesIn(qmlCases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace toolkit_qml

#include "QmlCasesTest.moc"
