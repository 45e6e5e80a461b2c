// Runs the QML cases in qml/ (tst_*.qml) through Qt Quick Test, one file
// per test. Each engine gets the import paths of the base, Gui, notification
// and in-house modules, the in-house theme as "themeContext" (as the window
// service gives every view) and C++ fixtures: selection models over plain
// item models, the override-cursor stack, notifications pushed into the
// process's notification centre, a news centre reading a feed from a local
// nginx, and the folder for screenshots. On a real X display the scene
// graph draws with OpenGL, which the graphical effects need.
#include "base/NotifyObject.h"
#include "feedback/FeedServer.h"
#include "feedback/NewsCenter.h"
#include "gui/ListModelWithIndex.h"
#include "notification/Center.h"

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
#include <memory>
#include <set>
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

// Keeps what the notification centre stores, by id.
class RecordingStorage : public Notification::NotificationStorage {
public:
    boost::uuids::uuid insert(const Notification::StoredNotification&) override {
        boost::uuids::uuid id{};
        const unsigned serial = ++serial_;
        for (std::size_t i = 0; i < sizeof serial; ++i)
            id.data[15 - i] = static_cast<std::uint8_t>(serial >> (8 * i));
        ids_.insert(id);
        return id;
    }
    std::vector<Notification::StoredNotification> loadAll() override { return {}; }
    void update(const Notification::StoredNotification&) override {}
    void remove(const boost::uuids::uuid& id) override { ids_.erase(id); }
    void clear() override { ids_.clear(); }
    int count() const { return static_cast<int>(ids_.size()); }

private:
    unsigned serial_ = 0;
    std::set<boost::uuids::uuid> ids_;
};

// A news centre over a real request pool, fed by nginx.
class NewsFeed {
public:
    explicit NewsFeed(const std::string& feed) {
        server_.put("news.json", feed);
        centre_ =
            std::make_unique<Feedback::NewsCenter>(requests_.pool(), server_.qurl("news.json"));
        centre_->update();
    }
    ~NewsFeed() {
        centre_.reset();
        requests_.drain();
    }
    Feedback::NewsCenter* centre() { return centre_.get(); }

private:
    corvane_test::FeedServer server_;
    corvane_test::TestRequestPool requests_;
    std::unique_ptr<Feedback::NewsCenter> centre_;
};

// What the proxy page and form bind to, in the shape of the family's proxy
// view models: the form's values, and the proxy in force with its switch,
// save, cancel and reset. Counts the calls the views make.
class SetupProxyStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* proxyTypeList READ proxyTypeList CONSTANT)
    Q_PROPERTY(QString host MEMBER host_ NOTIFY hostChanged)
    Q_PROPERTY(QString port MEMBER port_ NOTIFY portChanged)
    Q_PROPERTY(QString login MEMBER login_ NOTIFY loginChanged)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY passwordChanged)

public:
    explicit SetupProxyStandIn(QObject* parent)
        : QObject(parent),
          types_({QStringLiteral("https"), QStringLiteral("SOCKS5"), QStringLiteral("http")}) {
        types_.setIndex(0);
    }
    QObject* proxyTypeList() { return &types_; }

    Gui::ListModelWithIndex types_;
    QString host_, port_, login_, password_;

signals:
    void hostChanged();
    void portChanged();
    void loginChanged();
    void passwordChanged();
};

class ProxyStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* setupProxyViewModel READ setupProxyViewModel CONSTANT)
    Q_PROPERTY(bool proxyDefined READ proxyDefined NOTIFY proxyDefinedChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY proxyEnabledChanged)
    Q_PROPERTY(int proxyType MEMBER type_ NOTIFY proxyChanged)
    Q_PROPERTY(QString host MEMBER host_ NOTIFY proxyChanged)
    Q_PROPERTY(QString port READ port NOTIFY proxyChanged)
    Q_PROPERTY(QString login MEMBER login_ NOTIFY proxyChanged)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY proxyChanged)
    Q_PROPERTY(int setupCalls MEMBER setupCalls_ CONSTANT)
    Q_PROPERTY(int resetSetupCalls MEMBER resetSetupCalls_ CONSTANT)
    Q_PROPERTY(int resetCalls MEMBER resetCalls_ CONSTANT)

