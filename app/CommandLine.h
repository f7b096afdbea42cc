#pragma once

#include <optional>
#include <QString>
#include <QStringList>

struct FullCheck;

// The program's command line, read with QCommandLineParser's conventions and Russian texts.
struct CommandLine
{
    QString registerDirectory; // the directory the register lives in: --register, else the alias's own
    bool check = false;
    std::optional<QString> lookup;
    bool copyToServer = false;              // the directory's register file onto the server
    std::optional<QString> copyFromServer;  // the server's register into this file

    // Reads the application's arguments, before any window system is needed; the window system's own
    // options (-platform, -style, …) are left to the QApplication made later. --help, --version and a wrong
    // command line print their text and end the program with exit code 0, 0 and 1, as QCommandLineParser
    // does.
    static CommandLine read();

    // Whether the command only prints (a check, a copy): no window is needed.
    bool printsOnly() const { return check || copyToServer || copyFromServer; }
};

// The check's report as printed for --check.
QStringList checkReport(const QString &directory, const FullCheck &check);
