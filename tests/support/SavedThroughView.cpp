/*
 * Opens a view for a single save: it finds the row, puts it in the edit state, changes the field
 * and posts the change.
 */
#include "support/SavedThroughView.h"

#include "store/views/TableView.h"

using namespace Qt::StringLiterals;

bool saveThroughView(Database &db, qint64 num, const QString &field, const QString &value)
{
    TableView view(db, u"Agenstvo"_s);
    view.open();
    if (!view.locateId(QString::number(num)))
        return false;
    view.edit();
    view.setField(field, value);
    view.post();
    return true;
}
