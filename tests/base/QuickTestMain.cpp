// The QML test runner of the base library: Qt Quick Test over the QML files
// in qml/, with a setup object that hands the tests C++ fixtures.
#include "base/ImageProvider.h"
#include "base/NotifyListModel.h"
#include "base/QmlModule.h"

#include "support/ScratchFolder.h"

#include <QColor>
#include <QPixmap>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

// A list item with a name for delegates to show.
class NamedItem : public Base::NotifyObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)

public:
    explicit NamedItem(const QString& name) : name_(name) {}
    QString name() const { return name_; }

private:
    QString name_;
};

// An observable list and its model, changed from QML through C++ calls.
class ListFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ model CONSTANT)

public:
    ListFixture() : model_(&list_) {}
    QObject* model() { return &model_; }

    Q_INVOKABLE void append(const QString& name) {
        list_.append(QSharedPointer<NamedItem>::create(name));
    }
    Q_INVOKABLE void move(int from, int to) { list_.move(from, to); }
    Q_INVOKABLE void removeAt(int index) { list_.removeAt(index); }
    Q_INVOKABLE void clear() { list_.clear(); }

private:
    Base::NotifyList list_;
    Base::NotifyListModel model_;
};

// Pictures for "image://photoProvider/<id>"; each engine gets a proxy.
class ImageFixture : public QObject {
    Q_OBJECT

public:
    Base::Qml::ImageProvider* provider() { return &provider_; }
    Q_INVOKABLE void add(const QString& id, const QColor& color, int width, int height) {
        QPixmap pixmap(width, height);
        pixmap.fill(color);
        provider_.add(id, pixmap);
    }

private:
    Base::Qml::ImageProvider provider_{Qt::IgnoreAspectRatio};
};

class Setup : public QObject {
    Q_OBJECT

public:
    Setup() {
        // Before the application object: this process's own HOME and XDG
        // folders, and a platform without a display.
        const QByteArray home = QByteArray::fromStdString(scratch_.folder().string());
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/.config");
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        qputenv("XDG_CACHE_HOME", home + "/.cache");
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    }

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // As the application's initializer does for its views.
        engine->addImportPath(QStringLiteral("qrc:/base/qml"));
        fixture_ = std::make_unique<ListFixture>();
        engine->rootContext()->setContextProperty(QStringLiteral("listFixture"), fixture_.get());
        engine->rootContext()->setContextProperty(QStringLiteral("imageFixture"), &images_);
        engine->addImageProvider(QStringLiteral("photoProvider"),
                                 new Base::Qml::ProxyImageProvider(images_.provider()));
    }
    void cleanupTestCase() { fixture_.reset(); }

private:
    corvane_test::ScratchFolder scratch_{"base-qml-tests"};
    // Outlives every engine and the proxy each one owns.
    ImageFixture images_;
    std::unique_ptr<ListFixture> fixture_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(base_qml, Setup)

#include "QuickTestMain.moc"
