// Why a photo was refused. The photo reads attach the reason to the errors
// they throw, so that the loader and the rendering core can tell the user
// more than "failed"; the errors themselves stay what they were.
#pragma once

#include <boost/exception/exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include <exception>

namespace corvane {
namespace image {

enum class photo_refusal {
    // Read, or refused for a reason nobody attached.
    none = 0,
    // The file is missing or cannot be read.
    cannot_open,
    // The data is not a JPEG.
    not_jpeg,
    // A JPEG in a colour space other than grey or RGB (CMYK, YCCK).
    colour_space,
    // A JPEG beyond the pixel limit or with a precision other than 8 bits.
    unsupported,
    // A JPEG whose data breaks off or is corrupt.
    damaged,
    // The file's drive or share stopped answering while it was read.
    not_answering,
};

struct tag_photo_refusal;
using errinfo_photo_refusal = boost::error_info<tag_photo_refusal, photo_refusal>;

// Attaches `refusal` unless `error` already carries one: the first reason
// found, nearest to the failing step, wins.
inline void attach_refusal(const boost::exception& error, photo_refusal refusal) {
    if (!boost::get_error_info<errinfo_photo_refusal>(error))
        error << errinfo_photo_refusal(refusal);
}

// The reason attached to `error`; none when there is none.
inline photo_refusal refusal_of(const std::exception_ptr& error) noexcept {
    if (!error) return photo_refusal::none;
    try {
        std::rethrow_exception(error);
    } catch (const boost::exception& e) {
        if (const photo_refusal* found = boost::get_error_info<errinfo_photo_refusal>(e))
            return *found;
    } catch (...) {
    }
    return photo_refusal::none;
}

}  // namespace image
}  // namespace corvane
