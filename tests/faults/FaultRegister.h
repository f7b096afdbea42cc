#pragma once

#include "store/Database.h"
#include "store/PhoneRules.h"
#include "store/register/RowBatch.h"
#include "store/StoreError.h"
#include "store/TextFold.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QString>

// The register the fault tests work on: row n holds values that follow from n alone, so a check can tell
// an old value from a new one without keeping a copy of the file.
namespace FaultRegister {

using namespace Qt::StringLiterals;

inline QString phoneOf(qint64 num)
{
    return u"%1-%2, 7%3"_s.arg(num / 1000).arg(num % 1000, 3, 10, QChar(u'0')).arg(num % 97, 2, 10, QChar(u'0'));
}
inline QString statusOf(qint64 num) { return num % 2 ? u"Агенство"_s : u"Посредник"_s; }
inline QString nameOf(qint64 num) { return u"Имя %1"_s.arg(num); }
inline QString addressOf(qint64 num) { return u"ул. Дальняя, %1"_s.arg(num); }

// The values a write-back puts over row n.
inline QString newPhoneOf(qint64 num) { return u"9 %1"_s.arg(num); }
inline QString newNameOf(qint64 num) { return u"Новое имя %1"_s.arg(num); }
inline QString newAddressOf(qint64 num) { return u"пр. Новый, %1"_s.arg(num); }

// Fills a fresh register in `directory` with rows 1..rows, with right phone keys and no marks, and
// puts copies of every `copyEvery`-th row, with new values, in the scratch table.
inline void build(const QString &directory, qint64 rows, qint64 copyEvery)
{
    Database db(directory);
    RowBatch batch(db, RowBatch::Marks::Cleared);
    QSqlQuery copy = db.prepare(u"INSERT INTO TempSelect (Teleph2, Status2, Name2, AddressMemo2, TelNoSpase2, "
                                "Sel2, NumOld) VALUES (?, ?, ?, ?, ?, '0', ?)"_s);
    for (qint64 n = 1; n <= rows; ++n) {
        // A fresh register numbers its rows from 1 in the order they are added.
        if (batch.add({phoneOf(n), statusOf(n), nameOf(n), addressOf(n)}) != n)
            throw StoreError(u"row %1 got another number"_s.arg(n));
        if (n % copyEvery == 0) {
            db.execPrepared(copy, {newPhoneOf(n), statusOf(n + 1), newNameOf(n), newAddressOf(n),
                                          StripDigitSeparators(newPhoneOf(n)), QString::number(n)});
        }
    }
    batch.commit();
}

inline QString filePath(const QString &directory)
{
    return QDir(directory).filePath(QString::fromUtf16(Database::fileName));
}

// A fresh copy of the register file in `directory` (emptied first).
inline bool copyTo(const QString &source, const QString &directory)
{
    QDir(directory).removeRecursively();
    return QDir().mkpath(directory) && QFile::copy(filePath(source), filePath(directory));
}

// Starts the driver and waits until it says it has begun its operation.
// What it printed after that is kept in `rest`.
inline bool startDriver(QProcess &process, const QStringList &arguments, const QString &program = {},
                        QByteArray *rest = nullptr)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program.isEmpty() ? QStringLiteral(AGV_REGISTER_DRIVER) : program, arguments);
    if (!process.waitForStarted(30000))
        return false;
    QByteArray seen;
    while (!seen.contains("started\n")) {
        if (!process.waitForReadyRead(60000))
            return false;
        seen += process.readAllStandardOutput();
    }
    if (rest)
        *rest = seen.mid(seen.indexOf("started\n") + 8);
    return true;
}

} // namespace FaultRegister
