// The application facade: its database name, its life against the core,
// and the subscription operations it forwards.
#include "ScriptedAccounts.h"

#include <gtest/gtest.h>

namespace i2 = corvane::instagram2;
using corvane_test::allKinds;
using corvane_test::ImportSession;
using corvane_test::Recorder;

namespace {

class ApplicationFacade : public corvane_test::ScriptedServiceFixture {};

TEST_F(ApplicationFacade, AnEmptyDataBaseNameBecomesTheDefault) {
    corvane_test::ScratchFolder folder("facade");
    struct Case {
        const char* name;
        const char* file;
    };
    // An empty name falls back to picloom and a given one is kept. Either way the file name gets a
    // leading dot and the .sqlite ending, so other becomes .other.sqlite.
    const Case cases[] = {{"", ".picloom.sqlite"}, {"other", ".other.sqlite"}};
    for (const Case& c : cases) {
        i2::PicloomCoreSettings settings;
        settings.dataBaseName = c.name;
        const auto facade =
            i2::ApplicationContext::create(folder.folder().wstring(), false, settings);
        EXPECT_EQ(facade->dataBaseFileName(), c.file);
    }
}

TEST_F(ApplicationFacade, TheCoreEndsWithTheFacadeAfterSearches) {
    ImportSession session(*service);
    // A promise cannot be copied, so the handler captures a shared pointer to it, which also keeps
    // it alive for as long as the handler exists.
    auto finished = std::make_shared<std::promise<bool>>();
    i2::SearchUsers::Handlers handlers;
    handlers.onFinished = [finished](bool complete) { finished->set_value(complete); };
    session.facade->searchUsers("follow:alice", handlers);
    EXPECT_EQ(finished->get_future().wait_for(corvane_test::kRequestWaitBound),
              std::future_status::ready);
    // Nothing waits for this second search, so close may find it still under way.
    session.facade->search("ali", [](const i2::BlendedSearchResults&) {});
    // The searches hold the core weakly: it goes with the facade.
    EXPECT_TRUE(session.close());
}

TEST_F(ApplicationFacade, ResolvingAQueryAloneStoresNothing) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    auto resolved = std::make_shared<std::promise<std::string>>();
    // This call passes a callback but no filters. The 0 in the expected alice:0 is isPrivate
    // written as a number.
    session.facade->addSubscription("alice", [resolved](const std::string& text, bool isPrivate) {
        resolved->set_value(text + ":" + std::to_string(isPrivate));
    });
    auto answer = resolved->get_future();
    ASSERT_EQ(answer.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
    EXPECT_EQ(answer.get(), "alice:0");
    ASSERT_TRUE(session.close());
    EXPECT_EQ(session.sql("SELECT count(*) FROM subscriptions"), "0");
    EXPECT_TRUE(service->requests("/graphql/query/").empty());
}

TEST_F(ApplicationFacade, RemovalAndNewFiltersReachTheDatabase) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    Recorder bob;
    session.facade->addSubscription("bob", allKinds(), bob.callbacks());
    // Each subscription is waited for before the next step, so both have finished loading when the
    // filters change and the removal comes.
    ASSERT_EQ(bob.waitFinish(), 0);
    Recorder alice;
    session.facade->addSubscription("alice", allKinds(), alice.callbacks());
    ASSERT_EQ(alice.waitFinish(), 0);

    i2::SubscriptionFilters videosOnly = allKinds();
    videosOnly.downloadPhotos = 0;
    session.facade->updateSubscriptionFilters(bob.subscription(), videosOnly);
    EXPECT_TRUE(session.facade->removeSubscription(alice.subscription()));
    // The second removal finds nothing left to remove and says so by returning false.
    EXPECT_FALSE(session.facade->removeSubscription(alice.subscription()));
    ASSERT_TRUE(session.close());
    // The query has no WHERE, so the single row bob:0 proves both that the new photo filter was
    // stored and that alice's row is gone.
    EXPECT_EQ(session.sql("SELECT query || ':' || downloadPhotos FROM subscriptions"), "bob:0");
    EXPECT_EQ(session.sql("SELECT count(*) FROM photos WHERE query = 'alice'"), "0");
}

}  // namespace
