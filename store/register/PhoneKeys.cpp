/*
 * Recomputes the keys inside the database with one UPDATE over the view's rows, then asks
 * separately whether a row lacks phone, status or name, so complete rows get their keys even when
 * the answer is Incomplete.
 */
#include "store/register/PhoneKeys.h"

#include "store/views/DataView.h"
#include "store/Database.h"
#include "store/engine/Engine.h"
#include "store/StoreError.h"
#include "store/views/ViewStatements.h"

using namespace Qt::StringLiterals;

namespace {

// Called before the pending edit is committed, so an unknown field name throws with nothing
// written.
void requireFields(const DataView &view, std::initializer_list<const QString *> fields)
{
    for (const QString *field : fields) {
        if (!view.hasField(*field))
            throw StoreError(u"Поле \"%1\" не найдено в таблице %2."_s.arg(*field, view.tableName()));
    }
}

} // namespace

Completeness RefreshPhoneKeys(DataView &view, const QString &phoneField, const QString &statusField,
                              const QString &nameField, const QString &keyField)
{
    requireFields(view, {&phoneField, &statusField, &nameField, &keyField});
    view.commitPending();
    view.first();
    // The field names are the register's own (checked above), never typed text.
    const Dialect &dialect = view.database().dialect();
    // Empty text counts as missing, like null; coalesce keeps the condition from turning null, so
    // the NOT below also finds rows with null fields.
    const QString filled = u"coalesce(%1, '') <> '' AND coalesce(%2, '') <> '' AND coalesce(%3, '') <> ''"_s.arg(
        phoneField, statusField, nameField);
    const QString key = dialect.phoneKeyExpression(phoneField);
    // Rows whose key already matches are not written.
    ViewStatements::updateRows(view, u"%1 = %2"_s.arg(keyField, key), {},
                               u"%1 AND %2"_s.arg(filled, dialect.valuesDifferCondition(keyField, key)), {},
                               DataView::RowCount::Many);
    const bool incomplete = ViewStatements::anyRow(view, u"NOT (%1)"_s.arg(filled), {});
    view.last();
    return incomplete ? Completeness::Incomplete : Completeness::Complete;
}
