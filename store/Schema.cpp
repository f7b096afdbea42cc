/*
 * Describes the register's tables as constant data and looks them up by name, ignoring case. A
 * caller takes a Table from find() and passes it to orderOf() to get one of its orders. Both
 * return pointers into a static list, valid until the program's statics are destroyed, or null
 * when nothing matches.
 */
#include "store/Schema.h"

using namespace Qt::StringLiterals;

namespace Schema {

const QStringList &defaultStatuses()
{
    static const QStringList statuses{u"Агенство"_s, u"Посредник"_s};
    return statuses;
}

const QList<Table> &tables()
{
    // Values go by position, in the member order of Schema::Table: an empty {} keeps the place of
    // a member the table does without, and a member inserted mid-struct shifts all values after
    // it.
    static const QList<Table> all = {
        Table{u"Agenstvo"_s,
              u"Num"_s,
              {u"Num"_s, u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s, u"TelNoSpase"_s, u"Sel"_s},
              {{u"NamePos"_s, u"Name"_s, u"NameKey"_s},
               {u"TelephPos"_s, u"Teleph"_s, u"TelephKey"_s},
               {u"StatusPos"_s, u"Status"_s, u"StatusKey"_s}},
              u"KeyStamp"_s,
              {{u"StatusNamePos"_s, u"StatusKey"_s, u"NameKey"_s},
               {u"StatusTelephPos"_s, u"StatusKey"_s, u"TelephKey"_s}},
              u"RowVersion"_s,
              {u"Teleph"_s, u"Status"_s, u"Name"_s, u"Address"_s},
              {},
              u"Teleph"_s,
              u"ChangedBy"_s,
              u"AgenstvoHistory"_s},
        Table{u"TempSelect"_s,
              u"id"_s,
              {u"Teleph2"_s, u"Status2"_s, u"Name2"_s, u"AddressMemo2"_s, u"TelNoSpase2"_s, u"Sel2"_s,
               u"NumOld"_s},
              {},
              {},
              {},
              {},
              {},
              u"VersionOld"_s,
              {},
              {},
              {}},
        Table{u"stat"_s,
              u"id"_s,
              {u"Status"_s},
              {{u"st"_s, u"Status"_s, u"StatusKey"_s}},
              u"KeyStamp"_s,
              {},
              {},
              {},
              {},
              {},
              {},
              {}},
    };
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

// For Agenstvo, "NamePos" with byField false and "Name" with byField true give the same order,
// keyed by NameKey.
const Order *orderOf(const Table &table, const QString &indexOrField, bool byField)
{
    for (const Order &order : table.orders) {
        const QString &name = byField ? order.field : order.index;
        if (name.compare(indexOrField, Qt::CaseInsensitive) == 0)
            return &order;
    }
    return nullptr;
}

} // namespace Schema
