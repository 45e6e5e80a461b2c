// The vocabulary in which the import speaks to the application: the sign-in
// state, the result codes, the two callback records and the handle of one
// stored subscription. They are nested in the application facade, whose
// operations come with the import core's loading and subscription work.
//
// Callbacks are called on the import's threads (load, I/O, download); an
// empty member is skipped. The records are copied by value when handed on.
#pragma once

#include "corvane/instagram2/photo.h"
#include "corvane/instagram2/subscription.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace corvane {
namespace instagram2 {

class ApplicationContext {
public:
    enum AuthState {
        NotAuthenticated = 0,
        TwoFactorRequired = 1,
        Authenticated = 2,
        CheckpointRequired = 3,
    };

    // Values below 15 other than 0 end a subscription's processing; the
    // import processes set them.
    enum ErrorCode : int {
        success = 0,
        DatabaseDowngradeError = 15,
        DatabaseUnsupportedVersionError = 16,
        DatabaseCreateError = 17,
        DatabaseLoadError = 18,
        DatabaseBackupError = 19,
    };

    using AuthCallback =
        boost::function<void(AuthState, const std::string& userName, const std::string& detail)>;

    class UserHandle;

    struct LoadFolderCallback {
        boost::function<void(const boost::shared_ptr<const UserHandle>&)> user;
        boost::function<void(ErrorCode)> finish;
    };

    struct LoadUserCallback {
        boost::function<void(const boost::shared_ptr<const Subscription>&)> subscription;
        boost::function<void(const boost::shared_ptr<const Photo>&)> photo;
        boost::function<void(ErrorCode)> finish;
        boost::function<void(const boost::shared_ptr<const Photo>&, int)> photoAdded;
        // The subscription's query text once resolved, and a flag.
        boost::function<void(const std::string&, bool)> queryResolved;
        boost::function<void(const boost::shared_ptr<const Photo>&, double)> photoProgress;
    };

    // The handle of one stored subscription.
    class UserHandle {
    public:
        virtual boost::shared_ptr<Subscription> subscription() const = 0;
        virtual void load(LoadUserCallback callback) = 0;
        virtual ~UserHandle() = default;
    };
};

}  // namespace instagram2
}  // namespace corvane
