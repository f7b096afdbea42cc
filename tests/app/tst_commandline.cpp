/*
 * Runs the built program once per table row and compares its printed text and exit code with what
 * a script would rely on. initTestCase prepares a sound register, a damaged copy of the same rows
 * and the path of a register that does not exist. Each row of printsAndExits_data picks one of
 * them for the environment, gives the arguments and holds a pattern for the output. Whatever the
 * arguments, printsAndExits also checks that the missing register was not created and the sound
 * one not modified.
 */
#include "store/Database.h"
#include "store/register/RowBatch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The program's command line as a shell or a script sees it: exit codes and Russian texts. None of these
// runs needs a window system: the program is started as a service starts it, with no display.
class CommandLineTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void printsAndExits_data();
    void printsAndExits();

private:
    // Also the working directory of the started program, so a relative name such as "sound" after
    // --register resolves here.
    QTemporaryDir m_work;
    QString m_sound;
    QString m_damaged;
    // Only the path is set; nothing may ever create it, since each run ends by checking that it is
    // still absent.
    QString m_missing;
    QString m_runtime;
};

void CommandLineTest::initTestCase()
{
    m_sound = m_work.filePath(u"sound"_s);
    m_damaged = m_work.filePath(u"damaged"_s);
    m_missing = m_work.filePath(u"missing"_s);
    m_runtime = m_work.filePath(u"run"_s);
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const QString &directory : {m_sound, m_damaged}) {
        QVERIFY(QDir().mkpath(directory));
        // The database is closed at the end of each pass, so the damage below is done to a
        // finished file that nothing holds open.
        Database db(directory);
        RowBatch batch(db);
        // The 300-character texts alone come to 45,000 bytes, which makes the file long enough for
        // the damage below to fall inside it.
        for (int i = 0; i < 150; ++i)
            batch.add({u"%1-22-33"_s.arg(100 + i), u"Агенство"_s, u"Название %1"_s.arg(i), u"x"_s.repeated(300)});
        batch.commit();
    }
    QFile damaged(QDir(m_damaged).filePath(QString::fromUtf16(Database::fileName)));
    // ReadWrite keeps the existing content, where WriteOnly alone would truncate the file.
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    // Overwrites bytes 12288 to 28671. The start of the file, with the SQLite header, stays whole,
    // so it still opens as a database and the fault is left for the check to find.
    damaged.seek(3 * 4096);
    damaged.write(QByteArray(4 * 4096, '\x11'));
}

