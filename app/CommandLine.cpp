#include "CommandLine.h"

#include "store/Alias.h"
#include "store/Database.h"
#include "store/Engine.h"
#include "store/RegisterConnection.h"

#include <cstring>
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
    bool isEmpty() const override { return false; }
};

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

bool CommandLine::wantsNoWindows(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"--check", "--help", "--help-all", "-h", "-?", "--version", "-v",
                                   "--copy-to-server", "--copy-from-server"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
        if (std::strncmp(argv[i], "--copy-from-server=", std::strlen("--copy-from-server=")) == 0)
            return true;
    }
    return false;
}

CommandLine CommandLine::read()
{
    ParserTexts texts;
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
    parser.process(*QCoreApplication::instance());
    QStringList commands;
    for (const auto *option : {&checkOption, &lookupOption, &toServerOption, &fromServerOption}) {
        if (parser.isSet(*option))
            commands.append(u"--"_s + option->names().constFirst());
    }
    if (commands.size() > 1) {
        fputs(qUtf8Printable(u"Параметры %1 не используются вместе.\n"_s.arg(commands.join(u" и "_s))), stderr);
        ::exit(1);
    }
    if (!parser.positionalArguments().isEmpty()) {
        fputs(qUtf8Printable(u"Лишний аргумент «%1».\n"_s.arg(parser.positionalArguments().constFirst())), stderr);
        ::exit(1);
    }
    QCoreApplication::removeTranslator(&texts);

    CommandLine line;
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

QStringList checkReport(const QString &directory, const FullCheck &check)
{
    constexpr qsizetype shownProblems = 20;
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
