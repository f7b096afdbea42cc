#pragma once

#include <QString>

// The commands that move a register between its file and a server, printing to stdout and stderr; each
// returns the program's exit code.

// --copy-to-server: the register file of the directory into the empty server register its settings name.
int copyToServer(const QString &directory);
// --copy-from-server FILE: the server register the directory's settings name into a new or empty file.
int copyFromServer(const QString &directory, const QString &filePath);