public:
    explicit ProxyStandIn(QObject* parent) : QObject(parent), form_(this) {}

    QObject* setupProxyViewModel() { return &form_; }
    QString port() const {
        bool ok = false;
        const uint value = port_.toUInt(&ok);
        return ok && value <= 65535 ? port_ : QString();
    }
    bool proxyDefined() const {
        return !host_.isEmpty() && !port().isEmpty() && login_.isEmpty() == password_.isEmpty();
    }
    bool enabled() const { return enabled_ && !host_.isEmpty(); }
    void setEnabled(bool enabled) {
        if (enabled == this->enabled()) return;
        enabled_ = enabled;
        emit proxyEnabledChanged();
        emit proxyChanged();
    }
    // The proxy in force, as a test sets it up.
    Q_INVOKABLE void define(const QString& host, const QString& port, bool enabled) {
        host_ = host;
        port_ = port;
        enabled_ = enabled;
        announce();
    }

    Q_INVOKABLE void setup() {
        ++setupCalls_;
        host_ = form_.host_;
        port_ = form_.port_;
        login_ = form_.login_;
        password_ = form_.password_;
        type_ = QList<int>{1, 3, 0}.value(form_.types_.index(), 0);
        enabled_ = true;
        announce();
        setEnabled(proxyDefined());
    }
    Q_INVOKABLE void resetSetup() {
        ++resetSetupCalls_;
        syncForm();
    }
    Q_INVOKABLE void resetProxyValues() {
        ++resetCalls_;
        host_.clear();
        port_ = QStringLiteral("http");
        login_.clear();
        password_.clear();
        type_ = 0;
        enabled_ = true;
        announce();
    }

signals:
    void proxyDefinedChanged();
    void proxyEnabledChanged();
    void proxyChanged();

private:
    void announce() {
        emit proxyChanged();
        emit proxyEnabledChanged();
        emit proxyDefinedChanged();
        syncForm();
    }
    void syncForm() {
        form_.types_.setIndex(QList<int>{1, 3, 0}.indexOf(type_));
        form_.setProperty("host", host_);
        form_.setProperty("port", port());
        form_.setProperty("login", login_);
        form_.setProperty("password", password_);
    }

    SetupProxyStandIn form_;
    int type_ = 0;
    QString host_, port_ = QStringLiteral("http"), login_, password_;
    bool enabled_ = false;
    int setupCalls_ = 0, resetSetupCalls_ = 0, resetCalls_ = 0;
};

// A view model offering `proxy`, as the proxy page expects.
class ProxyHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* proxy READ proxy CONSTANT)

public:
    explicit ProxyHost(QObject* parent) : QObject(parent), proxy_(this) {}
    QObject* proxy() { return &proxy_; }

private:
    ProxyStandIn proxy_;
};

class Fixtures : public QObject {
    Q_OBJECT

public:
    // Pushes a notification into the process's centre, which stores it in a
    // recording store.
    Q_INVOKABLE void pushNotification(const QString& title, const QString& description) {
        Notification::Center* center = Notification::Center::instance();
        if (!storage_) {
            storage_ = std::make_shared<RecordingStorage>();
            center->setStorage(storage_);
        }
        Notification::NotificationData data;
        data.title = title;
        data.description = description;
        data.pin = true;
        center->createNotification(std::move(data));
    }
    Q_INVOKABLE int storedNotifications() const { return storage_ ? storage_->count() : 0; }
    // A news centre that has asked a local server for `feed` (JSON text);
    // its answer arrives through the event loop.
    Q_INVOKABLE QObject* newsCenter(const QString& feed) {
        news_ = std::make_unique<NewsFeed>(feed.toStdString());
        QQmlEngine::setObjectOwnership(news_->centre(), QQmlEngine::CppOwnership);
        return news_->centre();
    }
    Q_INVOKABLE QObject* selection(int count) { return new SelectionFixture(count, this); }
    Q_INVOKABLE QObject* proxyHost() { return new ProxyHost(this); }
    // The shape on top of the override-cursor stack, -1 when it is empty.
    Q_INVOKABLE int overrideCursorShape() const {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor ? cursor->shape() : -1;
    }
    // Where the gallery case saves its screenshots; empty: nowhere.
    Q_INVOKABLE QString screenshotFolder() const {
        return qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    }

private:
    std::shared_ptr<RecordingStorage> storage_;
    std::unique_ptr<NewsFeed> news_;
};

class EngineSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/base/qml"));
        engine->addImportPath(QStringLiteral("qrc:/gui/qml"));
        engine->addImportPath(QStringLiteral("qrc:/notification/Gui"));
        engine->addImportPath(QStringLiteral("qrc:/Ambrel/Qml"));
        engine->addImportPath(QStringLiteral("qrc:/AppUtils/Qml"));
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
