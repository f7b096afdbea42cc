#include "store/Schema.h"

using namespace Qt::StringLiterals;

namespace Schema {

namespace {

// Plain SQL the sqlite3 shell runs too: a field changed without its key leaves the key empty.
void addStaleKeyTriggers(Table &table)
{
    const QString id = table.idColumn;
    for (const Order &order : std::as_const(table.orders)) {
        table.createStatements.append(
            u"CREATE TRIGGER IF NOT EXISTS %3%1Stale AFTER UPDATE OF %2 ON %3 "
            "WHEN NEW.%4 IS OLD.%4 AND NEW.%2 IS NOT OLD.%2 "
            "BEGIN UPDATE %3 SET %1 = '' WHERE %5 = NEW.%5; END"_s.arg(order.keyColumn, order.field, table.name,
                                                                        table.keyStampColumn, id));
    }
}

QList<Table> withTriggers(QList<Table> tables)
{
    for (Table &table : tables) {
        if (!table.keyStampColumn.isEmpty())
            addStaleKeyTriggers(table);
    }
    return tables;
}

} // namespace

const QList<Table> &tables()
{
    static const QList<Table> all = withTriggers({
        Table{u"Agenstvo"_s,
              u"Num"_s,
              {u"Num"_s, u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s, u"TelNoSpase"_s, u"Sel"_s},
              {{u"NamePos"_s, u"Name"_s, u"NameKey"_s},
               {u"TelephPos"_s, u"Teleph"_s, u"TelephKey"_s},
               {u"StatusPos"_s, u"Status"_s, u"StatusKey"_s}},
              {u"CREATE TABLE Agenstvo (Num INTEGER PRIMARY KEY AUTOINCREMENT, Teleph TEXT, Status TEXT, "
               "Name TEXT, Address TEXT, TelNoSpase TEXT, Sel TEXT, NameKey TEXT NOT NULL DEFAULT '', "
               "TelephKey TEXT NOT NULL DEFAULT '', StatusKey TEXT NOT NULL DEFAULT '', "
               "KeyStamp INTEGER NOT NULL DEFAULT 0)"_s,
               u"CREATE INDEX IF NOT EXISTS NamePos ON Agenstvo (NameKey)"_s,
               u"CREATE INDEX IF NOT EXISTS TelephPos ON Agenstvo (TelephKey)"_s,
               u"CREATE INDEX IF NOT EXISTS StatusPos ON Agenstvo (StatusKey)"_s,
               // The rows a search marked, and the rows added since marks were last cleared: both few, so
               // the selection query and the clearing of marks never walk the whole register.
               u"CREATE INDEX IF NOT EXISTS SelMarked ON Agenstvo (Num) WHERE Sel <> '0'"_s,
               u"CREATE INDEX IF NOT EXISTS SelUnset ON Agenstvo (Num) WHERE Sel IS NULL"_s},
              u"KeyStamp"_s},
        // Its id is never handed out again, also after "DELETE FROM TempSelect": a copy made later is
        // never taken for one that was emptied away.
        Table{u"TempSelect"_s,
              u"id"_s,
              {u"Teleph2"_s, u"Status2"_s, u"Name2"_s, u"AddressMemo2"_s, u"TelNoSpase2"_s, u"Sel2"_s,
               u"NumOld"_s},
              {},
              {u"CREATE TABLE TempSelect (id INTEGER PRIMARY KEY AUTOINCREMENT, Teleph2 TEXT, Status2 TEXT, "
               "Name2 TEXT, AddressMemo2 TEXT, TelNoSpase2 TEXT, Sel2 TEXT, NumOld TEXT)"_s},
              {}},
        Table{u"stat"_s,
              u"rowid"_s,
              {u"Status"_s},
              {{u"st"_s, u"Status"_s, u"StatusKey"_s}},
              {u"CREATE TABLE stat (Status TEXT, StatusKey TEXT NOT NULL DEFAULT '', "
               "KeyStamp INTEGER NOT NULL DEFAULT 0)"_s,
               u"CREATE INDEX IF NOT EXISTS st ON stat (StatusKey)"_s},
              u"KeyStamp"_s},
    });
    return all;
}

const Table *find(const QString &sqlName)
{
    for (const Table &table : tables()) {
        if (table.name.compare(sqlName, Qt::CaseInsensitive) == 0)
            return &table;
    }
    return nullptr;
}

const Order *orderOf(const Table &table, const QString &indexOrField, bool byField)
{
    for (const Order &order : table.orders) {
        const QString &name = byField ? order.field : order.index;
        if (name.compare(indexOrField, Qt::CaseInsensitive) == 0)
            return &order;
    }
    return nullptr;
}

QString keyColumnOf(const Table &table, const QString &field)
{
    const Order *order = orderOf(table, field, true);
    return order ? order->keyColumn : QString();
}

} // namespace Schema
