/*
 * Turns phones into comparable keys, matches a typed number against them and carries the result on
 * to the marks and the scratch copies. A search strips and trims the input, marks the matching
 * rows in one statement and reopens the selection, which reads those marks; copying then takes the
 * marked rows. Filling the keys comes before a search, since matching reads the stored key and not
 * the phone.
 */
#include "store/PhoneKeys.h"

#include "store/Database.h"
#include "store/QueryView.h"
#include "store/StoreError.h"
#include "store/TableView.h"

using namespace Qt::StringLiterals;

namespace {

template <typename Char>
bool isNumberSeparator(Char c)
{
    return c == Char(',') || c == Char('.');
}

// The matching rule over any string view type, so the search pass can run it on the store's UTF-8
// bytes: a separator or the ends of the key are ASCII, so byte positions decide exactly as characters do.
template <typename View>
bool matchWholeEntry(View stored, View typed)
{
    if (stored.empty() || typed.empty())
        return false;
    const size_t length = typed.size();
    // The search moves on by one character, not by the typed length, because a failed occurrence
    // may overlap a good one: with "11,1,1" stored and "1,1" typed, position 1 fails after a '1',
    // and position 3 matches up to the end.
    for (size_t p = stored.find(typed); p != View::npos; p = stored.find(typed, p + 1)) {
        const bool startsEntry = p == 0 || isNumberSeparator(stored[p - 1]);
        const bool endsEntry = p + length == stored.size() || isNumberSeparator(stored[p + length]);
        if (startsEntry && endsEntry)
            return true;
    }
    return false;
}

// Borrows the text's characters without copying, so the result must not outlive them.
std::u16string_view view16(QStringView text)
{
    return {text.utf16(), size_t(text.size())};
}

void requireFields(const DataView &view, std::initializer_list<const QString *> fields)
{
    for (const QString *field : fields) {
        if (!view.hasField(*field))
            throw StoreError(u"Поле \"%1\" не найдено в таблице %2."_s.arg(*field, view.tableName()));
    }
}

// Marks every row of the view whose phone key holds the typed key as a whole entry.
void markMatches(TableView &table, const QString &typed)
{
    // Input such as "- -" is not empty but strips to nothing; no row is marked then, and marks
    // already set stay.
    if (typed.isEmpty())
        return;
    const QString matches = u"instr(TelNoSpase, ?) > 0 AND agv_phone_match(TelNoSpase, ?)"_s;
    if (table.database().marksInMemory()) {
        // The binds follow the placeholders in the text: those of the row condition first, then
        // the typed key twice. OR IGNORE lets a row that is already marked pass.
        QVariantList binds;
        const QString rows = table.rowCondition(&binds);
        table.database().exec(u"INSERT OR IGNORE INTO temp.SessionMarks (Num) SELECT Num FROM %1 WHERE %2 AND %3"_s.arg(
                                  table.tableName(), rows, matches),
                              binds + QVariantList{typed, typed});
    } else {
        table.updateRows(u"%1 = '1'"_s.arg(table.fieldNames().value(6)), {}, matches, {typed, typed});
    }
}

} // namespace

QString StripDigitSeparators(QStringView text)
{
    QString key;
    key.reserve(text.size());
    for (QChar c : text) {
        if (c != u'-' && c != u' ')
            key.append(c);
    }
    return key;
}

