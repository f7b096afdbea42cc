/*
 * Turns the process arguments into a CommandLine, or ends the program with a message when they
 * can't be used. read() strips the window system's options, lets QCommandLineParser take the rest
 * apart under a temporary Russian translator, then applies the program's own rules: one command at
 * a time, no positional arguments, no empty values. The fields are filled after those checks.
 * checkReport() stands apart: it turns the result of a full check into printable lines, with
 * verdictLine() choosing the wording.
 */
#include "app/CommandLine.h"

#include "store/Alias.h"
#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/engine/RegisterConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace {

// The parser's own texts (usage, headings, its errors and built-in options) in Russian, without a
// translation file.
class ParserTexts : public QTranslator
{
public:
    // Looks the English source text up in a table whose keys must match Qt's texts to the letter.
    // A text not found gives a null string, at which Qt falls back to the source text.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QCommandLineParser") != 0)
            return {};
        static const QHash<QByteArray, QString> texts{
            {"Usage: %1", u"Использование: %1"_s},
            {"[options]", u"[параметры]"_s},
            {"Options:", u"Параметры:"_s},
            {"Arguments:", u"Аргументы:"_s},
            {"Displays help on commandline options.", u"Показать справку по параметрам командной строки."_s},
            {"Displays help including Qt specific options.", u"Показать справку, включая параметры Qt."_s},
            {"Displays version information.", u"Показать версию программы."_s},
            {"Unknown option '%1'.", u"Неизвестный параметр «%1»."_s},
            {"Unknown options: %1.", u"Неизвестные параметры: %1."_s},
            {"Missing value after '%1'.", u"После «%1» не указано значение."_s},
            {"Unexpected value after '%1'.", u"Лишнее значение после «%1»."_s},
        };
        return texts.value(QByteArray(sourceText));
    }
    // A translator without a loaded file counts as empty by default, though this one has texts to
    // give.
    bool isEmpty() const override { return false; }
};

// Ends the process, so the checks in read() go on without a return after a refusal. exit() doesn't
// unwind the stack: local objects of the callers are not destroyed.
[[noreturn]] void refuse(const QString &text)
{
    fputs(qUtf8Printable(text + u'\n'), stderr);
    ::exit(1);
}

// The arguments without the options that QGuiApplication and QApplication take for themselves.
QStringList withoutWindowSystemOptions(const QStringList &arguments)
{
    // Options that take a value, either as the next argument or joined with an equals sign. The
    // names stand without dashes, since one dash and two are treated alike.
    static const QStringList withValue{u"platform"_s,        u"platformpluginpath"_s,
                                       u"platformtheme"_s,   u"plugin"_s,
                                       u"qwindowgeometry"_s, u"geometry"_s,
                                       u"qwindowtitle"_s,    u"title"_s,
                                       u"qwindowicon"_s,     u"icon"_s,
                                       u"display"_s,         u"style"_s,
                                       u"stylesheet"_s,      u"session"_s};
    static const QStringList alone{u"reverse"_s, u"widgetcount"_s, u"nograb"_s, u"dograb"_s, u"sync"_s};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Everything from the double dash on is kept, since nothing after it is an option.
        if (argument == u"--"_s) {
            kept.append(arguments.mid(i));
            break;
        }
        // The program's path at index 0 is kept, as the parser expects it there. From «app
        // -platform offscreen --check» the loop keeps «app --check»; «-style=fusion» drops just
        // itself.
        if (i > 0 && argument.startsWith(u'-')) {
            const QString name = argument.mid(argument.startsWith(u"--"_s) ? 2 : 1).section(u'=', 0, 0);
            const bool valueJoined = argument.contains(u'=');
            if (alone.contains(name) && !valueJoined)
                continue;
            if (withValue.contains(name)) {
                // Skips the value as well. If the option is the last argument, the index passes
                // the end and the loop stops.
                if (!valueJoined)
                    ++i;
                continue;
            }
        }
        kept.append(argument);
    }
    return kept;
}

bool hasDigit(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

// A server register has no file to speak of, so its verdicts have their own wording, and there
// Missing and Unreadable share one text. Both switches go without a default, so that a compiler
// can warn about a new verdict that has no text.
QString verdictLine(const FullCheck &check)
{
    if (check.onServer) {
        switch (check.verdict) {
        case FullCheck::Verdict::Sound:
            return u"Полная проверка: ошибок нет, реестр исправен."_s;
        case FullCheck::Verdict::Damaged:
            return u"Полная проверка: реестр на сервере повреждён."_s;
        case FullCheck::Verdict::NotRegister:
            return u"Полная проверка: база данных на сервере не является реестром."_s;
        case FullCheck::Verdict::Missing:
        case FullCheck::Verdict::Unreadable:
            return u"Полная проверка: реестр на сервере не удалось прочитать."_s;
        }
    }
    switch (check.verdict) {
    case FullCheck::Verdict::Sound:
        return u"Полная проверка: ошибок нет, реестр исправен."_s;
    case FullCheck::Verdict::Damaged:
        return u"Полная проверка: файл реестра повреждён."_s;
    case FullCheck::Verdict::NotRegister:
        return u"Полная проверка: файл не является реестром."_s;
    case FullCheck::Verdict::Missing:
        return u"Полная проверка: реестра нет."_s;
    case FullCheck::Verdict::Unreadable:
        return u"Полная проверка: файл реестра не удалось прочитать."_s;
    }
    return {};
}

} // namespace

