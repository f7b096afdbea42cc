/*
 * Copies a whole register between its file and a server, in either direction, with exit code 0
 * when it is copied and 1 when a StoreError stops it. Both commands open a source and a target
 * Database, pass them to CopyRegister() with a PrintedProgress, and let copied() print the counts
 * and places. Progress and errors go to stderr, so stdout carries just the result.
 */
#include "app/CopyCommands.h"

#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/engine/RegisterConnection.h"
#include "store/Progress.h"
#include "store/register/RegisterCopy.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void print(FILE *stream, const QString &text)
{
    fputs(qUtf8Printable(text + u'\n'), stream);
    // Flushed line by line, so that progress shows at once even through a pipe.
    fflush(stream);
}

// How far a copy of a large register has come, in tenths, on stderr.
class PrintedProgress final : public Progress
{
public:
    static constexpr qint64 shownFrom = 100000;

    void begin(const QString &what, qint64 total) override
    {
        m_total = total;
        m_shown = 0;
        if (m_total >= shownFrom)
            print(stderr, what);
    }

    // Prints when a new tenth is reached: with a total of 250000, 60000 done gives 60000 * 10 /
    // 250000 = 2, printed as 20%, and the next line waits for 75000. The early return for small
    // totals also keeps a zero total out of the division.
    bool advance(qint64 done) override
    {
        if (m_total < shownFrom)
            return true;
        const qint64 tenths = done * 10 / m_total;
        if (tenths > m_shown) {
            m_shown = tenths;
            print(stderr, u"  %1 из %2 (%3%)"_s.arg(done).arg(m_total).arg(tenths * 10));
        }
        return true;
    }

private:
    qint64 m_total = 0;
    qint64 m_shown = 0;
};

int copied(const CopiedRegister &result, const Database &from, const Database &to)
{
    print(stdout, u"Скопировано: записей %1, статусов %2."_s.arg(result.rows).arg(result.statuses));
    print(stdout, u"Из: %1"_s.arg(from.location()));
    print(stdout, u"В: %1"_s.arg(to.location()));
    return 0;
}

} // namespace

int copyToServer(const QString &directory)
{
    const QString file = QDir(directory).filePath(QString::fromUtf16(Database::fileName));
    try {
        if (!QFileInfo(file).isFile())
            throw StoreError(u"Файла реестра %1 нет: копировать нечего."_s.arg(file));
        std::unique_ptr<Engine> server = makeServerEngine(directory);
        Database from(directory, makeFileEngine(file));
        Database to(directory, std::move(server));
        PrintedProgress progress;
        return copied(CopyRegister(from, to, &progress), from, to);
    } catch (const StoreError &error) {
        print(stderr, u"Реестр не скопирован на сервер. %1"_s.arg(error.message()));
        return 1;
    }
}

int copyFromServer(const QString &directory, const QString &filePath)
{
    const QFileInfo target(filePath);
    // Noted before the target database is opened, since opening can create the file; it decides
    // below whether a failed copy removes it.
    const bool existed = target.exists();
    try {
        if (existed && !target.isFile())
            throw StoreError(u"%1 — не файл."_s.arg(filePath));
        if (!target.dir().exists())
            throw StoreError(u"Каталога %1 нет."_s.arg(target.absolutePath()));
        std::unique_ptr<Engine> server = makeServerEngine(directory);
        std::unique_ptr<Database> from = std::make_unique<Database>(directory, std::move(server));
        int result = 1;
        // The target database lives inside this block, so it is closed before the handler removes
        // its files.
        try {
            Database to(target.absolutePath(), makeFileEngine(filePath));
            PrintedProgress progress;
            result = copied(CopyRegister(*from, to, &progress), *from, to);
        } catch (const StoreError &) {
            // A file the command made holds nothing of the copy: it goes again.
            if (!existed) {
                for (const QString &suffix : {u""_s, u"-journal"_s, u"-wal"_s, u"-shm"_s})
                    QFile::remove(filePath + suffix);
            }
            // Passed on to the outer handler, which prints the message and returns 1.
            throw;
        }
        return result;
    } catch (const StoreError &error) {
        print(stderr, u"Реестр не скопирован с сервера в файл %1. %2"_s.arg(filePath, error.message()));
        return 1;
    }
}
