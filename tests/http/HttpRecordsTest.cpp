/*
 * Fixes the starting values of a request and a response that nothing has filled in, and the text
 * of a Basic authorization value built from user and password.
 */
#include "corvane/http/request.h"

#include "corvane/http/basic_authorization.h"

#include <gtest/gtest.h>

namespace http = corvane::http;

TEST(HttpRecords, DefaultsAreAGetOverHttp11AndASuccess) {
    const http::HttpSimpleRequest request;
    EXPECT_EQ(request.method, 2);
    EXPECT_EQ(request.version, 11);
    EXPECT_TRUE(request.url.empty() && request.cookies.empty() && request.headers.empty() &&
                request.content.empty());

    const http::HttpSimpleResponse response;
    EXPECT_EQ(response.error.value(), 0);
    // Zero can occur in any category, so the category is checked too, by address, because error
    // categories compare by identity.
    EXPECT_EQ(&response.error.category(), &boost::system::system_category());
    EXPECT_FALSE(response.httpError);
}

TEST(BasicAuthorization, EncodesUserColonPassword) {
    struct Case {
        const char* user;
        const char* password;
        const char* value;
    };
    // A colon or percent sign in the password is encoded as it stands.
    const Case cases[] = {
        {"abc", "", "Basic YWJjOg=="},
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"", "", "Basic Og=="},
        {"u", "p:w%1%", "Basic dTpwOnclMSU="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::detail::makeBasicAuthorization(c.user, c.password), c.value) << c.user;
}
