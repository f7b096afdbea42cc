/*
 * Hashes the whole content, read into memory at once; an empty file still gives a 32-byte digest,
 * unlike an unreadable one.
 */
#include "support/FileHash.h"

#include <QCryptographicHash>
#include <QFile>

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}
