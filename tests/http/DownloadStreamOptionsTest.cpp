/*
 * Checks how a DownloadStream keeps its request settings, without running the io_context or
 * sending a request. Options form a tree of text values, reached by dotted paths that ignore case.
 * The tests write through setOption, addOption, addHeader and setUrl, then read back through the
 * fixture's helpers, which look straight into the stream's own tree.
 */
#include "corvane/http/download_stream.h"

#include "corvane/make_shared_helper.h"

#include <gtest/gtest.h>
#include <boost/beast/http/verb.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>

using corvane::http::DownloadStream;

namespace {

// Third skips to 3 so that its stored number differs from its position, which is 1.
enum class Kind : int { First = 0, Third = 3 };

// GoogleTest builds a new fixture for each test, so options set in one never reach another.
class DownloadStreamOptions : public ::testing::Test {
protected:
    // Declared before the stream made from it: members are destroyed in reverse order, so the
    // stream goes first.
    boost::asio::io_context context;
    boost::shared_ptr<DownloadStream> stream =
        boost::make_shared<MakeSharedHelper<DownloadStream>>(context, nullptr);

    const DownloadStream::Options& options() const { return stream->options(); }
    // The fallback text tells a missing option from one stored as an empty string, which setUrl
    // leaves for some URLs.
    std::string option(const std::string& path) const {
        return options().get<std::string>(path, "<absent>");
    }
};

// Returns the text of a logic_error. A call that throws nothing yields a marker matching no
// expected text, and an exception of another type passes through and fails the test.
std::string logicErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "<no error>";
}

}  // namespace

TEST_F(DownloadStreamOptions, ValuesAreStoredAsText) {
    stream->setOption("proxy", true);
    stream->setOption("method", boost::beast::http::verb::post);
    stream->setOption("proxy.type", Kind::Third);
    stream->setOption("proxy.port", std::string("8080"));
    stream->setOption("max_redirects", static_cast<unsigned long>(18446744073709551615ull));
    stream->setOption("version", 10);
    EXPECT_EQ(option("proxy"), "true");
    // Enums are stored as their number: Beast counts its verbs from unknown = 0, which makes post
    // 4.
    EXPECT_EQ(option("method"), "4");
    EXPECT_EQ(option("PROXY.Type"), "3");
    EXPECT_EQ(option("proxy.port"), "8080");
    // The largest 64-bit value would not survive a detour through a signed type or a double.
    EXPECT_EQ(options().get<std::uint64_t>("max_redirects"), 18446744073709551615ull);
    EXPECT_EQ(options().get<int>("version"), 10);

    // setOption replaces, addOption repeats.
    stream->setOption("Proxy", false);
    EXPECT_EQ(option("proxy"), "false");
    // "Proxy" found the entry written as "proxy"; a case-sensitive match would have left two.
    EXPECT_EQ(options().count("proxy"), 1u);
    stream->addOption("note", std::string("a"));
    stream->addOption("note", std::string("b"));
    EXPECT_EQ(options().count("note"), 2u);
}

TEST_F(DownloadStreamOptions, ReadersTakeOneAndTextAsBoolAndIgnoreWhatDoesNotConvert) {
    stream->setOption("proxy", std::string("1"));
    stream->setOption("max_redirects", std::string("ten"));
    EXPECT_TRUE(options().get<bool>("proxy", false));
    // "ten" is not a number, so the reader gets the default 0 instead of an exception.
    EXPECT_EQ(options().get<std::uint64_t>("max_redirects", 0), 0u);
}

