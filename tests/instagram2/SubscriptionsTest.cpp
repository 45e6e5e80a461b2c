/*
 * Checks how a list of subscriptions decides that two of them are the same, by query and type or
 * by raw query, and in both cases by filters. Adding looks for a match first and returns the
 * stored pointer, so the tests compare pointers and the list's size to tell a reused subscription
 * from a new one. All but the last test use an empty core, since matching needs none.
 */
#include "corvane/instagram2/subscriptions.h"

#include "ImportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace corvane_test;

// Fields not named here keep their defaults, so a lookup that fails can be put down to the bound
// or the tagged byte.
i2::SubscriptionFilters filtersWith(std::int64_t from, std::uint8_t tagged = 0) {
    i2::SubscriptionFilters filters;
    filters.fromDateTime = from;
    filters.downloadTaggedPosts = tagged;
    return filters;
}

// The filters belong to the second add only; the stored subscription is added with the defaults.
struct LookupCase {
    const char* name;
    std::string storedQuery;
    int storedType;
    std::string query;
    int type;
    i2::SubscriptionFilters filters;
    bool same;
};

TEST(Subscriptions, AddByQueryFindsTheSameSubscriptionOrMakesANewOne) {
    const i2::SubscriptionFilters defaults;
    // A bound of -5 matches the default one while 10 does not, so negative bounds count as equal.
    // An empty query matches nothing, not even another empty one, and the list grows to two.
    const std::vector<LookupCase> cases = {
        {"letter case", "Sunset", 2, "sunset", 2, defaults, true},
        {"other type", "sunset", 2, "sunset", 1, defaults, false},
        {"other query", "sunset", 2, "sunrise", 2, defaults, false},
        {"negative bounds alike", "sunset", 2, "sunset", 2, filtersWith(-5), true},
        {"other bound", "sunset", 2, "sunset", 2, filtersWith(10), false},
        {"other download byte", "sunset", 2, "sunset", 2, filtersWith(-1, 1), false},
        {"empty query", "", 2, "", 2, defaults, false},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        i2::Subscriptions subscriptions({});
        const i2::SubscriptionImplPtr stored =
            subscriptions.add(c.storedQuery, c.storedType, defaults);
        const i2::SubscriptionImplPtr second = subscriptions.add(c.query, c.type, c.filters);
        EXPECT_EQ(c.same, stored == second);
        EXPECT_EQ(c.same ? 1u : 2u, subscriptions.items().size());
        // The second add must leave the stored subscription's type and filters as they were,
        // whether it matched or not.
        EXPECT_EQ(c.storedType, stored->type());
        EXPECT_EQ(defaults, stored->filters());
    }
}

TEST(Subscriptions, AddByRawQueryAndLookupsAcrossForms) {
    i2::Subscriptions subscriptions({});
    const i2::SubscriptionImplPtr raw = subscriptions.add("#Sunset", {});
    EXPECT_EQ(raw, subscriptions.add("#SUNSET", {}));
    EXPECT_EQ(raw, subscriptions.findByRawQuery("#sunset", filtersWith(-3)));
    EXPECT_FALSE(subscriptions.findByRawQuery("#sunset", filtersWith(1)));
    EXPECT_FALSE(subscriptions.findByRawQuery("", {}));
    EXPECT_EQ(1u, subscriptions.items().size());

    // Matching by raw query when query and type match none.
    const i2::SubscriptionImplPtr probe = i2::SubscriptionImpl::create({});
    // Query "other" matches nothing, so the probe can be found only by its raw query. Changing one
    // filter then defeats that match too, and a null probe finds nothing.
    probe->setQuery("other");
    probe->setType(2);
    probe->setRawQuery("#sunset");
    EXPECT_EQ(raw, subscriptions.find(probe));
    probe->filters().downloadVideos = 0;
    EXPECT_FALSE(subscriptions.find(probe));
    EXPECT_FALSE(subscriptions.find({}));
}

TEST(Subscriptions, SubscriptionsWithoutQueriesAreNeverFound) {
    i2::Subscriptions subscriptions({});
    // The list holds a subscription with no queries and a null entry. The searches must step over
    // the null, and the equally empty probe must not match the first.
    subscriptions.append(i2::SubscriptionImpl::create({}));
    subscriptions.append({});
    const i2::SubscriptionImplPtr probe = i2::SubscriptionImpl::create({});
    EXPECT_FALSE(subscriptions.find(probe));
    EXPECT_FALSE(subscriptions.findByQuery("", 0, {}));
    EXPECT_FALSE(subscriptions.remove(probe));
}

TEST(Subscriptions, RemoveTakesTheStoredMatchOnce) {
    i2::Subscriptions subscriptions({});
    const i2::SubscriptionImplPtr first = subscriptions.add("anna", 1, {});
    const i2::SubscriptionImplPtr second = subscriptions.add("bob", 1, {});
    const i2::SubscriptionImplPtr third = subscriptions.add("carl", 1, {});
    // The copy was never in the list: remove goes by query, type and filters, not by pointer, and
    // ignores letter case. The second call finds no match left, and the others keep their order.
    const i2::SubscriptionImplPtr copy = i2::SubscriptionImpl::create({});
    copy->setQuery("BOB");
    copy->setType(1);
    EXPECT_TRUE(subscriptions.remove(copy));
    EXPECT_FALSE(subscriptions.remove(copy));
    EXPECT_EQ((std::vector<i2::SubscriptionImplPtr>{first, third}), subscriptions.items());
}

TEST(Subscriptions, NewSubscriptionsBelongToTheCoreWhileItLives) {
    ImportFolder folder;
    i2::PicloomCorePtr core = folder.core();
    i2::Subscriptions subscriptions(core);
    EXPECT_FALSE(subscriptions.add("anna", 1, {})->folderPath().empty());
    // The list does not keep the core alive. It can still add subscriptions afterwards, but they
    // have no folder.
    core.reset();
    EXPECT_TRUE(subscriptions.add("bob", 1, {})->folderPath().empty());
}

}  // namespace
