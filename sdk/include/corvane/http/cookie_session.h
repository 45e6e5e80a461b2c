// The stock session emulators: one that keeps cookies in a cookie store and
// one that puts a reader/writer lock around another emulator.
#pragma once

#include "corvane/http/crhttpcookie.h"
#include "corvane/http/session_emulator.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <memory>

namespace corvane {
namespace http {

// Sends the stored cookies that match each request's URL and stores the
// cookies that each response sets. The store may be shared with other owners,
// who then see the same cookies at once. No lock of its own.
//
// Set-Cookie values that are refused, or that exceed the parser's limits, are
// skipped; a host that the store cannot search (too many labels, too long)
// gets no stored cookie. URLs without host take no part.
class HttpSessionEmulatorCookiesExt : public HttpSessionEmulator {
public:
    // Over a shared store; an empty pointer throws std::runtime_error.
    static boost::shared_ptr<HttpSessionEmulatorCookiesExt> create(
        const std::shared_ptr<cookie_store>& store);
    // Over a store of its own.
    static boost::shared_ptr<HttpSessionEmulatorCookiesExt> create(cookie_store store);

    // A new emulator over a private copy of the store.
    boost::shared_ptr<HttpSessionEmulator> clone() override;

protected:
    explicit HttpSessionEmulatorCookiesExt(const std::shared_ptr<cookie_store>& store);
    explicit HttpSessionEmulatorCookiesExt(cookie_store store);

    void processResponse(const HttpSimpleResponse& response) override;
    void prepareRequest(HttpSimpleRequest& request) override;
    // Empties the store, for every owner of a shared one.
    void reset() override;

private:
    std::shared_ptr<cookie_store> store_;
};

// Any number of prepare and clone calls run together under the shared lock;
// process and reset run alone. Redirects are always allowed, without lock.
// The lock guards only calls made through this emulator.
class HttpSessionEmulatorLock : public HttpSessionEmulator {
public:
    static boost::shared_ptr<HttpSessionEmulatorLock> create(
        const boost::shared_ptr<HttpSessionEmulator>& wrapped);

    // A lock emulator with a mutex of its own around a clone of the wrapped one.
    boost::shared_ptr<HttpSessionEmulator> clone() override;

protected:
    explicit HttpSessionEmulatorLock(const boost::shared_ptr<HttpSessionEmulator>& wrapped);

    void processResponse(const HttpSimpleResponse& response) override;
    void prepareRequest(HttpSimpleRequest& request) override;
    void reset() override;

private:
    boost::shared_mutex mutex_;
    boost::shared_ptr<HttpSessionEmulator> wrapped_;
};

// A lock emulator around a cookies emulator over the shared store; an empty
// pointer throws std::runtime_error.
boost::shared_ptr<HttpSessionEmulator> createLockedCookieSession(
    const std::shared_ptr<cookie_store>& store);
// The same over a store of its own.
boost::shared_ptr<HttpSessionEmulator> createLockedCookieSession(cookie_store store);

}  // namespace http
}  // namespace corvane
