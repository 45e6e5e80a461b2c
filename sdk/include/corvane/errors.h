// The media library's exception family.
//
// Every failure in the media library is thrown as a kind rooted in
// corvane::errors::vq_error, always through BOOST_THROW_EXCEPTION so the
// throwing function, file and line travel with it. A throw that reports a
// failing library call attaches boost::errinfo_errno (the call's result
// negated) and boost::errinfo_api_function (the call's name); see
// CORVANE_THROW_CALL below.
#pragma once

#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/errinfo_errno.hpp>
#include <boost/exception/exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

#include <exception>
#include <string>

namespace corvane {
namespace errors {

// The message travels as Boost.Exception error information rather than as a
// plain member: vq_error is a virtual base, so when BOOST_THROW_EXCEPTION copies
// a kind into its wrapper the wrapper default-constructs vq_error, but it does
// copy the boost::exception data. Keeping the text there preserves it.
struct tag_vq_message;
using vq_message_info = boost::error_info<tag_vq_message, std::string>;

class vq_error : public virtual std::exception, public virtual boost::exception {
public:
    vq_error() = default;
    explicit vq_error(std::string message) { *this << vq_message_info(std::move(message)); }
    ~vq_error() noexcept override = default;

    const char* what() const noexcept override {
        const std::string* message = boost::get_error_info<vq_message_info>(*this);
        return message ? message->c_str() : "corvane sdk error";
    }
};

// The usual base of component kinds; carries the root's default text.
class error : public virtual vq_error {
public:
    error() = default;
};

class failure : public virtual vq_error {
public:
    explicit failure(const std::string& message) : vq_error(message) {}
};

class invalid_argument : public virtual vq_error {
public:
    invalid_argument() : vq_error("invalid argument") {}
};

class invalid_operation : public virtual vq_error {
public:
    invalid_operation() : vq_error("invalid operation") {}
    explicit invalid_operation(const std::string& message) : vq_error(message) {}
};

class invalid_pointer : public virtual vq_error {
public:
    invalid_pointer() : vq_error("invalid pointer") {}
};

class not_implemented : public virtual vq_error {
public:
    not_implemented() : vq_error("not implemented") {}
};

class unexpected : public virtual vq_error {
public:
    unexpected() : vq_error("unexpected") {}
};

class bad_alloc : public virtual vq_error {
public:
    bad_alloc() : vq_error("bad alloc") {}
};

namespace media {

class error : public virtual vq_error {
public:
    error() : vq_error("corvane media sdk error") {}
    explicit error(const std::string& message)
        : vq_error("corvane media sdk error: " + message) {}
};

} // namespace media

// Builds a component kind's whole text: the fixed prefix, then the caller's
// message. Component kinds use it in their constructors because the virtual
// root is initialised by the most derived class.
inline std::string prefixed(const char* prefix, const std::string& message) {
    return std::string(prefix) + message;
}

} // namespace errors
} // namespace corvane

// Throws `kind_expr` with the failing call's negated result and its name
// attached, in that order. `rc` is the raw result (negative for FFmpeg).
#define CORVANE_THROW_CALL(kind_expr, rc, call_name)                                  \
    BOOST_THROW_EXCEPTION((kind_expr) << ::boost::errinfo_errno(-static_cast<int>(rc)) \
                                      << ::boost::errinfo_api_function(call_name))
