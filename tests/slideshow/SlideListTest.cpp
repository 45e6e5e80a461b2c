/*
 * Exercises the slide list through the public slideshow object, with a stub in place of real
 * slides. Calls on the slideshow reach a counting_slideshow, which creates slides through its
 * factory and records the name of each hook that fires. The tests hold both objects, so they can
 * compare the list by slide identity and also check that a change reports once and a refused call
 * not at all.
 */
#include "corvane/slideshow2/common_slideshow_impl.h"

#include "corvane/errors.h"
#include "corvane/log.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace corvane::media::slideshow2;

namespace {

class stub_slide_impl : public slide::Impl {
public:
    corvane::ControllerPtr open_photo(const std::string&, corvane::media_settings_ptr,
                                      slide::open_completion, const std::string&) override {
        return {};
    }
    std::string get_properties() const override { return {}; }
    void rotate(int) override {}
    corvane::media::video_data_ptr thumbnail() const override { return {}; }
    corvane::media::slideshow2::ken_burns* ken_burns() override { return nullptr; }
    boost::shared_ptr<corvane::media::slideshow2::photo> photo() const override { return {}; }
};

// A slideshow with the list and settings layers and counting hooks.
class counting_slideshow : public common_slideshow_settings_impl {
public:
    counting_slideshow() {
        set_slide_factory([this]() -> slide_ptr {
            if (fail_next) {
                // Cleared before throwing, so one armed failure hits one creation and the next
                // insert succeeds.
                fail_next = false;
                throw std::runtime_error("no slide");
            }
            return boost::make_shared<slide>(new stub_slide_impl);
        });
    }
    corvane::media::av_source_ptr av_source() override { return {}; }
    void set_audio_track(corvane::media::audio_track_ptr) override {}
    void set_read_ahead(bool) override {}
    void on_change_timeline() override { hooks.push_back("timeline"); }
    void on_change_video_format() override { hooks.push_back("format"); }

    std::vector<std::string> hooks;
    bool fail_next = false;
};

// Captures one level's lines for the life of the object.
class captured_log {
public:
    explicit captured_log(corvane::level_stream& level) : level_(level), old_(level.stream()) {
        level_.set_stream(&text_);
    }
    // Puts the old stream back before text_ is destroyed, so the level is not left pointing at a
    // dead stream.
    ~captured_log() { level_.set_stream(old_); }
    std::string str() const { return text_.str(); }

private:
    corvane::level_stream& level_;
    std::ostream* old_;
    std::ostringstream text_;
};

class SlideList : public ::testing::Test {
protected:
    SlideList() : impl_(new counting_slideshow), show_(boost::make_shared<slideshow>(impl_)) {}

    // Three slides, hooks forgotten.
    std::vector<slide_ptr> three() {
        std::vector<slide_ptr> made{show_->add_slide(), show_->add_slide(), show_->add_slide()};
        impl_->hooks.clear();
        return made;
    }

    // Reads up to slides_count, so slides beyond a limit-slides cap would be left out.
    std::vector<slide_ptr> list() {
        std::vector<slide_ptr> out;
        for (std::size_t i = 0; i < show_->slides_count(); ++i)
            out.push_back(show_->get_slide(i));
        return out;
    }

    // Callers get only this short text; the index and count go to the log. FAIL returns from the
    // function instead of throwing, so the handler does not swallow it. Another exception type
    // passes through and fails the test.
    static void expect_invalid_index(const std::function<void()>& call) {
        try {
            call();
            FAIL() << "no error";
        } catch (const corvane::errors::failure& e) {
            EXPECT_STREQ(e.what(), "invalid index");
        }
    }

    // Must stay declared before show_: members are initialised in this order and show_ is built
    // from impl_.
    counting_slideshow* impl_;
    slideshow_ptr show_;
};

} // namespace

