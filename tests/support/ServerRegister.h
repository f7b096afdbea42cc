#pragma once

#include <QString>

// The tests run on the engine AGV_TEST_ENGINE names: "sqlite" (the default) or "postgresql", the server
// the PG* variables name. On the server every register is a fresh schema of its own, named in the
// directory's agenstvo.conf, so that a test's register is as new as a new SQLite file.
namespace ServerRegister {
bool active();
// Makes a new empty schema and points the directory's register at it; returns the schema's name, or an
// empty text on SQLite, where nothing is done.
QString prepare(const QString &directory);
// Drops the schema with everything in it.
void drop(const QString &schema);
} // namespace ServerRegister
