// Points HOME, the XDG folders and the runtime folder of this process at a
// scratch folder, and picks the offscreen platform unless one is set. Call
// it before the application object exists. ScratchPerTest then gives every
// test of the process a fresh set of its own.
#pragma once

#include "support/ScratchFolder.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane_test {

inline void useScratchEnvironment(const ScratchFolder& scratch) {
    const QByteArray home = QByteArray::fromStdString(scratch.folder().string());
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    const QByteArray runtime = home + "/.runtime";
    boost::filesystem::create_directory(runtime.toStdString());
    boost::filesystem::permissions(runtime.toStdString(), boost::filesystem::owner_all);
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// A test event listener: before each test, HOME and the XDG folders move to
// a new scratch folder, so a test finds no settings, database or log of the
// tests that ran before it in the same process. The folders go when the
// process ends, as what the process keeps (a log sink) may still point there.
class ScratchPerTest : public ::testing::EmptyTestEventListener {
public:
    explicit ScratchPerTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        folders_.push_back(std::make_unique<ScratchFolder>(prefix_));
        useScratchEnvironment(*folders_.back());
    }

private:
    std::string prefix_;
    std::vector<std::unique_ptr<ScratchFolder>> folders_;
};

}  // namespace corvane_test
