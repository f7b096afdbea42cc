/*
 * Gives a SQLite connection four SQL functions, so that statements such as the filling of sort
 * keys run the store's own text and phone rules row by row. Each function reads its arguments as
 * UTF-8, calls TextFold or the phone rules and hands the result back through the context. A
 * statement that names one fails on a connection where registerFunctions has not run.
 */
#include "store/engine/sqlite/SqliteEngine.h"

#include "store/engine/sqlite/SqliteEngineDetail.h"
#include "store/PhoneRules.h"
#include "store/StoreError.h"
#include "store/TextFold.h"

#include <QByteArray>
#include <string_view>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace sqliteengine;

namespace {

QString textArg(sqlite3_value *value)
{
    // The text is asked for before its length: sqlite3_value_text may convert the value, and the
    // byte count belongs to the converted form.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return bytes ? QString::fromUtf8(bytes, sqlite3_value_bytes(value)) : QString();
}

void resultText(sqlite3_context *context, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT has SQLite copy the bytes, which die with utf8 at return.
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void sortKeyFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    resultText(context, TextFold::sortKey(textArg(argv[0])));
}

void foldFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    resultText(context, TextFold::caseFolded(textArg(argv[0])));
}

// An empty key is stored as null, as every field that holds nothing.
void stripFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const QString key = StripDigitSeparators(textArg(argv[0]));
    if (key.isEmpty())
        sqlite3_result_null(context);
    else
        resultText(context, key);
}

std::string_view utf8Arg(sqlite3_value *value)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
    // The view borrows SQLite's buffer, so it must not outlive the function call.
    return bytes ? std::string_view(bytes, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

std::string_view trimControl(std::string_view text)
{
    // Bytes 0 to 32 are cut. Without the cast, where char is signed, a UTF-8 lead byte such as
    // 0xD0 would count as -48 and be cut too.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

void phoneMatchFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    sqlite3_result_int(context, MatchPhoneList(trimControl(utf8Arg(argv[0])), utf8Arg(argv[1])) ? 1 : 0);
}

} // namespace

void SqliteEngine::registerFunctions(Database &db)
{
    sqlite3 *h = handle(db);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // The chain stops at the first failure, so the message and code read below belong to the
    // registration that failed.
    const bool ok =
        sqlite3_create_function_v2(h, "agv_casefold", 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr) ==
            SQLITE_OK &&
        sqlite3_create_function_v2(h, "agv_sort_key", 1, flags, nullptr, sortKeyFunction, nullptr, nullptr,
                                   nullptr) == SQLITE_OK &&
        sqlite3_create_function_v2(h, "agv_strip_digit_separators", 1, flags, nullptr, stripFunction, nullptr,
                                   nullptr, nullptr) == SQLITE_OK &&
        sqlite3_create_function_v2(h, "agv_phone_match", 2, flags, nullptr, phoneMatchFunction, nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
    if (!ok) {
        const char *message = sqlite3_errmsg(h);
        throw StoreError(describeFailure(m_options.busyTimeoutMs, sqlite3_extended_errcode(h), QString::fromUtf8(message ? message : "")));
    }
}
