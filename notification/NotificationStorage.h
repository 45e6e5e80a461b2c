// The store the centre can mirror its notifications into. The application
// provides none; whoever sets one owns its implementation.
#pragma once

#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Notification {

struct StoredNotification {
    // Absent in what the centre inserts, present in what loadAll returns.
    boost::optional<boost::uuids::uuid> id;
    std::string title;        // UTF-8
    std::string description;  // UTF-8
    std::int32_t type = 0;
    std::int64_t timestamp = 0;  // seconds since the epoch
};

class NotificationStorage {
public:
    virtual ~NotificationStorage() = default;
    // The new record's id.
    virtual boost::uuids::uuid insert(const StoredNotification& notification) = 0;
    virtual std::vector<StoredNotification> loadAll() = 0;
    // Not used by the centre.
    virtual void update(const StoredNotification& notification) = 0;
    virtual void remove(const boost::uuids::uuid& id) = 0;
    virtual void clear() = 0;
};

}  // namespace Notification
