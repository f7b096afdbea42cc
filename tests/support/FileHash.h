#pragma once

#include <QByteArray>
#include <QString>

// The SHA-256 of a file's bytes, to tell whether anything rewrote it; empty when it cannot be read.
QByteArray fileHash(const QString &path);
