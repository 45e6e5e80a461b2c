// A client of the fake photo service: an HTTP context whose proxy is the
// fake, and a blocking send that lets a session prepare the request and
// learn from the response, as the session-bound performers do.
#pragma once

#include "FakePhotoService.h"
#include "TestAddresses.h"
#include "corvane/http/application_context.h"
#include "corvane/http/http_request.h"
#include "corvane/http/session_emulator.h"

#include <string>

namespace corvane_test {

class ServiceTestClient {
public:
    explicit ServiceTestClient(const FakePhotoService& service) : context_({}) {
        corvane::http::HttpProxySettings proxy;
        proxy.type = corvane::http::ProxyType::HTTP;
        proxy.address = "127.0.0.1";
        proxy.port = std::to_string(service.proxyPort());
        proxy.enabled = true;
        context_.connectionSettings()->proxy = proxy;
    }

    corvane::http::HttpApplicationContext& context() { return context_; }

    corvane::http::HttpSimpleResponse send(
        const boost::shared_ptr<corvane::http::HttpSessionEmulator>& session,
        corvane::http::HttpSimpleRequest request) {
        if (session) session->prepare(request);
        auto carrier = corvane::http::HttpRequest::fromContext(context_.connectionSettings(),
                                                               context_.headers(), nullptr);
        carrier.setInterruptOnError(false);
        carrier.perform(request);
        auto response = carrier.toResponse();
        if (session) session->process(response);
        return response;
    }

private:
    TestDomainAddresses domain_;
    corvane::http::HttpApplicationContext context_;
};

}  // namespace corvane_test
