// The slide list. Error lines are written while the list mutex is still held,
// so they show the count the failed check saw; the change hook always runs
// after the mutex is released, because the rendering core takes its own lock
// in it and then reads the list.
#include "corvane/slideshow2/common_slideshow_impl.h"

#include "corvane/errors.h"
#include "corvane/log.h"

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <stdexcept>

namespace corvane {
namespace media {
namespace slideshow2 {

namespace {

[[noreturn]] void invalid_index(const char* operation, const char* what, std::size_t index,
                                std::size_t count) {
    log_error.line("[common_slideshow_impl::", operation, "] invalid index ", what, index,
                   " (slides count: ", count, ")");
    BOOST_THROW_EXCEPTION(errors::failure("invalid index"));
}

} // namespace

slide_ptr common_slideshow_impl::insert_slide(std::size_t index) {
    slide_ptr slide;
    {
        boost::mutex::scoped_lock lock(mutex_);
        if (index > slides_.size())
            invalid_index("insert_slide", "", index, slides_.size());
        slide = factory_();
        slides_.insert(slides_.begin() + static_cast<std::ptrdiff_t>(index), slide);
    }
    on_change_timeline();
    return slide;
}

void common_slideshow_impl::move_slide(std::size_t from, std::size_t to) {
    {
        boost::mutex::scoped_lock lock(mutex_);
        if (from >= slides_.size())
            invalid_index("move_slide", "'from' ", from, slides_.size());
        const slide_ptr moved = slides_[from];
        slides_.erase(slides_.begin() + static_cast<std::ptrdiff_t>(from));
        // A destination past the end of the shortened list appends, rather
        // than writing outside the vector.
        const std::size_t at = std::min(to, slides_.size());
        slides_.insert(slides_.begin() + static_cast<std::ptrdiff_t>(at), moved);
    }
    on_change_timeline();
}

void common_slideshow_impl::remove_slide(std::size_t index) {
    {
        boost::mutex::scoped_lock lock(mutex_);
        if (index >= slides_.size())
            invalid_index("remove_slide", "", index, slides_.size());
        slides_.erase(slides_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    on_change_timeline();
}

slide_ptr common_slideshow_impl::get_slide(std::size_t index) {
    boost::mutex::scoped_lock lock(mutex_);
    if (index >= slides_.size())
        invalid_index("get_slide", "", index, slides_.size());
    return slides_[index];
}

std::size_t common_slideshow_impl::slides_count() {
    std::size_t count;
    {
        boost::mutex::scoped_lock lock(mutex_);
        count = slides_.size();
    }
    const int limit = limit_slides();
    if (limit > 0)
        return std::min(static_cast<std::size_t>(limit), count);
    return count;
}

std::size_t common_slideshow_impl::index_of(slide_ptr slide) const {
    boost::mutex::scoped_lock lock(mutex_);
    for (std::size_t i = 0; i < slides_.size(); ++i)
        if (slides_[i].get() == slide.get() && slide)
            return i;
    log_error.line("[common_slideshow_impl::index_of] slide not found ");
    BOOST_THROW_EXCEPTION(std::runtime_error("slide not found"));
}

void common_slideshow_impl::clear_slides() {
    std::vector<slide_ptr> released;
    {
        boost::mutex::scoped_lock lock(mutex_);
        released.swap(slides_);
    }
    // The list's references go outside the lock: a slide's destructor may
    // stop background work.
    released.clear();
    on_change_timeline();
}

} // namespace slideshow2
} // namespace media
} // namespace corvane
