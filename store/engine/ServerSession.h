#pragma once

#include <QString>

class Database;
class Progress;

// What an engine whose database lies on a server does for the session beside the rest: its connection
// may drop, and its planner keeps statistics of the rows.
class ServerSession
{
public:
    virtual ~ServerSession() = default;

    // Before a statement outside a transaction: a connection the server dropped is made again.
    // StoreError while the server cannot be reached.
    virtual void restoreConnection(const Database &db) const = 0;
    // The same before a command, and a session on a server that takes no writes moves to one that does
    // (its standby promoted, or another server it names answering again), its marks with it. Between
    // statements only, so that none runs on a session of another kind than it was written for. True when
    // the session is on a new connection that holds marks.
    virtual bool followWrites(const Database &db) const
    {
        restoreConnection(db);
        return false;
    }
    // The last statement found the connection dropped by the server (or none is open).
    virtual bool connectionLost(const Database &db) const = 0;
    // What the operator is told when a connection made again has lost the session's search marks or
    // scratch copies with the old one.
    virtual QString lostRowsNote() const = 0;
    // After many rows were added at once, outside the transaction: the planner learns of them, `progress`
    // (or null) hearing how far the server has come.
    virtual void afterBulkLoad(Database &db, Progress *progress) const = 0;
};
