#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Database;

// What both engines' history of the register's rows share: its table's columns, the kinds of its entries
// and the texts it writes. Each engine makes the tables and triggers in its own dialect.
namespace HistoryTables {

using namespace Qt::StringLiterals;

// The fields whose earlier values are kept.
inline const QStringList &fields()
{
    static const QStringList all{u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s};
    return all;
}

// AgenstvoHistory's columns, lower case, in order.
inline const QStringList &columns()
{
    static const QStringList all{u"id"_s,      u"num"_s,     u"version"_s,   u"teleph"_s,    u"status"_s,   u"name"_s,
                                 u"address"_s, u"changedat"_s, u"changedby"_s, u"kind"_s, u"oldnum"_s};
    return all;
}

// Kinds of entries: the values a change replaced, a row's values when it was deleted, and a deleted
// row brought back under a new Num (OldNum naming the one it had).
inline QString changed() { return u"changed"_s; }
inline QString deleted() { return u"deleted"_s; }
inline QString restored() { return u"restored"_s; }

// Who wrote a change the store did not make, on an engine that does not know the writer.
inline QString otherProgram() { return u"другая программа"_s; }

inline constexpr int defaultDays = 365;

inline QString rebuiltNote()
{
    return u"История изменений записей была повреждена или удалена другой программой и начата заново. "
           "Записи реестра не затронуты."_s;
}

inline bool isHistoryTable(const QString &name)
{
    return name.compare(u"AgenstvoHistory"_s, Qt::CaseInsensitive) == 0 ||
           name.compare(u"AgenstvoHistoryKeeping"_s, Qt::CaseInsensitive) == 0;
}

// What an opening finds of the history: nothing yet (a register from before it), all of it as made, or
// something another program dropped or changed. `triggers`: how many of the two triggers the engine found.
enum class Found { None, Sound, Damaged };
Found inspect(const Database &db, int triggers);
// The opening's work: a register from before the history gets it quietly; one whose history table another
// program dropped or changed, or whose triggers it dropped, gets an empty history again, and the opening
// says so; the register's rows are not touched. The engine's own steps: `make` makes the tables and
// triggers, `dropTriggers` takes the triggers off.
void complete(Database &db, int triggers, const std::function<void()> &make, const std::function<void()> &dropTriggers);
// The keeping table holds its one row, the default one where it held none or several.
void keepOneSetting(Database &db);

} // namespace HistoryTables