TEST_F(SlideList, EmptyListRefusesEveryIndexButTheFirstInsert) {
    EXPECT_EQ(show_->slides_count(), 0u);
    {
        captured_log errors(corvane::log_error);
        expect_invalid_index([&] { show_->get_slide(0); });
        expect_invalid_index([&] { show_->remove_slide(0); });
        expect_invalid_index([&] { show_->move_slide(0, 0); });
        const std::string text = errors.str();
        EXPECT_NE(text.find("[common_slideshow_impl::get_slide] invalid index 0 (slides count: 0)"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("[common_slideshow_impl::move_slide] invalid index 'from' 0 (slides count: 0)"),
                  std::string::npos)
            << text;
    }
    // Refused calls fire no hook, whereas clearing fires one even when the list is already empty.
    EXPECT_TRUE(impl_->hooks.empty());
    show_->clear_slides();
    EXPECT_EQ(impl_->hooks.size(), 1u);
    const slide_ptr first = show_->insert_slide(0);
    EXPECT_EQ(show_->slides_count(), 1u);
    EXPECT_EQ(show_->get_slide(0), first);
    EXPECT_EQ(impl_->hooks, (std::vector<std::string>{"timeline", "timeline"}));
}

TEST_F(SlideList, MovesAndRemovalsKeepTheOrder) {
    struct row {
        std::size_t from, to;
        std::vector<int> order;
    };
    // The target index applies after the slide has been taken out. For 0 to 2, removal leaves 1, 2
    // and inserting at 2 gives 1, 2, 0; for 0 to 1 the result is 1, 0, 2.
    const row rows[] = {{0, 2, {1, 2, 0}}, {2, 0, {2, 0, 1}}, {1, 1, {0, 1, 2}}, {0, 1, {1, 0, 2}},
                        // Past the end of the shortened list: appended.
                        {0, 7, {1, 2, 0}}};
    for (const row& r : rows) {
        show_->clear_slides();
        const std::vector<slide_ptr> abc = three();
        show_->move_slide(r.from, r.to);
        std::vector<slide_ptr> want;
        for (int i : r.order)
            want.push_back(abc[i]);
        EXPECT_EQ(list(), want) << r.from << "->" << r.to;
        // three() has dropped the hooks from clearing and adding, so this one belongs to the move.
        // It fires even for 1 to 1, which changes nothing.
        EXPECT_EQ(impl_->hooks.size(), 1u);
    }

    show_->clear_slides();
    const std::vector<slide_ptr> abc = three();
    EXPECT_EQ(show_->index_of(abc[1]), 1u);
    show_->remove_slide(2);
    EXPECT_EQ(list(), (std::vector<slide_ptr>{abc[0], abc[1]}));
    try {
        show_->index_of(abc[2]);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "slide not found");
    }
    EXPECT_THROW(show_->index_of(slide_ptr()), std::runtime_error);
}

TEST_F(SlideList, InsertsAppendAtTheCountAndFailBeyondIt) {
    const std::vector<slide_ptr> abc = three();
    const slide_ptr d = show_->insert_slide(3);
    EXPECT_EQ(show_->get_slide(3), d);
    const slide_ptr front = show_->insert_slide(0);
    EXPECT_EQ(list(), (std::vector<slide_ptr>{front, abc[0], abc[1], abc[2], d}));
    impl_->hooks.clear();
    // With five slides, 5 would still be a valid insert position, so 6 is the first bad one; for
    // removing and reading, 5 is already too far.
    expect_invalid_index([&] { show_->insert_slide(6); });
    expect_invalid_index([&] { show_->remove_slide(5); });
    expect_invalid_index([&] { show_->get_slide(5); });
    EXPECT_EQ(show_->slides_count(), 5u);
    EXPECT_TRUE(impl_->hooks.empty());
}

TEST_F(SlideList, FailingFactoryLeavesTheListAlone) {
    three();
    impl_->fail_next = true;
    EXPECT_THROW(show_->insert_slide(1), std::runtime_error);
    EXPECT_EQ(show_->slides_count(), 3u);
    EXPECT_TRUE(impl_->hooks.empty());
    // The list mutex was released on the way out.
    EXPECT_NO_THROW(show_->insert_slide(1));
}

TEST_F(SlideList, RemovedSlidesLiveOnWithOtherHolders) {
    const std::vector<slide_ptr> abc = three();
    boost::weak_ptr<slide> watch = abc[0];
    show_->clear_slides();
    // abc still holds a strong reference, so clearing drops only the list's share.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(show_->slides_count(), 0u);
}

TEST_F(SlideList, SlideLimitCapsOnlyTheCount) {
    for (int i = 0; i < 5; ++i)
        show_->add_slide();
    struct row {
        const char* limit;
        std::size_t count;
    };
    // Zero and negative limits mean no cap, and 9 exceeds the five slides present. The rows share
    // one slideshow, so the second also shows that a new setting lifts the earlier cap of 2.
    for (const row& r : {row{"2", 2}, row{"0", 5}, row{"-1", 5}, row{"9", 5}}) {
        show_->apply_settings(corvane::media_settings::create()->set("limit-slides", r.limit));
        EXPECT_EQ(show_->slides_count(), r.count) << r.limit;
        // Index 4 stays reachable even while the count reads 2, because the cap does not remove
        // slides or narrow the index check.
        EXPECT_TRUE(show_->get_slide(4));
    }
}
