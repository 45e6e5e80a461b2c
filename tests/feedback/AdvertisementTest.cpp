/*
 * Drives the banner presenter against a local feed server and watches the ads it emits. The
 * fixture serves a feed with one context per situation, creates the single Advertisement instance,
 * waits until the feed is read and gathers every emitted ad in a list. A first request for an
 * image loads it in a pool task and emits through the event loop; once the image is cached, a
 * request emits inside the call. Tests rely on that difference: they wait after a first load and
 * compare the list directly afterwards. The clock and the run count are set by hand, so no test
 * waits for real time.
 */
#include "feedback/Advertisement.h"

#include "FeedServer.h"
#include "feedback/LaunchStatistics.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFutureWatcher>
#include <QImage>
#include <QSettings>
#include <QThreadPool>

#include <memory>

using namespace corvane_test;
using Feedback::Ad;
using Feedback::Advertisement;

namespace {

// One plain colour in a lossless format, so the size and a single pixel are enough to recognise
// the decoded image exactly.
std::string png() {
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// An empty `image` leaves the bannerurl element out altogether. The accented text shows whether
// UTF-8 survives on its way to QString.
std::string bannerWithImage(const std::string& id, const std::string& image) {
    return "<banner id=\"" + id + "\" rate=\"1\"><url>https://127.0.0.1:1/" + id +
           "</url><text>Caf\xc3\xa9 " + id + "</text>" +
           (image.empty() ? "" : "<bannerurl>" + image + "</bannerurl>") + "</banner>";
}

void setRunCount(int count) {
    // Stored before the reset, so that a count read after it is the new one.
    QSettings().setValue("Notification/runCount", count);
    Feedback::detail::resetRunCount();
}

// The presenter over a served feed: contexts "top" (a PNG), "broken" (no
// image), "failing" (a closed port), "silent" (a listener that never
// answers), "noimage" (no address), "zero" (rate 0, so no banner), then one
// without id, which serves every other name.
class PresenterTest : public ::testing::Test {
protected:
    // The files are in place before create, which starts the request for the feed. The headers are
    // set before it too, because the feed request must already carry them.
    void SetUp() override {
        server_.put("banner.png", png());
        server_.put("text.png", "this is no image");
        server_.put("advertisement.xml",
                    "<feed><group><entry>"
                    "<context id=\"top\">" +
                        bannerWithImage("b1", server_.url("banner.png")) +
                        "</context>"
                        "<context id=\"broken\">" +
                        bannerWithImage("b2", server_.url("text.png")) +
                        "</context>"
                        "<context id=\"failing\">" +
                        bannerWithImage("b3", closedPortUrl("/b3.png")) +
                        "</context>"
                        "<context id=\"silent\">" +
                        bannerWithImage("b4", silent_.url("/b4.png")) +
                        "</context>"
                        "<context id=\"noimage\">" +
                        bannerWithImage("b5", "") +
                        "</context>"
                        "<context id=\"zero\"><banner id=\"z\" rate=\"0\"/></context>"
                        "<context>" +
                        bannerWithImage("any", server_.url("banner.png")) +
                        "</context>"
                        "</entry></group></feed>");
        context_->setHeaders({{"Authorization", "Bearer ad-test"}});
        Advertisement::create(*context_, QStringLiteral("slideshow"), QStringLiteral("2.0.1.1055"),
                              server_.qurl("advertisement.xml"));
        presenter_ = Advertisement::instance();
        ASSERT_NE(presenter_, nullptr);
        bool ready = false;
        QObject::connect(presenter_, &Advertisement::initialized, [&ready] { ready = true; });
        QObject::connect(presenter_, &Advertisement::retreived,
                         [this](const Ad& ad) { ads_.push_back(ad); });
        // The signal arrives through the event loop, which is why connecting after create is early
        // enough.
        ASSERT_TRUE(processEventsUntil([&ready] { return ready; }));
        presenter_->setClock([this] { return now_; });
        // High enough for restricted requests to pass with the banner area shown or hidden; tests
        // that care set their own count.
        setRunCount(10);
    }
    void TearDown() override {
        // The presenter goes first, then the silent connections are closed. A task still waiting
        // on one would otherwise hold up finishTasks until its five seconds run out.
        Advertisement::release();
        silent_.closeAll();
        finishTasks();
    }

    // Waits for every banner task and handles what they left.
    static void finishTasks() {
        // The order matters: the tasks have to end before their queued results can be handled, and
        // handling those may schedule objects for deletion. processEvents does not reliably carry
        // out such deletions outside a running loop, so they are sent explicitly.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Requests a banner and waits for its signal.
    void load(const QString& context) {
        // Compares with the count at the start, so it works however many ads were gathered
        // earlier. A failed assertion leaves only this helper, so callers check the list
        // themselves.
        const std::size_t before = ads_.size();
        presenter_->retreiveIgnoringRestrictions(context);
        ASSERT_TRUE(processEventsUntil([&] { return ads_.size() > before; }));
    }

    FeedServer server_;
    SilentListener silent_;
    // Held by pointer so that a test can destroy the context while a task is still using the
    // connection.
    std::unique_ptr<corvane::http::HttpApplicationContext> context_ =
        std::make_unique<corvane::http::HttpApplicationContext>(
            corvane::http::HttpApplicationContext::ExceptionHandler());
    // Not owned: Advertisement::release ends it, and the pointer must not be used after that.
    Advertisement* presenter_ = nullptr;
    std::vector<Ad> ads_;
    // The presenter's clock reads this member on each call, so assigning to it moves time at once.
    QDateTime now_ = QDateTime(QDate(2026, 5, 4), QTime(10, 0));
};

TEST_F(PresenterTest, TheFirstRequestLoadsTheImageTheSecondComesFromTheCache) {
    load("top");
    ASSERT_EQ(ads_.size(), 1u);
    EXPECT_TRUE(ads_[0].valid);
    EXPECT_EQ(ads_[0].id, "b1");
    EXPECT_EQ(ads_[0].url, "https://127.0.0.1:1/b1");
    EXPECT_EQ(ads_[0].text, QString::fromUtf8("Caf\xc3\xa9 b1"));
    ASSERT_FALSE(ads_[0].banner.isNull());
    EXPECT_EQ(ads_[0].banner.size(), QSize(8, 4));
    EXPECT_EQ(ads_[0].banner.toImage().pixelColor(3, 2), QColor(Qt::red));

    // No events are processed before the next check: a cached image is emitted within the call
    // itself.
    presenter_->retreiveIgnoringRestrictions("top");
    ASSERT_EQ(ads_.size(), 2u);
    EXPECT_EQ(ads_[1].id, "b1");
    EXPECT_EQ(ads_[1].banner.size(), QSize(8, 4));
    EXPECT_EQ(server_.requests("banner.png"), 1);
    // Both requests carry the context's default headers.
    EXPECT_NE(server_.logLine("GET /advertisement.xml").find("auth=Bearer ad-test"),
              std::string::npos);
    EXPECT_NE(server_.logLine("GET /banner.png").find("auth=Bearer ad-test"), std::string::npos);

    // Without a name only the context without id serves.
    presenter_->retreiveIgnoringRestrictions();
    // This banner has another id but the same image address as b1, and it too arrives without
    // waiting.
    ASSERT_EQ(ads_.size(), 3u);
    EXPECT_EQ(ads_[2].id, "any");
}

TEST_F(PresenterTest, ABodyThatIsNoImageGivesANullBannerThatIsCached) {
    load("broken");
    ASSERT_EQ(ads_.size(), 1u);
    EXPECT_TRUE(ads_[0].valid);
    EXPECT_EQ(ads_[0].id, "b2");
    EXPECT_TRUE(ads_[0].banner.isNull());
    presenter_->retreiveIgnoringRestrictions("broken");
    ASSERT_EQ(ads_.size(), 2u);
    // The failed decoding is remembered like an image, so the body is fetched once only.
    EXPECT_TRUE(ads_[1].banner.isNull());
    EXPECT_EQ(server_.requests("text.png"), 1);
}

TEST_F(PresenterTest, BannersWithoutALoadableImageEmitNothing) {
    for (const char* context : {"failing", "noimage", "zero"}) {
        presenter_->retreiveIgnoringRestrictions(context);
        // Lets every task end and its result be handled; without this a late ad could be missed
        // and the list look empty too early.
        finishTasks();
        EXPECT_TRUE(ads_.empty()) << context;
    }
    // Nothing was cached: the failing address is tried again.
    presenter_->retreiveIgnoringRestrictions("failing");
    // finishTasks has deleted the watchers of the earlier tasks, so the one found here belongs to
    // a new load.
    EXPECT_EQ(presenter_->findChildren<QFutureWatcher<Advertisement::InternalAd>*>().size(), 1);
}

TEST_F(PresenterTest, TwoQuickRequestsLoadTwiceAndEmitTwice) {
    // No events run between the two calls, so the second finds nothing cached and starts a load of
    // its own.
    presenter_->retreiveIgnoringRestrictions("top");
    presenter_->retreiveIgnoringRestrictions("top");
    ASSERT_TRUE(processEventsUntil([this] { return ads_.size() == 2; }));
    EXPECT_EQ(server_.requests("banner.png"), 2);
}

TEST_F(PresenterTest, DisabledEmitsNothingButFillsTheCache) {
    bool changed = false;
    QObject::connect(presenter_, &Advertisement::adEnabledChanged, [&changed] { changed = true; });
    presenter_->setEnabled(false);
    EXPECT_TRUE(changed);
    presenter_->retreiveIgnoringRestrictions("top");
    finishTasks();
    EXPECT_TRUE(ads_.empty());
    presenter_->retreiveIgnoringRestrictions("top");
    presenter_->retreive("top");
    EXPECT_TRUE(ads_.empty());

    presenter_->setEnabled(true);
    presenter_->retreiveIgnoringRestrictions("top");
    // Emitted at once and with a single request on the server, so the image came from the load
    // made while disabled.
    ASSERT_EQ(ads_.size(), 1u);
    EXPECT_FALSE(ads_[0].banner.isNull());
    EXPECT_EQ(server_.requests("banner.png"), 1);
}

TEST_F(PresenterTest, RestrictedRequestsFollowTheRunCountAndTheBannerArea) {
    load("top");
    // With the area visible a count of 3 is enough and 2 is not; hidden, 3 is still too few and 10
    // passes.
    const struct {
        int runCount;
        bool visible;
        bool passes;
    } cases[] = {
        {2, true, false},  {2, false, false}, {3, true, true},
        {3, false, false}, {10, true, true},  {10, false, true},
    };
    for (const auto& c : cases) {
        setRunCount(c.runCount);
        presenter_->setVisible(c.visible);
        // Moves well past both spacings, the longer of which is 180 seconds, so only the count and
        // the visibility decide a row.
        now_ = now_.addSecs(1000);
        const std::size_t before = ads_.size();
        presenter_->retreive("top");
        EXPECT_EQ(ads_.size() - before, c.passes ? 1u : 0u)
            << c.runCount << (c.visible ? " visible" : " hidden");
    }
}

TEST_F(PresenterTest, RestrictedRequestsKeepTheirSpacing) {
    load("top");
    const QDateTime start = now_;
    // More than 30 seconds must pass while the area is visible and more than 180 while it is
    // hidden: 30 fails and 31 passes, then 31 + 180 fails and 31 + 181 passes. The refused request
    // at 30 does not restart the interval, or 31 would be one second after it. The load above,
    // made at the same clock time as second 0, does not count either.
    const struct {
        qint64 second;
        bool visible;
        const char* context;
        bool passes;
    } steps[] = {
        {0, true, "top", true},
        {30, true, "top", false},
        {31, true, "top", true},
        {31 + 180, false, "top", false},
        {31 + 181, false, "top", true},
        // A request that finds no banner still moves the time.
        {1000, true, "zero", false},
        {1030, true, "top", false},
        {1031, true, "top", true},
    };
    for (const auto& step : steps) {
        now_ = start.addSecs(step.second);
        presenter_->setVisible(step.visible);
        const std::size_t before = ads_.size();
        presenter_->retreive(step.context);
        EXPECT_EQ(ads_.size() - before, step.passes ? 1u : 0u) << step.second;
    }
}

TEST_F(PresenterTest, APresenterGoneWithATaskRunningLeavesItToFinish) {
    presenter_->retreiveIgnoringRestrictions("silent");
    // Waits for the connection, so the presenter is released with the task truly under way.
    ASSERT_TRUE(silent_.acceptOne());
    // TearDown releases again, so release has to accept that there is no instance.
    Advertisement::release();
    // The task holds its own handle on the context.
    context_.reset();
    silent_.closeAll();
    finishTasks();
    EXPECT_TRUE(ads_.empty());
    EXPECT_EQ(Advertisement::instance(), nullptr);
}

TEST(Presenter, WithoutAFeedAddressNothingIsFetched) {
    LogCapture capture;
    corvane::http::HttpApplicationContext context{{}};
    Advertisement::create(context, QStringLiteral("slideshow"), QStringLiteral("2.0.1.1055"),
                          QString());
    Advertisement* presenter = Advertisement::instance();
    ASSERT_NE(presenter, nullptr);
    bool emitted = false;
    QObject::connect(presenter, &Advertisement::retreived, [&emitted] { emitted = true; });
    presenter->retreiveIgnoringRestrictions();
    // Rules out the run count as the reason for the silence of the restricted request.
    setRunCount(10);
    presenter->retreive();
    EXPECT_FALSE(emitted);
    int lines = 0;
    for (const auto& record : capture.records())
        if (record.class_name == std::string("Advertisement") &&
            record.message == "No advertisement feed address: no banner is fetched")
            ++lines;
    // One line for create and both requests together, not one for each.
    EXPECT_EQ(lines, 1);
    Advertisement::release();
}

}  // namespace