// The result is a view into the caller's text; a text of nothing but such characters gives an
// empty view.
QStringView TrimControl(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

QString CharAtPosition(QStringView text, qsizetype position)
{
    if (position < 1 || position > text.size())
        return {};
    return text.sliced(position - 1, 1).toString();
}

bool MatchPhoneList(QStringView storedKey, QStringView typedKey)
{
    return matchWholeEntry(view16(storedKey), view16(typedKey));
}

bool MatchPhoneList(std::string_view storedKey, std::string_view typedKey)
{
    return matchWholeEntry(storedKey, typedKey);
}

Completeness RefreshPhoneKeys(DataView &view, const QString &phoneField, const QString &statusField,
                              const QString &nameField, const QString &keyField)
{
    // Checked before anything is written, as the names go straight into the SQL below.
    requireFields(view, {&phoneField, &statusField, &nameField, &keyField});
    view.commitPending();
    view.first();
    // The field names are the register's own (checked above), never typed text.
    const QString filled = u"ifnull(%1, '') <> '' AND ifnull(%2, '') <> '' AND ifnull(%3, '') <> ''"_s.arg(
        phoneField, statusField, nameField);
    const QString key = u"agv_strip_digit_separators(%1)"_s.arg(phoneField);
    // IS NOT counts a null key as different, so missing keys are filled while rows whose key is
    // already right are not written. Phone "12-34 5" with no key gets "12345".
    view.updateRows(u"%1 = %2"_s.arg(keyField, key), {}, u"%1 AND %2 IS NOT %3"_s.arg(filled, keyField, key), {});
    // The ifnull calls keep the condition from becoming null, so NOT also finds rows whose fields
    // are null.
    const bool incomplete = view.anyRow(u"NOT (%1)"_s.arg(filled), {});
    view.last();
    return incomplete ? Completeness::Incomplete : Completeness::Complete;
}

SearchResult MarkPhoneMatches(const QString &input, TableView &table, QueryView &selection,
                              const std::function<void()> &refusedEmpty)
{
    if (input.isEmpty()) {
        if (refusedEmpty)
            refusedEmpty();
        return SearchResult::Refused;
    }
    table.refresh();
    table.first();
    // Stripping has already removed the spaces, so trimming takes off tabs and other control
    // characters at the ends. The copy is made in the same statement because the trimmed view
    // points into a temporary string.
    const QString typed = TrimControl(StripDigitSeparators(input)).toString();

    // The view is writable only while the marks are saved; it is read-only again whatever fails.
    try {
        table.reopen(false);
        markMatches(table, typed);
    } catch (...) {
        // A store error while restoring the view is swallowed, so that the caller gets the first
        // failure.
        try {
            if (table.isEditing())
                table.cancel();
            table.reopen(true);
        } catch (const StoreError &) {
        }
        throw;
    }
    table.reopen(true);
    table.refresh();
    table.first();

    selection.close();
    selection.open();
    return SearchResult::Done;
}

bool CopyMarkedRows(TableView &table, TableView &scratch)
{
    table.refresh();
    table.first();
    // Raised before the pending edit is committed or a row is copied.
    if (scratch.isReadOnly())
        throw StoreError(u"Таблица %1 открыта только для чтения."_s.arg(scratch.tableName()));
    scratch.commitPending();
    QVariantList binds;
    const QString rows = table.rowCondition(&binds);
    // Rows whose mark is exactly "1"; the partial index SelMarked serves "Sel <> '0'". A field that holds
    // nothing is copied as null, as every save stores it.
    const QString markedOne = table.database().marksInMemory() ? table.database().markedCondition()
                                                               : u"Sel <> '0' AND Sel = '1'"_s;
    // The database copies the rows itself in one INSERT, ordered as the table shows them; the only
    // placeholders are those of the row condition.
    const int copied = table.database().exec(
        u"INSERT INTO %1 (Teleph2, Status2, Name2, AddressMemo2, TelNoSpase2, Sel2, NumOld) "
        "SELECT nullif(Teleph, ''), nullif(Status, ''), nullif(Name, ''), nullif(Address, ''), "
        "nullif(TelNoSpase, ''), nullif(Sel, ''), CAST(Num AS TEXT) FROM %2 "
        "WHERE %3 AND %5 ORDER BY %4"_s.arg(scratch.tableName(), table.tableName(), rows, table.orderClause(),
                                            markedOne),
        binds);
    table.refresh();
    scratch.refresh();
    scratch.first();
    return copied > 0;
}
