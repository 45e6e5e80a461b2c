// Puts the service on the test domain "photos.test" for the life of the
// object and restores the previous addresses afterwards.
#pragma once

#include "corvane/instagram/service_addresses.h"

namespace corvane_test {

class TestDomainAddresses {
public:
    TestDomainAddresses() : saved_(corvane::instagram::serviceAddresses()) {
        corvane::instagram::ServiceAddresses test;
        test.webOrigin = "https://www.photos.test";
        test.hostName = "photos.test";
        test.appLinkScheme = "photos";
        corvane::instagram::setServiceAddresses(test);
    }
    ~TestDomainAddresses() { corvane::instagram::setServiceAddresses(saved_); }
    TestDomainAddresses(const TestDomainAddresses&) = delete;
    TestDomainAddresses& operator=(const TestDomainAddresses&) = delete;

private:
    corvane::instagram::ServiceAddresses saved_;
};

}  // namespace corvane_test