void CommandLineTest::printsAndExits_data()
{
    QTest::addColumn<QString>("environmentRegister"); // sound, damaged, missing
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The pattern is searched for anywhere in the text; rows that start with ^ and end with \n$
    // allow nothing else to be printed.
    QTest::addColumn<QString>("output"); // a pattern for what is printed, stdout then stderr

    QTest::newRow("check, sound") << u"sound"_s << QStringList{u"--check"_s} << 0
                                  << u"Записей: 150\nРазмер файла: \\d+ байт\nПолная проверка: ошибок нет"_s;
    QTest::newRow("check, damaged") << u"damaged"_s << QStringList{u"--check"_s} << 1
                                    << u"Полная проверка: файл реестра повреждён.\n  \\S"_s;
    QTest::newRow("check, missing") << u"missing"_s << QStringList{u"--check"_s} << 1
                                    << u"Полная проверка: реестра нет.\n  Каталог реестра .*missing не найден"_s;
    // The two sources name different registers, so the result tells which was used: 150 rows can
    // only come from the option. The next row swaps them and uses the joined form, placed after
    // --check.
    QTest::newRow("register wins over environment")
        << u"missing"_s << QStringList{u"--register"_s, u"sound"_s, u"--check"_s} << 0 << u"Записей: 150"_s;
    QTest::newRow("register option, damaged")
        << u"sound"_s << QStringList{u"--check"_s, u"--register=damaged"_s} << 1 << u"повреждён"_s;
    // The version is escaped because its dots would otherwise match any character.
    QTest::newRow("version") << u"sound"_s << QStringList{u"--version"_s} << 0
                             << u"^agenstvo %1\n$"_s.arg(QRegularExpression::escape(QStringLiteral(AGV_VERSION)));
    // A dot does not match a line break, so [\s\S]* is used to span lines; the pattern also fixes
    // the order in which the options are listed.
    QTest::newRow("help") << u"sound"_s << QStringList{u"--help"_s} << 0
                          << u"Использование: .*\\[параметры\\][\\s\\S]*--register <каталог>[\\s\\S]*--lookup <номер>"
                             "[\\s\\S]*--copy-to-server[\\s\\S]*--copy-from-server <файл>"_s;
    QTest::newRow("unknown option") << u"sound"_s << QStringList{u"--check"_s, u"--bogus"_s} << 1
                                    << u"Неизвестный параметр «bogus»"_s;
    QTest::newRow("missing value") << u"sound"_s << QStringList{u"--check"_s, u"--register"_s} << 1
                                   << u"После «--register» не указано значение"_s;
    // A wrong command line is told before any window would be needed.
    QTest::newRow("unknown option alone")
        << u"missing"_s << QStringList{u"--bogus"_s} << 1 << u"^agenstvo: Неизвестный параметр «bogus».\n$"_s;
    QTest::newRow("unknown short option")
        << u"missing"_s << QStringList{u"-x"_s} << 1 << u"Неизвестный параметр «x»"_s;
    QTest::newRow("stray argument") << u"missing"_s << QStringList{u"111-22-33"_s} << 1
                                    << u"^Лишний аргумент «111-22-33».\n$"_s;
    QTest::newRow("register without value")
        << u"missing"_s << QStringList{u"--register"_s} << 1 << u"После «--register» не указано значение"_s;
    QTest::newRow("lookup without value")
        << u"missing"_s << QStringList{u"--lookup"_s} << 1 << u"После «--lookup» не указано значение"_s;
    QTest::newRow("empty register")
        << u"missing"_s << QStringList{u"--register"_s, QString()} << 1
        << u"^Каталог реестра не указан: после «--register» пустое значение.\n$"_s;
    // The empty value must not make the option take the following --check as its directory.
    QTest::newRow("empty register, joined") << u"missing"_s << QStringList{u"--register="_s, u"--check"_s}
                                            << 1 << u"^Каталог реестра не указан"_s;
    QTest::newRow("empty copy file") << u"sound"_s << QStringList{u"--copy-from-server="_s} << 1
                                     << u"^Файл реестра не указан"_s;
    QTest::newRow("empty number") << u"missing"_s << QStringList{u"--lookup"_s, QString()} << 1
                                  << u"^Номер телефона не указан: после «--lookup» пустое значение.\n$"_s;
    QTest::newRow("blank number") << u"missing"_s << QStringList{u"--lookup=  "_s} << 1
                                  << u"^Номер телефона не указан"_s;
    QTest::newRow("number without a digit") << u"missing"_s << QStringList{u"--lookup"_s, u"тел. -"_s} << 1
                                            << u"^В номере «тел. -» нет ни одной цифры"_s;
    // This command line is valid, so the run gets past the argument checks and fails only because
    // it has no display and no running program to take the number.
    QTest::newRow("lookup, no program running, no display")
        << u"missing"_s << QStringList{u"--lookup"_s, u"111-22-33"_s} << 1
        << u"^Окна программы негде показать"_s;
    // Options of Qt's own, with or without a value, must not be reported as unknown, and --check
    // must still work among them.
    QTest::newRow("window system options are left to it")
        << u"sound"_s << QStringList{u"-style"_s, u"fusion"_s, u"--check"_s, u"-reverse"_s} << 0
        << u"Записей: 150"_s;
    QTest::newRow("check and lookup") << u"sound"_s << QStringList{u"--check"_s, u"--lookup"_s, u"1"_s} << 1
                                      << u"не используются вместе"_s;
    QTest::newRow("copy and check") << u"sound"_s << QStringList{u"--copy-to-server"_s, u"--check"_s} << 1
                                    << u"Параметры --check и --copy-to-server не используются вместе"_s;
    // The sound register's directory names no server, so both copy directions must stop with that
    // explanation.
    QTest::newRow("copy to no server") << u"sound"_s << QStringList{u"--copy-to-server"_s} << 1
                                       << u"^Реестр не скопирован на сервер. Общий реестр на сервере не указан"_s;
    QTest::newRow("copy from no server") << u"sound"_s << QStringList{u"--copy-from-server=копия.sqlite"_s} << 1
                                         << u"не скопирован с сервера в файл .*копия.sqlite. Общий реестр"_s;
}

void CommandLineTest::printsAndExits()
{
    QFETCH(QString, environmentRegister);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"AGENSTVOVIVAZU"_s, m_work.filePath(environmentRegister));
    // With a runtime directory used by these runs alone, no program running for the user can be
    // found and handed a number.
    env.insert(u"XDG_RUNTIME_DIR"_s, m_runtime);
    // Removed because the test may itself run on a desktop, and an inherited display would let the
    // program open its windows instead of ending.
    for (const QString &name :
         {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"XDG_SESSION_TYPE"_s})
        env.remove(name);
    const QString soundFile = QDir(m_sound).filePath(QString::fromUtf16(Database::fileName));
    // Taken before the run and compared after it, so that a check which writes to the register
    // fails the row.
    const QDateTime soundModified = QFileInfo(soundFile).lastModified();

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(m_work.path());
    program.start(QStringLiteral(AGV_PROGRAM), arguments);
    // A run that stays open instead of ending fails here after 30 seconds.
    QVERIFY(program.waitForFinished(30000));
    const QString printed =
        QString::fromUtf8(program.readAllStandardOutput()) + QString::fromUtf8(program.readAllStandardError());
    // Checked before the exit code, so that a failing row shows what the program printed.
    QVERIFY2(QRegularExpression(output).match(printed).hasMatch(), qPrintable(printed));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    QVERIFY(!QFileInfo::exists(m_missing)); // a check never makes a register
    QCOMPARE(QFileInfo(soundFile).lastModified(), soundModified);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
