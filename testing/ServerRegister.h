#pragma once

#include <QString>

class Database;

// The tests run on the engine AGV_TEST_ENGINE names: "sqlite" (the default) or "postgresql", the server
// the PG* variables name. On the server every register is a fresh schema of its own, named in the
// directory's agenstvo.conf, so that a test's register is as new as a new SQLite file. The benchmark
// makes its server registers the same way.
namespace ServerRegister {
bool active();
// Makes a new empty schema and points the directory's register at it; returns the schema's name, or an
// empty text on SQLite, where nothing is done.
QString prepare(const QString &directory);
// The same on the server whatever AGV_TEST_ENGINE says. With a role, the schema is that role's and the
// register's sessions act as it (SET ROLE at connection), as an operator without a superuser's rights.
QString prepareSchema(const QString &directory, const QString &prefix = QStringLiteral("agv_"),
                      const QString &role = {});
// Drops the schema with everything in it.
void drop(const QString &schema);
// Runs one statement on a connection of its own to the server's database; ends the process if it fails.
void run(const QString &sql);
// The exit code of a run that found no server and no PG* setting naming one: it is skipped, not failed.
constexpr int noServerExitCode = 77;
// Ends the process unless the server answers: with noServerExitCode and one line on how to run it where
// no PG* setting names a server, else as a failure with the engine's words. Checked once per process.
void requireServer();
// A setting of the register's own server session (current_setting).
QString setting(Database &db, const QString &name);
} // namespace ServerRegister
