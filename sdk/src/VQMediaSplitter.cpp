// The splitter and file description fronts.
#include "corvane/media/media_splitter.h"

#include "corvane/errors.h"
#include "corvane/text_convert.h"

namespace corvane {
namespace media {

file_info_general::file_info_general(Impl* impl) : impl_(impl) {
    // Null is refused here and in set_impl(), so file_name() can use impl_ without a check.
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

file_info_general::~file_info_general() {
    delete impl_;
}

void file_info_general::set_impl(Impl* impl) {
    // Checking before the delete means a refused null leaves the current implementation in place.
    if (!impl) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    delete impl_;
    impl_ = impl;
}

std::wstring file_info_general::file_name() const {
    // The implementation's name is taken as UTF-8 and widened here.
    return from_utf8(impl_->file_name());
}

media_splitter::media_splitter(Impl* impl) : impl_(impl) {
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

media_splitter::~media_splitter() {
    delete impl_;
}

}  // namespace media
}  // namespace corvane
