#include "corvane/http/request_dump.h"

#include <gtest/gtest.h>
#include <boost/system/error_code.hpp>

#include <stdexcept>

using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;

namespace {

template <class Dump>
std::string captured(const Dump& dump) {
    testing::internal::CaptureStdout();
    dump();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(RequestDump, RequestsShowTheirPartsButNoSecrets) {
    HttpSimpleRequest request;
    request.url = "http://h/p";
    request.method = 4;
    request.cookies = {{"sid", "secret-session"}};
    request.headers = {{"Authorization", "Basic c2VjcmV0"},
                       {"cookie", "x=secret-cookie"},
                       {"x-csrftoken", "secret-token"},
                       {"Accept", "*/*"}};
    request.content = "a=1";
    EXPECT_EQ(captured([&] { corvane::dumpRequest(request); }),
              "REQUEST: POST\nhttp://h/p\nCookie:sid=<hidden>\nAuthorization: <hidden>\n"
              "cookie: <hidden>\nx-csrftoken: <hidden>\nAccept: */*\nCONTENT: a=1\n\n");

    HttpSimpleRequest bare;
    bare.method = 0;
    EXPECT_EQ(captured([&] { corvane::dumpRequest(bare); }), "REQUEST: <unknown>\n\nCONTENT: \n\n");

    bare.method = 1000;
    EXPECT_THROW(corvane::dumpRequest(bare), std::invalid_argument);
}

TEST(RequestDump, ResponsesShowTheirCodeAndCutLongContent) {
    HttpSimpleResponse response;
    response.url = "http://h/q";
    response.headers = {{"Set-Cookie", "sid=secret; Path=/"}, {"Content-Type", "text/plain"}};
    for (const std::size_t size : {std::size_t(1000), std::size_t(1001)}) {
        response.content = std::string(999, 'a') + std::string(size - 999, 'b');
        EXPECT_EQ(captured([&] { corvane::dumpResponse(response); }),
                  "RESPONSE: (http://h/q)\nCODE: system:0\nSet-Cookie: <hidden>\n"
                  "Content-Type: text/plain\nCONTENT: " +
                      std::string(999, 'a') + "b\n\n")
            << size;
    }
    response.error = boost::system::error_code(ECONNREFUSED, boost::system::generic_category());
    response.headers.clear();
    response.content.clear();
    EXPECT_EQ(captured([&] { corvane::dumpResponse(response); }),
              "RESPONSE: (http://h/q)\nCODE: generic:" + std::to_string(ECONNREFUSED) +
                  "\nCONTENT: \n\n");
}