CommandLine CommandLine::read()
{
    ParserTexts texts;
    // Installed before the parser is set up, since addHelpOption() and addVersionOption()
    // translate their descriptions as they are called.
    QCoreApplication::installTranslator(&texts);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Реестр агентств недвижимости и частных посредников: кто стоит за номером "
                                     "телефона."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption registerOption(
        u"register"_s,
        u"Каталог реестра; без параметра — каталог из переменной окружения %1, иначе %2 в каталоге данных "
        "пользователя."_s.arg(QString::fromLatin1(Alias::environmentVariable), QString::fromUtf16(Alias::name)),
        u"каталог"_s);
    const QCommandLineOption checkOption(
        u"check"_s, u"Полностью проверить реестр, не открывая окон и ничего не меняя: вывести число записей, размер "
                    "файла и итог проверки. Код выхода 0 — реестр исправен, 1 — повреждён, не реестр или его нет."_s);
    const QCommandLineOption lookupOption(
        u"lookup"_s, u"Найти номер телефона в программе, уже работающей на этом реестре (её окно выходит вперёд), "
                     "или запустить программу и найти его в ней."_s,
        u"номер"_s);
    const QCommandLineOption toServerOption(
        u"copy-to-server"_s,
        u"Скопировать реестр из файла %1 каталога реестра в пустой общий реестр на сервере (адрес — в переменной "
        "окружения %2 или в файле %3) одной транзакцией и сверить число записей и статусов, не открывая окон."_s.arg(
            QString::fromUtf16(Database::fileName), QString::fromLatin1(RegisterConnection::environmentVariable),
            QString::fromUtf16(RegisterConnection::settingsFile)));
    const QCommandLineOption fromServerOption(
        u"copy-from-server"_s,
        u"Скопировать общий реестр с сервера в новый или пустой файл реестра и сверить число записей и статусов, "
        "не открывая окон."_s,
        u"файл"_s);
    parser.addOptions({registerOption, checkOption, lookupOption, toServerOption, fromServerOption});
    // Ends the process itself on --help, --version or an unknown option, so the checks below see
    // arguments the parser has accepted.
    parser.process(withoutWindowSystemOptions(QCoreApplication::arguments()));
    QStringList commands;
    // The register option is not in this list because it goes along with each of the commands.
    // «--check --lookup 5» is refused with both names in the message.
    for (const auto *option : {&checkOption, &lookupOption, &toServerOption, &fromServerOption}) {
        if (parser.isSet(*option))
            commands.append(u"--"_s + option->names().constFirst());
    }
    if (commands.size() > 1)
        refuse(u"Параметры %1 не используются вместе."_s.arg(commands.join(u" и "_s)));
    if (!parser.positionalArguments().isEmpty())
        refuse(u"Лишний аргумент «%1»."_s.arg(parser.positionalArguments().constFirst()));
    // An empty directory or file would be the current directory.
    if (parser.isSet(registerOption) && parser.value(registerOption).isEmpty())
        refuse(u"Каталог реестра не указан: после «--register» пустое значение."_s);
    if (parser.isSet(fromServerOption) && parser.value(fromServerOption).isEmpty())
        refuse(u"Файл реестра не указан: после «--copy-from-server» пустое значение."_s);
    // The value is trimmed just for this test; line.lookup gets it as typed.
    if (parser.isSet(lookupOption) && parser.value(lookupOption).trimmed().isEmpty())
        refuse(u"Номер телефона не указан: после «--lookup» пустое значение."_s);
    if (parser.isSet(lookupOption) && !hasDigit(parser.value(lookupOption)))
        refuse(u"В номере «%1» нет ни одной цифры: искать нечего."_s.arg(parser.value(lookupOption)));
    // The translator is a local object, and its texts are no longer needed once the parser and the
    // checks are done.
    QCoreApplication::removeTranslator(&texts);

    CommandLine line;
    // A relative path is resolved here: «reg» given in /srv becomes /srv/reg, and stays so if the
    // current directory changes later.
    line.registerDirectory =
        parser.isSet(registerOption) ? QDir(parser.value(registerOption)).absolutePath() : Alias::directory();
    line.check = parser.isSet(checkOption);
    if (parser.isSet(lookupOption))
        line.lookup = parser.value(lookupOption);
    line.copyToServer = parser.isSet(toServerOption);
    if (parser.isSet(fromServerOption))
        line.copyFromServer = QDir(parser.value(fromServerOption)).absolutePath();
    return line;
}

// A negative number of rows or bytes leaves its line out, while 0 is printed. Of 23 problems the
// first 20 are listed, and the last line says «… и ещё 3».
QStringList checkReport(const QString &directory, const FullCheck &check)
{
    constexpr qsizetype shownProblems = 20;
    // A check that names no location is reported under the path of the register file in the
    // directory.
    QStringList lines{u"Реестр: %1"_s.arg(check.location.isEmpty()
                                              ? QDir(directory).filePath(QString::fromUtf16(Database::fileName))
                                              : check.location)};
    if (check.rows >= 0)
        lines.append(u"Записей: %1"_s.arg(check.rows));
    if (check.bytes >= 0)
        lines.append((check.onServer ? u"Размер таблиц на сервере: %1 байт"_s : u"Размер файла: %1 байт"_s)
                         .arg(check.bytes));
    lines.append(verdictLine(check));
    for (const QString &problem : check.problems.mid(0, shownProblems))
        lines.append(u"  "_s + problem);
    if (check.problems.size() > shownProblems)
        lines.append(u"  … и ещё %1"_s.arg(check.problems.size() - shownProblems));
    return lines;
}
