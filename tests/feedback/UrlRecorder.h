// Takes the place of the desktop browser and mail program for the schemes
// it is installed for: records each URL the application opens, with the
// milliseconds since the recorder was made.
#pragma once

#include "base/Launcher.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace corvane_test {

class UrlRecorder : public QObject {
    Q_OBJECT

public:
    struct Opened {
        QUrl url;
        qint64 atMs;
    };

    explicit UrlRecorder(const QStringList& schemes = {"http", "https", "mailto"})
        : schemes_(schemes) {
        clock_.start();
        for (const QString& scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override {
        for (const QString& scheme : schemes_) Base::Launcher::restoreUrlHandler(scheme);
    }

    const std::vector<Opened>& opened() const { return opened_; }
    qint64 elapsedMs() const { return clock_.elapsed(); }

public slots:
    void open(const QUrl& url) { opened_.push_back({url, clock_.elapsed()}); }

private:
    QStringList schemes_;
    QElapsedTimer clock_;
    std::vector<Opened> opened_;
};

}  // namespace corvane_test
