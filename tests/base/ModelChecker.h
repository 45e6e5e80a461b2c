// QAbstractItemModelTester over models for the lifetime of a checker; every
// rule it finds broken fails the test, except the one about the root's
// flags: the base list model gives the invalid index ItemIsEnabled, where
// the tester wants none or drop-enabled.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <vector>

class ModelChecker {
public:
    ModelChecker(std::initializer_list<QAbstractItemModel*> models) {
        failures().clear();
        previous_ = qInstallMessageHandler(&ModelChecker::collect);
        for (QAbstractItemModel* model : models)
            testers_.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Warning));
    }
    explicit ModelChecker(QAbstractItemModel* model) : ModelChecker({model}) {}
    ~ModelChecker() {
        testers_.clear();
        qInstallMessageHandler(previous_);
        EXPECT_TRUE(failures().isEmpty()) << failures().join('\n').toStdString();
    }
    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;

private:
    static QStringList& failures() {
        static QStringList list;
        return list;
    }
    static void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (qstrcmp(context.category, "qt.modeltest") != 0) return;
        if (message.contains(QLatin1String("flags == Qt::ItemIsDropEnabled"))) return;
        failures() << message;
    }

    QtMessageHandler previous_ = nullptr;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};