TEST_F(DownloadStreamOptions, ReservedAndForbiddenNamesAreRefusedWithoutChange) {
    stream->setOption("keep", std::string("x"));
    // A copy, not a reference, so later changes to the stream cannot reach it. The "keep" entry
    // makes it non-empty, so a refusal that wiped the options would show too.
    const DownloadStream::Options before = options();
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* error;
    };
    const Case cases[] = {
        {"setOption HOST", [&] { stream->setOption("HOST", std::string("h")); },
         "reserved option HOST"},
        {"addOption target", [&] { stream->addOption("target", std::string("/")); },
         "reserved option target"},
        {"setOption Original_Url", [&] { stream->setOption("Original_Url", 1); },
         "reserved option Original_Url"},
        {"dotted header", [&] { stream->addHeader("Transfer-Encoding.x", "v"); },
         "header name shouldn't contain dots"},
        {"forbidden header", [&] { stream->addHeader("TRANSFER-encoding", "chunked"); },
         "unexpected header TRANSFER-encoding"},
        {"forbidden connection", [&] { stream->addHeader("Connection", "close"); },
         "unexpected header Connection"},
    };
    // The expected texts repeat the name as the caller spelled it, though the match ignores case.
    // Since the snapshot is shared, a change made by one case also fails those after it.
    for (const auto& c : cases) {
        EXPECT_EQ(logicErrorOf(c.call), c.error) << c.name;
        EXPECT_TRUE(options() == before) << c.name;
    }
    EXPECT_TRUE(DownloadStream::isReservedOption("Scheme"));
    EXPECT_FALSE(DownloadStream::isReservedOption("host.name"));
    EXPECT_TRUE(DownloadStream::isForbiddenHeader("Proxy-Connection"));
    EXPECT_TRUE(DownloadStream::isForbiddenHeader("upgrade"));
    // Names are compared whole: this one starts with the forbidden "upgrade" and is still allowed.
    EXPECT_FALSE(DownloadStream::isForbiddenHeader("Upgrade-Insecure-Requests"));

    // A dotted name that only starts with a reserved one is an ordinary option.
    stream->setOption("host.name", std::string("x"));
    EXPECT_EQ(option("host.name"), "x");
}

TEST_F(DownloadStreamOptions, AddHeaderRepeatsAdditionalEntries) {
    stream->addHeader("X-A", "1");
    stream->addHeader("X-A", "2");
    const auto& additional = options().get_child("additional");
    // Must stop the test on a mismatch, because front() and back() below need a non-empty child.
    ASSERT_EQ(additional.size(), 2u);
    EXPECT_EQ(additional.front().first, "X-A");
    EXPECT_EQ(additional.front().second.data(), "1");
    EXPECT_EQ(additional.back().second.data(), "2");
}

TEST_F(DownloadStreamOptions, SetUrlSplitsTheUrl) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        const char* service;
        const char* target;
    };
    // Each row starts from the host of the row before it.
    const Case cases[] = {
        {"http://h:8080/a/b?c=d#frag", "http", "h", "8080", "/a/b?c=d"},
        {"https://example.org/x", "https", "example.org", "https", "/x"},
        {"http://h2", "http", "h2", "http", "/"},
        {"http://h3?q=1", "http", "h3", "http", "?q=1"},
        {"http://h4/p?#f", "http", "h4", "http", "/p"},
        {"http://user:pw@h5/p%20q?a=%41", "http", "h5", "http", "/p%20q?a=%41"},
        {"HTTP://H6:/", "HTTP", "H6", "HTTP", "/"},
        {"http://[::1]:8080/v6", "http", "::1", "8080", "/v6"},
        {"http://h7//a/./b", "http", "h7", "http", "//a/./b"},
        {"file:///tmp/a%20b", "file", "h7", "file", "/tmp/a%20b"},
        {"/relative/path", "", "h7", "", "/relative/path"},
        {"http://exa mple.com/", "", "h7", "", "/"},
        {"", "", "h7", "", "/"},
    };
    // One stream serves all rows, so their order matters. A URL without a host leaves the old one:
    // the file row still reads "h7", while scheme, service and target are replaced, if need be by
    // empty text or "/".
    for (const auto& c : cases) {
        stream->setUrl(c.url);
        EXPECT_EQ(option("scheme"), c.scheme) << c.url;
        EXPECT_EQ(option("host"), c.host) << c.url;
        EXPECT_EQ(option("service"), c.service) << c.url;
        EXPECT_EQ(option("target"), c.target) << c.url;
        EXPECT_EQ(option("original_url"), c.url) << c.url;
    }
}
