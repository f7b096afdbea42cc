#pragma once

#include <QString>
#include <memory>

class Engine;
struct OpenOptions;

// Which engine holds the register of an alias directory. By default the SQLite file in the directory; a
// shared register on a PostgreSQL server is named by the environment variable (a postgresql:// URI) or by
// the settings file agenstvo.conf in the directory (engine=postgresql and a libpq connection string or a
// service name), the variable winning. No password is ever kept here: libpq's ~/.pgpass, service file and
// PG* variables supply whatever the connection string leaves out.
struct RegisterConnection
{
    static constexpr const char16_t *settingsFile = u"agenstvo.conf";
    static constexpr const char *environmentVariable = "AGENSTVO_DATABASE_URL";

    enum class Kind { File, Server };
    Kind kind = Kind::File;
    QString connectionString; // for a server: libpq's key=value pairs or a URI; empty takes libpq's defaults

    // StoreError when the settings name an engine the program does not have, or the variable is no URI.
    static RegisterConnection of(const QString &directory);
};

// The engine for the register of the directory, not yet connected.
std::unique_ptr<Engine> makeEngine(const QString &directory);
// The engine of a register file at this path, whatever the settings name.
std::unique_ptr<Engine> makeFileEngine(const QString &filePath, const OpenOptions &options);
std::unique_ptr<Engine> makeFileEngine(const QString &filePath);
// The engine of the shared register the directory's settings name; StoreError when they name none.
std::unique_ptr<Engine> makeServerEngine(const QString &directory);
