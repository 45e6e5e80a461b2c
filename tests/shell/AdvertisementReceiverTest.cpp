/*
 * Runs the advertisement receiver against the real service and follows a banner from the feed to
 * the user. The service loads an XML feed from a local server, a test asks for a banner by context
 * name, and the receiver announces its link, text and picture id. Clicks are caught by a URL
 * recorder, and the analytics events land in a local collector. Much of this is asynchronous, so
 * the tests run the event loop until a result arrives and send a marker event before counting
 * hits.
 */
#include "apputils/AdReceiver.h"

#include "AnalyticsEvents.h"
#include "AppTestSupport.h"
#include "base/ImageProvider.h"
#include "feedback/FeedServer.h"
#include "feedback/UrlRecorder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace {

using AppUtils::Qml::AdReceiver;
using corvane_test::analyticsMarkerArrived;
using corvane_test::hitsWith;
using Feedback::Advertisement;

// Encodes an 8 x 4 picture of one colour in memory, so that one pixel is enough to tell which
// banner was stored.
std::string png(Qt::GlobalColor color) {
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// One feed context with one banner; `url` and `text` as XML text.
std::string context(const std::string& name, const std::string& id, const std::string& url,
                    const std::string& text, const std::string& image) {
    return "<context id=\"" + name + "\"><banner id=\"" + id + "\" rate=\"1\"><url>" + url +
           "</url><text>" + text + "</text><bannerurl>" + image + "</bannerurl></banner></context>";
}

// The arguments of one advertisementReceived signal, in the signal's order.
struct Announcement {
    QString url;
    QString text;
    QString banner;
};

// The real advertisement service over a feed served by nginx, the receiver
// over it, and analytics sending to a local collector.
class AdReceiverTest : public ::testing::Test {
protected:
    // The order matters: the pictures are put on the server first because the feed quotes their
    // addresses, the feed is there before the service is created, and the receiver is made only
    // once the service has reported that it is ready.
    void SetUp() override {
        server_.put("red.png", png(Qt::red));
        server_.put("blue.png", png(Qt::blue));
        server_.put("text.png", "this is no image");
        const std::string red = server_.url("red.png");
        server_.put("advertisement.xml",
                    "<feed><group><entry>" +
                        context("offer", "b1", "https://127.0.0.1:1/offer?a=1&amp;b=2",
                                "Tom &amp; Jerry &lt;b&gt;-50%&lt;/b&gt; \"now\"", red) +
                        context("again", "b1", "https://127.0.0.1:1/again", "Again",
                                server_.url("blue.png")) +
                        context("plain", "b2", "https://127.0.0.1:1/b2", "Summer sale",
                                server_.url("text.png")) +
                        context("web", "b3", "http://127.0.0.1:1/b3", "Web", red) +
                        context("local", "b4", "file:///etc/hosts", "Local", red) +
                        context("mail", "b5", "mailto:someone@127.0.0.1", "Mail", red) +
                        context("script", "b6", "javascript:alert(1)", "Script", red) +
                        "</entry></group></feed>");
        Advertisement::create(*context_, QStringLiteral("slideshow"), QStringLiteral("2.0.1.1055"),
                              server_.qurl("advertisement.xml"));
        service_ = Advertisement::instance();
        ASSERT_NE(service_, nullptr);
        bool ready = false;
        // Connected before the event loop runs; a signal sent earlier than the connection would be
        // lost and the wait would time out.
        QObject::connect(service_, &Advertisement::initialized, [&ready] { ready = true; });
        ASSERT_TRUE(corvane_test::processEventsUntil([&ready] { return ready; }));

        receiver_ = std::make_unique<AdReceiver>();
        QObject::connect(receiver_.get(), &AdReceiver::advertisementReceived,
                         [this](const QString& url, const QString& text, const QString& banner) {
                             announced_.push_back({url, text, banner});
                         });
    }
    // Takes things down in reverse: the receiver before the service it listens to, then up to 5 s
    // for pool threads to finish, then the events still queued. The HTTP context and the server
    // are members and outlive all of this.
    void TearDown() override {
        receiver_.reset();
        Advertisement::release();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
    }

    // Asks the service for the banner of `name` and waits for the receiver
    // to announce it.
    void receive(const char* name) {
        // Waits for the list to grow rather than to be non-empty, so an earlier announcement
        // cannot pass for this one. A fatal failure in here leaves only this helper, not the
        // calling test.
        const std::size_t before = announced_.size();
        service_->retreiveIgnoringRestrictions(QString::fromLatin1(name));
        ASSERT_TRUE(corvane_test::processEventsUntil([&] { return announced_.size() > before; }))
            << name;
    }

    QColor bannerColour(const QString& id) const {
        QSize size;
        const QPixmap pixmap = receiver_->imageProvider()->requestPixmap(id, &size, QSize());
        // A missing picture gives an invalid colour, which equals neither red nor blue. The point
        // (3, 2) lies inside the 8 x 4 image.
        return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(3, 2);
    }

    // Members are built in this order and destroyed in reverse: analytics needs the collector's
    // address at construction and must stop before the collector does.
    corvane_test::AnalyticsCollector collector_;
    corvane_test::AnalyticsUnderTest analytics_{collector_.collectUrl()};
    corvane_test::FeedServer server_;
    std::unique_ptr<corvane::http::HttpApplicationContext> context_ =
        std::make_unique<corvane::http::HttpApplicationContext>(
            corvane::http::HttpApplicationContext::ExceptionHandler());
    Advertisement* service_ = nullptr;
    std::unique_ptr<AdReceiver> receiver_;
    std::vector<Announcement> announced_;
};

// The cases run in order on one receiver, and each depends on the pictures stored before it: b1 is
// red, then blue, and stays blue when "plain" brings no picture.
TEST_F(AdReceiverTest, FeedBannersAreStoredByIdAnnouncedWithEscapedLinksAndShownOnce) {
    const struct {
        const char* context;
        const char* url;
        const char* text;
        const char* banner;
        QColor colourOfB1;
    } cases[] = {
        // Markup in the feed's values stays text; the URL stays raw in the
        // first argument.
        {"offer", "https://127.0.0.1:1/offer?a=1&b=2",
         "<a href=\"https://127.0.0.1:1/offer?a=1&amp;b=2\">Tom &amp; Jerry "
         "&lt;b&gt;-50%&lt;/b&gt; "
         "&quot;now&quot;</a>",
         "b1", Qt::red},
        // The same id: the new picture replaces the old one.
        {"again", "https://127.0.0.1:1/again", "<a href=\"https://127.0.0.1:1/again\">Again</a>",
         "b1", Qt::blue},
        // No picture: announced with an empty banner, nothing stored.
        {"plain", "https://127.0.0.1:1/b2", "<a href=\"https://127.0.0.1:1/b2\">Summer sale</a>",
         "", Qt::blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context);
        receive(c.context);
        // receive() may have failed without ending this test, and back() on an empty list is
        // undefined.
        ASSERT_FALSE(announced_.empty());
        EXPECT_EQ(announced_.back().url, c.url);
        EXPECT_EQ(announced_.back().text, c.text);
        EXPECT_EQ(announced_.back().banner, c.banner);
        EXPECT_EQ(bannerColour("b1"), c.colourOfB1);
        EXPECT_TRUE(receiver_->advertisementEnabled()) << "the banner is on show";
    }
    EXPECT_EQ(announced_.size(), 3u);
    EXPECT_FALSE(receiver_->imageProvider()->contains("b2"));

    // Has to come before the counts: once the marker is in, so are the events sent ahead of it. It
    // waits for exactly one marker, so call it once per test.
    ASSERT_TRUE(analyticsMarkerArrived(collector_));
    // The "&" after the id ends the match there, so b1 would not also count an id such as b10.
    EXPECT_EQ(hitsWith(collector_, "&ec=Advertisement&ea=Show&el=b1&"), 2u);
    EXPECT_EQ(hitsWith(collector_, "&ec=Advertisement&ea=Show&el=b2&"), 1u);
    // Two for b1 and one for b2 make 3, which rules out any other advertisement event.
    EXPECT_EQ(hitsWith(collector_, "&ec=Advertisement&"), 3u);
}

TEST_F(AdReceiverTest, AnAbsentAdvertisementChangesNothingAndAClickBeforeAnyDoesNothing) {
    corvane_test::UrlRecorder opened;
    Feedback::Ad absent;
    // All other fields are filled in, so this flag alone must keep the receiver from announcing or
    // storing the banner.
    absent.valid = false;
    absent.id = "x";
    absent.url = "https://127.0.0.1:1/x";
    absent.text = "X";
    absent.banner = QPixmap(4, 4);
    emit service_->retreived(absent);
    receiver_->showAdvertisement();

    EXPECT_TRUE(announced_.empty());
    EXPECT_FALSE(receiver_->imageProvider()->contains("x"));
    EXPECT_FALSE(receiver_->advertisementEnabled());
    EXPECT_TRUE(opened.opened().empty());
    ASSERT_TRUE(analyticsMarkerArrived(collector_));
    // A count of zero proves something only after the marker has arrived; before that, an event
    // might still be on its way.
    EXPECT_EQ(hitsWith(collector_, "&ec=Advertisement&"), 0u);
}

TEST_F(AdReceiverTest, AClickOpensOnlyWebPagesAndIsReported) {
    // The recorder also takes the schemes that must not open, so a refused link that got through
    // would show up as an extra entry.
    corvane_test::UrlRecorder opened({"http", "https", "mailto", "file", "javascript"});
    const struct {
        const char* context;
        const char* id;
        const char* opens;
    } cases[] = {
        {"offer", "b1", "https://127.0.0.1:1/offer?a=1&b=2"},
        {"web", "b3", "http://127.0.0.1:1/b3"},
        {"local", "b4", nullptr},
        {"mail", "b5", nullptr},
        {"script", "b6", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context);
        receive(c.context);
        const std::size_t before = opened.opened().size();
        receiver_->showAdvertisement();
        // A null "opens" expects the count to stay as it was; the http and https links add one
        // each.
        ASSERT_EQ(opened.opened().size(), before + (c.opens ? 1 : 0));
        if (c.opens) {
            EXPECT_EQ(opened.opened().back().url, QUrl(c.opens));
        }
    }
    ASSERT_TRUE(analyticsMarkerArrived(collector_));
    // The refused links are expected here as well: a click is reported whether or not a page
    // opens. Each id is clicked once, hence one hit each.
    for (const auto& c : cases)
        EXPECT_EQ(hitsWith(collector_, std::string("&ec=Advertisement&ea=Click&el=") + c.id + "&"),
                  1u)
            << c.context;
}

TEST_F(AdReceiverTest, ClosingTheBannerHidesItInTheServiceOnce) {
    receive("offer");
    ASSERT_TRUE(receiver_->advertisementEnabled());
    ASSERT_TRUE(service_->visible());
    int serviceChanges = 0;
    int receiverChanges = 0;
    // Connected after the banner is on show, so the counters start at the closing and leave out
    // the change that showed it.
    QObject::connect(service_, &Advertisement::visibleChanged,
                     [&serviceChanges] { ++serviceChanges; });
    QObject::connect(receiver_.get(), &AdReceiver::advertisementEnabledChanged,
                     [&receiverChanges] { ++receiverChanges; });

    receiver_->setAdvertisementEnabled(false);
    // Setting the same value again must send no signal, which is why both counters below stay at
    // 1.
    receiver_->setAdvertisementEnabled(false);
    EXPECT_FALSE(service_->visible());
    EXPECT_EQ(serviceChanges, 1);
    EXPECT_EQ(receiverChanges, 1);

    // The next banner is on show again.
    receive("again");
    EXPECT_TRUE(receiver_->advertisementEnabled());
    EXPECT_TRUE(service_->visible());
    // One change for the closing and one for the new banner.
    EXPECT_EQ(receiverChanges, 2);
}

}  // namespace
