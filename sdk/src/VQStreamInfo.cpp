// The stream description front.
#include "corvane/media/stream_info.h"

#include "corvane/errors.h"

namespace corvane {
namespace media {

stream_info::stream_info(Impl* impl) : impl_(impl) {
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

stream_info::~stream_info() {
    delete impl_;
}

}  // namespace media
}  // namespace corvane
