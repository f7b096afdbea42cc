#include "store/WholeFile.h"

#include "store/StoreError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

WholeFile::WholeFile(const QString &path) : m_file(path), m_path(path)
{
    if (!m_file.open(QIODevice::WriteOnly))
        throw StoreError(u"Файл %1 не создаётся: %2"_s.arg(path, m_file.errorString()));
}

void WholeFile::write(const QByteArray &bytes)
{
    errno = 0;
    if (m_file.write(bytes) != bytes.size())
        fail();
}

// QSaveFile::commit() sees neither a failure of the flush it makes itself nor one of its sync: both are
// made and checked first.
void WholeFile::commit()
{
    errno = 0;
    if (m_file.error() != QFileDevice::NoError || !m_file.flush())
        fail();
    if (m_file.handle() >= 0 && ::fsync(m_file.handle()) != 0 && errno != EINVAL)
        fail();
    if (!m_file.commit())
        throw StoreError(u"Файл %1 не записывается: %2"_s.arg(m_path, m_file.errorString()));
}

// A write cut short leaves Qt without the system's reason; errno still holds it.
void WholeFile::fail()
{
    const QString reason = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : m_file.errorString();
    m_file.cancelWriting();
    throw StoreError(u"Файл %1 не записывается: %2"_s.arg(m_path, reason));
}
