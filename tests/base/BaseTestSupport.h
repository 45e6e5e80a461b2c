// Shared helpers of the base tests: the helper program as a child process,
// bounded waits and the current log file's lines.
#pragma once

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <map>

#include <ostream>

namespace base_test {

// Bound for a helper process's start, answer or end. Sanitizer builds on a
// loaded two-core machine need several seconds per start.
constexpr int waitMs = 30000;

// A unique shared-memory key for one test (and a row of it).
inline QString uniqueKey(const QString& row = QString()) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("corvane-test-%1-%2-%3-%4")
        .arg(QString::number(QCoreApplication::applicationPid()),
             QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()), row);
}

// base_helper (or a copy of it) in one of its modes; output read by lines.
class Helper {
public:
    Helper(const QString& mode, const QStringList& arguments = {},
           const std::map<QString, QString>& environment = {},
           const QString& program = QStringLiteral(BASE_HELPER_PATH)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BASE_HELPER_MODE"), mode);
        for (const auto& entry : environment) env.insert(entry.first, entry.second);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(program, arguments);
    }
    ~Helper() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(waitMs);
        }
    }

    // The next line of output, or a null string after waitMs.
    QString readLine() {
        QDeadlineTimer deadline(waitMs);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired()) return QString();
            if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())) &&
                process_.state() == QProcess::NotRunning && !process_.canReadLine())
                return QString();
        }
        QString line = QString::fromUtf8(process_.readLine());
        if (line.endsWith(QLatin1Char('\n'))) line.chop(1);
        return line;
    }
    // Closes its input (a running first instance ends) and waits for it.
    bool finish() {
        process_.closeWriteChannel();
        return process_.waitForFinished(waitMs);
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

}  // namespace base_test
