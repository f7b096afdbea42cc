#pragma once

#include <functional>
#include <QString>

class Database;

// The throwaway cluster pg_virtualenv made ("15/regress"), which the load test and the benchmark may stop
// under their operators and set up for many connections; any other server is left as it is.
namespace ServerCluster {

// A function that stops the register's server immediately and starts it again, returning whether both
// went through; an empty function where the server is not such a throwaway cluster.
std::function<bool()> immediateStop(Database &db);

// Makes the server take `connections` connections besides those it keeps for superusers and those open
// now: on a throwaway cluster by raising max_connections and restarting it (the connection of `db` is
// lost with it, and the next command connects again). Returns an empty text when the server takes them,
// else why not.
QString makeRoomFor(Database &db, int connections);

} // namespace ServerCluster
