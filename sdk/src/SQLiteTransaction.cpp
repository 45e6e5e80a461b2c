/*
 * Wraps SQLite transactions in objects that roll back when destroyed unless they were committed.
 * The topmost kind uses BEGIN and COMMIT; the inner kind uses a savepoint, since SQLite does not
 * nest BEGIN. The base class tracks in active_ whether there is something to end, and the
 * subclasses supply the SQL.
 */
#include "corvane/SQLiteTransaction.h"

#include <boost/format.hpp>
#include <boost/throw_exception.hpp>

#include <cstdint>
#include <stdexcept>

namespace corvane {
namespace sqlite {

ConnectionPtr Transaction::owner() const {
    ConnectionPtr connection = owner_.lock();
    if (!connection) BOOST_THROW_EXCEPTION(std::runtime_error("transaction: owner is dead"));
    return connection;
}

void Transaction::commit(LockType& lock) {
    if (!active_) return;
    doCommit(lock);
    // Reached only if doCommit did not throw; after a failed commit the transaction stays active
    // and the destructor still rolls it back.
    active_ = false;
}

void Transaction::rollback(LockType& lock) {
    if (!active_) return;
    doRollback(lock);
    active_ = false;
}

void Transaction::commit() {
    const ConnectionPtr connection = owner();
    LockType lock(*connection);
    commit(lock);
}

void Transaction::rollback() {
    try {
        const ConnectionPtr connection = owner();
        LockType lock(*connection);
        rollback(lock);
    } catch (...) {
        // Only a dead owner gets here; there is nothing left to roll back.
    }
}

void Transaction::activate() {
    if (active_) BOOST_THROW_EXCEPTION(std::runtime_error("transaction: already active"));
    active_ = true;
}

// Called from the subclass destructors, because doRollback no longer dispatches to the subclass
// once the base destructor runs.
void Transaction::rollbackOnRelease() noexcept {
    if (active_) rollback();
}

void Transaction::run(LockType& lock, const std::string& sql) {
    owner()->execute(lock, sql);
}

TopmostTransaction::TopmostTransaction(LockType& lock, const ConnectionPtr& owner)
    : Transaction(owner) {
    run(lock, "BEGIN TRANSACTION");
    // Set only after BEGIN succeeded, so active_ never stands for a transaction that was not
    // opened.
    activate();
}

TopmostTransaction::~TopmostTransaction() {
    rollbackOnRelease();
}

void TopmostTransaction::doCommit(LockType& lock) {
    run(lock, "COMMIT TRANSACTION");
}

void TopmostTransaction::doRollback(LockType& lock) {
    try {
        run(lock, "ROLLBACK TRANSACTION");
    } catch (...) {
        // The transaction counts as ended either way.
    }
}

// Holding topmost_ keeps the outer transaction from being destroyed, and so rolled back, before
// this one. The object's address makes the savepoint name unique among live transactions: address
// 0x7F20 gives sp0000000000007F20.
InnerTransaction::InnerTransaction(LockType& lock, const ConnectionPtr& owner,
                                   TransactionPtr topmost)
    : Transaction(owner),
      topmost_(std::move(topmost)),
      id_((boost::format("%016X") % reinterpret_cast<std::uintptr_t>(this)).str()) {
    run(lock, (boost::format("SAVEPOINT sp%1%") % id_).str());
    activate();
}

InnerTransaction::~InnerTransaction() {
    rollbackOnRelease();
}

void InnerTransaction::doCommit(LockType& lock) {
    // Releasing only folds the changes into the enclosing transaction; they become permanent when
    // the outermost one commits.
    run(lock, (boost::format("RELEASE SAVEPOINT sp%1%") % id_).str());
}

void InnerTransaction::doRollback(LockType& lock) {
    try {
        run(lock, (boost::format("ROLLBACK TRANSACTION TO SAVEPOINT sp%1%") % id_).str());
    } catch (...) {
        // The savepoint counts as ended either way.
    }
}

}  // namespace sqlite
}  // namespace corvane
