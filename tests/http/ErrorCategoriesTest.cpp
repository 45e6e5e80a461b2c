/*
 * Checks the three error categories for HTTP statuses, SOCKS4 replies and SOCKS5 replies: their
 * names, their texts, and how their values translate into portable error conditions. The tables
 * pair a category and a value with the expected result, and the loops build messages or error
 * codes from them. A value has meaning only together with its category, so the last test compares
 * equal numbers across categories. Success in the sense of error_code is a separate matter from a
 * reply that grants a request.
 */
#include "corvane/http/error_categories.h"

#include <gtest/gtest.h>

#include <cstring>

using boost::system::error_code;
using boost::system::errc::errc_t;
namespace http = corvane::http;

namespace {
// Returned by reference, like the two below: error codes refer to a category object rather than
// hold a copy, so the tests must use the library's own.
const boost::system::error_category& httpCat() {
    return http::detail::httpCategory();
}
const boost::system::error_category& socks4Cat() {
    return http::error::socks4Category();
}
const boost::system::error_category& socks5Cat() {
    return http::error::socks5Category();
}
}  // namespace

TEST(ErrorCategories, Names) {
    EXPECT_STREQ(httpCat().name(), "corvane.http");
    EXPECT_STREQ(socks4Cat().name(), "corvane.http.socks4");
    EXPECT_STREQ(socks5Cat().name(), "corvane.http.socks5");
    // Repeated calls must give the same object, or codes made in different places could compare
    // unequal.
    EXPECT_EQ(&httpCat(), &http::detail::httpCategory());
}

TEST(ErrorCategories, Messages) {
    struct Case {
        const boost::system::error_category& category;
        int value;
        const char* text;
    };
    // Besides known values, the rows probe gaps (306, 418) and values outside the range (0, -1,
    // 600). Each category has its own fallback text, and for SOCKS4 and SOCKS5 it differs from the
    // HTTP one.
    const Case cases[] = {
        {httpCat(), 200, "OK"},
        {httpCat(), 404, "Not Found"},
        {httpCat(), 413, "Payload Too Large"},
        {httpCat(), 414, "URI Too Long"},
        {httpCat(), 416, "Range Not Satisfiable"},
        {httpCat(), 444, "Connection Closed Without Response"},
        {httpCat(), 499, "Client Closed Request"},
        {httpCat(), 599, "Network Connect Timeout Error"},
        {httpCat(), 306, "<unknown-status>"},
        {httpCat(), 418, "<unknown-status>"},
        {httpCat(), 0, "<unknown-status>"},
        {httpCat(), -1, "<unknown-status>"},
        {httpCat(), 600, "<unknown-status>"},
        {socks4Cat(), 90, "request granted"},
        {socks4Cat(), 91, "request rejected or failed"},
        {socks4Cat(), 92, "server can't connect to identd on the client"},
        {socks4Cat(), 93, "client program and identd report different user-ids"},
        {socks4Cat(), 0, "general socks4 error"},
        {socks5Cat(), 0, "succeeded"},
        {socks5Cat(), 1, "general server failure"},
        {socks5Cat(), 2, "connection not allowed by ruleset"},
        {socks5Cat(), 3, "network unreachable"},
        {socks5Cat(), 4, "host unreachable"},
        {socks5Cat(), 5, "connection refused"},
        {socks5Cat(), 6, "TTL expired"},
        {socks5Cat(), 7, "command not supported"},
        {socks5Cat(), 8, "address type not supported"},
        {socks5Cat(), 9, "socks5 error"},
        {socks5Cat(), -1, "socks5 error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.category.message(c.value), c.text) << c.category.name() << " " << c.value;
        // The buffer form is the base's, over the string form.
        char buffer[80];
        // 80 bytes hold the longest text in the table; a shorter buffer could cut it and fail the
        // comparison.
        EXPECT_STREQ(c.category.message(c.value, buffer, sizeof buffer), c.text);
    }
}

TEST(ErrorCategories, ConditionsMapOntoGenericErrorsOrKeepTheirOwn) {
    struct Case {
        const boost::system::error_category& category;
        int value;
        int generic;  // -1: the code's own category and value
    };
    // Neighbours can differ: 401 and 403 mean EACCES, while 402 has no generic counterpart and
    // keeps its own category. A SOCKS4 reply of 90 maps to generic 0, that is, no error.
    const Case cases[] = {
        {httpCat(), 401, EACCES},
        {httpCat(), 403, EACCES},
        {httpCat(), 404, ENOENT},
        {httpCat(), 402, -1},
        {httpCat(), 500, -1},
        {socks4Cat(), 90, 0},
        {socks4Cat(), 91, -1},
        {socks4Cat(), 92, EACCES},
        {socks4Cat(), 93, EACCES},
        {socks4Cat(), 94, -1},
        {socks5Cat(), 0, 0},
        {socks5Cat(), 1, -1},
        {socks5Cat(), 2, EACCES},
        {socks5Cat(), 3, ENETUNREACH},
        {socks5Cat(), 4, EHOSTUNREACH},
        {socks5Cat(), 5, ECONNREFUSED},
        {socks5Cat(), 6, ETIME},
        {socks5Cat(), 7, ENOPROTOOPT},
        {socks5Cat(), 8, ENOPROTOOPT},
        {socks5Cat(), 9, -1},
    };
    for (const auto& c : cases) {
        const error_code code(c.value, c.category);
        const auto condition = code.default_error_condition();
        // Errno values and 0 are never negative, so -1 cannot be mistaken for an expected
        // condition.
        if (c.generic < 0) {
            // Compares addresses: an unmapped value must keep the very category it came from.
            EXPECT_EQ(&condition.category(), &c.category) << c.category.name() << c.value;
            EXPECT_EQ(condition.value(), c.value);
        } else {
            EXPECT_EQ(&condition.category(), &boost::system::generic_category())
                << c.category.name() << " " << c.value;
            EXPECT_EQ(condition.value(), c.generic) << c.category.name() << " " << c.value;
            // Comparing with an errc value goes through the mapping, so callers can test a 404
            // against ENOENT without knowing the HTTP category.
            EXPECT_TRUE(code == static_cast<errc_t>(c.generic));
        }
    }
    // 402 lies between two statuses that mean permission denied, yet must not match it.
    EXPECT_FALSE(error_code(402, httpCat()) == boost::system::errc::permission_denied);
    EXPECT_TRUE(error_code(404, httpCat()) == boost::system::errc::no_such_file_or_directory);
}

TEST(ErrorCategories, OnlyValueZeroIsSuccessAndCategoriesSeparateEqualValues) {
    // failed() looks at the number alone. SOCKS4 value 90 therefore counts as failed although its
    // text is "request granted" and its condition is generic 0; code that reads a SOCKS4 reply
    // cannot rely on failed() to recognise a grant.
    for (const auto* category : {&httpCat(), &socks4Cat(), &socks5Cat()}) {
        EXPECT_FALSE(error_code(0, *category).failed()) << category->name();
        EXPECT_TRUE(error_code(90, *category).failed()) << category->name();
        EXPECT_TRUE(error_code(1, *category).failed()) << category->name();
    }
    EXPECT_NE(error_code(404, httpCat()), error_code(404, boost::system::system_category()));
    EXPECT_EQ(error_code(404, httpCat()), error_code(404, http::detail::httpCategory()));
    // Both categories know small numbers of their own, so an equal 5 must not make the codes
    // equal.
    EXPECT_NE(error_code(5, socks4Cat()), error_code(5, socks5Cat()));
}
