// Transactions of a connection (made by Connection::transaction).
//
// The first transaction taken on a connection is a TopmostTransaction (BEGIN,
// COMMIT, ROLLBACK); every transaction taken while it is active is an
// InnerTransaction, a named savepoint inside it. A transaction released while
// still active rolls itself back, so the usual pattern is: take it, run the
// statements, commit; on an exception, roll back (or let it go) and rethrow.
//
// A transaction holds its connection weakly ("transaction: owner is dead" once
// it is gone) and must be ended or released before the connection. It may be
// committed, rolled back or released on any thread that can take the
// connection's lock.
#pragma once

#include "corvane/SQLiteConnection.h"

#include <boost/weak_ptr.hpp>

#include <atomic>
#include <string>

namespace corvane {
namespace sqlite {

class Transaction {
public:
    using LockType = Connection::LockType;

    virtual ~Transaction() = default;

    ConnectionPtr owner() const;

    // When active: commits and becomes inactive. A refused commit throws and
    // leaves the transaction active. Inactive: nothing.
    void commit(LockType& lock);
    // When active: rolls back and becomes inactive, whatever SQLite answers.
    void rollback(LockType& lock);
    void commit();
    // Never throws.
    void rollback();
    bool isActive() const { return active_; }

protected:
    explicit Transaction(const ConnectionPtr& owner) : owner_(owner) {}

    // Marks the opening SQL as run; "transaction: already active" when it was.
    void activate();
    // For the destructors of the derived classes: rolls back when still active.
    void rollbackOnRelease() noexcept;

    virtual void doCommit(LockType& lock) = 0;
    // Swallows every failure.
    virtual void doRollback(LockType& lock) = 0;

    // Runs one of the transaction's own statements on the owner.
    void run(LockType& lock, const std::string& sql);

private:
    boost::weak_ptr<Connection> owner_;
    std::atomic<bool> active_{false};
};

class TopmostTransaction : public Transaction {
public:
    ~TopmostTransaction() override;

protected:
    // Runs BEGIN under the caller's lock.
    TopmostTransaction(LockType& lock, const ConnectionPtr& owner);

    void doCommit(LockType& lock) override;
    void doRollback(LockType& lock) override;
};

class InnerTransaction : public Transaction {
public:
    ~InnerTransaction() override;

    // 16 upper-case hexadecimal digits; the savepoint is "sp" + id.
    const std::string& id() const { return id_; }

protected:
    // Opens the savepoint under the caller's lock and keeps `topmost` alive.
    InnerTransaction(LockType& lock, const ConnectionPtr& owner, TransactionPtr topmost);

    void doCommit(LockType& lock) override;
    void doRollback(LockType& lock) override;

private:
    TransactionPtr topmost_;
    std::string id_;
};

}  // namespace sqlite
}  // namespace corvane
