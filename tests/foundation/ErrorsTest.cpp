/*
 * Checks the exception family as a catcher sees it: the text from what(), which base types catch
 * which kind, and the details attached at the throw. Two small local types imitate how a component
 * derives its own errors, one below the media error and one below the general error, and the tests
 * raise them through Boost's throw macro. Caught errors are then read back with get_error_info and
 * diagnostic_information. The last test carries an error through an exception_ptr, so the concrete
 * type has to survive being stored and rethrown.
 */
#include "corvane/errors.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

namespace {

using namespace corvane;

// Component kinds shaped like the library's own: one on the media branch,
// one on the general branch with a plain sub-kind.
struct splitter_like {
    class error : public virtual errors::media::error {
    public:
        // Naming errors::vq_error here, although it is no direct base, compiles because it is a
        // virtual base. The most derived class constructs a virtual base, so this text wins and
        // the one errors::media::error would pass is ignored.
        explicit error(const std::string& m) : errors::vq_error("splitter: " + m) {}
    };
};
struct muxer_like {
    class error : public errors::error {
    public:
        // error_write_header names just vq_error in its initializer, so its direct base is
        // default-constructed; without this constructor the sub-kind would not compile.
        error() = default;
        explicit error(const std::string& m) : errors::vq_error("muxer : " + m) {}
    };
    class error_write_header : public error {
    public:
        // When this type is built, the vq_error initializer in its base class is skipped, so the
        // text has to be set here again.
        error_write_header() : errors::vq_error("muxer : write header") {}
    };
};

TEST(ErrorFamily, DefaultTexts) {
    struct Case {
        // Holding a reference to the root lets one table mix the kinds without slicing them, so
        // what() runs on the real type.
        const errors::vq_error& e;
        const char* text;
    };
    const errors::vq_error root;
    const errors::error general;
    const errors::failure failure("disk on fire");
    const errors::invalid_argument arg;
    const errors::invalid_operation op;
    const errors::invalid_pointer ptr;
    const errors::not_implemented ni;
    const errors::unexpected unexp;
    const errors::bad_alloc alloc;
    const errors::media::error media;
    const errors::media::error media_msg("bad stream");
    const Case cases[] = {
        {root, "corvane sdk error"},          {general, "corvane sdk error"},
        {failure, "disk on fire"},            {arg, "invalid argument"},
        {op, "invalid operation"},            {ptr, "invalid pointer"},
        {ni, "not implemented"},              {unexp, "unexpected"},
        {alloc, "bad alloc"},                 {media, "corvane media sdk error"},
        {media_msg, "corvane media sdk error: bad stream"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.e.what(), c.text);
}

TEST(ErrorFamily, MediaKindIsNotGeneralKind) {
    // The throw sits in a lambda so that each check below raises a fresh exception.
    auto thrower = [] { BOOST_THROW_EXCEPTION(splitter_like::error("eof")); };
    EXPECT_THROW(thrower(), errors::vq_error);
    EXPECT_THROW(thrower(), errors::media::error);
    EXPECT_THROW(thrower(), std::exception);
    EXPECT_THROW(thrower(), boost::exception);
    // EXPECT_THROW cannot say that a type does not catch, so a flag records which handler ran. The
    // specific handler must stand before the catch-all, because the first match wins.
    bool caught_as_general = false;
    try {
        thrower();
    } catch (const errors::error&) {
        caught_as_general = true;
    } catch (...) {
    }
    EXPECT_FALSE(caught_as_general);
    try {
        thrower();
    } catch (const errors::vq_error& e) {
        // The text survives the copy into the throw wrapper.
        EXPECT_STREQ(e.what(), "splitter: eof");
    }
}

TEST(ErrorFamily, PlainSubKindCaughtThroughItsBases) {
    auto thrower = [] { BOOST_THROW_EXCEPTION(muxer_like::error_write_header()); };
    EXPECT_THROW(thrower(), muxer_like::error);
    EXPECT_THROW(thrower(), errors::error);
}

TEST(ErrorFamily, CallFailureCarriesNegatedCodeAndName) {
    try {
        // The call result goes in as -2 and is read back below as errno 2, so the sign is flipped
        // on the way.
        CORVANE_THROW_CALL(errors::unexpected(), -2, "av_read_frame");
        FAIL() << "no throw";
    } catch (const errors::vq_error& e) {
        // get_error_info gives a null pointer when the detail was not attached, hence the ASSERT
        // checks before the pointers are followed.
        const int* err = boost::get_error_info<boost::errinfo_errno>(e);
        const char* const* api = boost::get_error_info<boost::errinfo_api_function>(e);
        ASSERT_NE(err, nullptr);
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(*err, 2);
        EXPECT_STREQ(*api, "av_read_frame");

        const std::string diag = boost::diagnostic_information(e);
        // TEST builds a class named after suite and test joined by an underscore, and the body is
        // a member of it, so the recorded function name contains this text.
        EXPECT_NE(diag.find("ErrorFamily_CallFailureCarriesNegatedCodeAndName"), std::string::npos)
            << diag;
        EXPECT_NE(diag.find("ErrorsTest.cpp"), std::string::npos) << diag;
        EXPECT_NE(diag.find("unexpected"), std::string::npos) << diag;
    }
}

TEST(ErrorFamily, DiagnosticNamesFunctionFileAndLine) {
    int line = 0;
    try {
        // The throw must stay on the very next line: the macro records its own line, which is
        // compared with __LINE__ + 1 further down.
        line = __LINE__ + 1;
        BOOST_THROW_EXCEPTION(splitter_like::error("bad header"));
    } catch (const boost::exception& e) {
        const char* const* function = boost::get_error_info<boost::throw_function>(e);
        const char* const* file = boost::get_error_info<boost::throw_file>(e);
        const int* at = boost::get_error_info<boost::throw_line>(e);
        ASSERT_NE(function, nullptr);
        ASSERT_NE(file, nullptr);
        ASSERT_NE(at, nullptr);
        EXPECT_NE(std::string(*function).find("DiagnosticNamesFunctionFileAndLine"),
                  std::string::npos)
            << *function;
        EXPECT_NE(std::string(*file).find("tests/foundation/ErrorsTest.cpp"), std::string::npos);
        EXPECT_EQ(*at, line);

        // The text catchers log: location, dynamic type and what().
        const std::string diag = boost::diagnostic_information(e);
        EXPECT_NE(diag.find("ErrorsTest.cpp(" + std::to_string(line) + ")"), std::string::npos)
            << diag;
        EXPECT_NE(diag.find("DiagnosticNamesFunctionFileAndLine"), std::string::npos) << diag;
        EXPECT_NE(diag.find("splitter_like"), std::string::npos) << diag;
        EXPECT_NE(diag.find("splitter: bad header"), std::string::npos) << diag;
    }
    EXPECT_GT(line, 0);
}

TEST(ErrorFamily, CopiesIntoExceptionPointer) {
    std::exception_ptr p;
    try {
        BOOST_THROW_EXCEPTION(errors::failure("kept"));
    } catch (...) {
        // The pointer keeps the exception alive after this handler ends, so it can be rethrown and
        // caught by its own type below.
        p = std::current_exception();
    }
    try {
        std::rethrow_exception(p);
    } catch (const errors::failure& e) {
        EXPECT_STREQ(e.what(), "kept");
    }
}

} // namespace
