// A fixture of tests that run an import core against the local fake of the
// service: one fake per suite, a fresh core per test that reaches it as its
// proxy, and a teardown that waits until the core is really gone (its last
// reference may go on one of its own threads).
#pragma once

#include "../instagram/TestAddresses.h"
#include "../support/Eventually.h"
#include "../support/ScratchFolder.h"
#include "FakePhotoService.h"
#include "corvane/instagram2/picloom_core.h"

#include <gtest/gtest.h>
#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace corvane_test {

// The GraphQL endpoint of the fake service.
inline const char* const kGraphql = "/graphql/query/";

class ServiceCoreFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        domain = new TestDomainAddresses;
        service = new FakePhotoService;
    }
    static void TearDownTestSuite() {
        delete service;
        delete domain;
        service = nullptr;
        domain = nullptr;
    }

    void SetUp() override {
        service->clearLog();
        corvane::instagram2::PicloomCoreSettings settings;
        settings.logger = boost::make_shared<corvane::Log>(
            boost::filesystem::path(folder.file("core.log")).wstring());
        log = settings.logger;
        core = corvane::instagram2::PicloomCore::create(folder.folder().wstring(), false, settings);
        auto connection = core->getHttpContext().connectionSettings();
        connection->proxy.address = "127.0.0.1";
        connection->proxy.port = std::to_string(service->proxyPort());
        connection->proxy.enabled = true;
    }

    void TearDown() override {
        core.reset();
        EXPECT_TRUE(eventually([this] { return log.expired(); }));
    }

    std::string logText() const {
        std::ifstream file(folder.file("core.log"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static TestDomainAddresses* domain;
    static FakePhotoService* service;
    ScratchFolder folder{"service-core"};
    boost::weak_ptr<corvane::Log> log;
    corvane::instagram2::PicloomCorePtr core;
};

inline TestDomainAddresses* ServiceCoreFixture::domain = nullptr;
inline FakePhotoService* ServiceCoreFixture::service = nullptr;

}  // namespace corvane_test
