/*
 * Turns a failed PostgreSQL statement into a sentence for the operator and frees the connection
 * from the failed transaction. describeQuery gathers the SQLSTATE, the server's text, the
 * connection's state and whether the statement was a write; describeFailure has sentenceFor choose
 * the sentence and puts the server's text after it in brackets. requireStorable throws the same
 * wording for a bad value without asking the server. endFailedTransaction works below Qt, on the
 * libpq connection itself.
 */
#include "store/engine/server/PostgresEngineDetail.h"

#include "store/StoreError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <libpq-fe.h>

using namespace Qt::StringLiterals;

// The server's failures in the operator's words.
namespace serverengine {

// Whether the statement changes what the register keeps; the session's search marks are not kept.
bool savesChanges(const QString &statement)
{
    static const QStringList writes{u"INSERT"_s, u"UPDATE"_s, u"DELETE"_s, u"COPY"_s, u"COMMIT"_s, u"END"_s};
    // Only the first word decides, so " insert into T" counts as INSERT. COMMIT and END are listed
    // because a transaction's changes are kept only once they succeed.
    const QString head = statement.trimmed().section(u' ', 0, 0).toUpper();
    return writes.contains(head) && !statement.contains(u"SessionMarks"_s, Qt::CaseInsensitive);
}

namespace {

// What a failure's SQLSTATE means to the operator: a code of five characters, or a class of two.
struct StateMeaning
{
    const char16_t *state;
    const char16_t *sentence;
};

// Class 08 is taken whole, but of class 57 only these codes: 57014, a cancelled statement, leaves
// the connection usable.
constexpr const char16_t *lostConnectionStates[] = {u"08", u"57P01", u"57P02", u"57P03"};

// The sentence for 55P03 names the wait, in seconds.
constexpr StateMeaning stateMeanings[] = {
    {u"28", u"Сервер базы данных отказал во входе: проверьте имя пользователя и пароль (~/.pgpass)."},
    {u"3D000", u"На сервере нет такой базы данных."},
    {u"42501", u"Нет права на доступ к базе данных на сервере."},
    {u"55P03", u"Запись занята другой программой или другим оператором дольше %1 с. Повторите действие позже."},
    {u"40001", u"Изменение столкнулось с изменением другого оператора и не сохранено. Повторите действие."},
    {u"40P01", u"Изменение столкнулось с изменением другого оператора и не сохранено. Повторите действие."},
    {u"25006", u"База данных открыта только для чтения: изменения не сохраняются."},
    {u"53100", u"На сервере нет места для базы данных: изменение не сохранено."},
    {u"53200", u"Серверу базы данных не хватает памяти."},
    {u"22021", u"Сервер базы данных не хранит такой текст (символ с кодом 0): изменение не сохранено."},
    {u"22P05", u"Сервер базы данных не хранит такой текст (символ с кодом 0): изменение не сохранено."},
    {u"54000", u"Значение слишком велико для базы данных."},
    {u"23", u"База данных отказалась сохранить изменение."},
    {u"XX001", u"База данных на сервере повреждена."},
    {u"XX002", u"База данных на сервере повреждена."},
};

// A two-character code matches by prefix, so "23" takes 23505; a longer one must be equal. An
// empty state matches nothing.
bool isOf(const QString &state, const char16_t *code)
{
    const QString given = QString::fromUtf16(code);
    return given.size() == 2 ? state.left(2) == given : state == given;
}

QString sentenceFor(const QString &state, bool connectionLost, int lockTimeoutMs, bool saving)
{
    // The connection's own state comes before the table, since a broken connection may leave no
    // SQLSTATE at all.
    if (connectionLost || std::any_of(std::begin(lostConnectionStates), std::end(lostConnectionStates),
                                      [&state](const char16_t *code) { return isOf(state, code); }))
        return saving ? u"Нет связи с сервером базы данных: изменение не сохранено. Повторите действие, когда "
                        "сервер станет доступен."_s
                      : u"Нет связи с сервером базы данных. Повторите действие, когда сервер станет доступен."_s;
    // The first match wins: a single code whose class is also listed would have to stand before
    // that class.
    for (const StateMeaning &meaning : stateMeanings) {
        if (!isOf(state, meaning.state))
            continue;
        const QString sentence = QString::fromUtf16(meaning.sentence);
        // Only this sentence has a place for a number. The division drops the remainder: 5000 ms
        // gives 5, 1500 ms gives 1.
        return state == u"55P03"_s ? sentence.arg(lockTimeoutMs / 1000) : sentence;
    }
    return u"Ошибка базы данных."_s;
}

} // namespace

QString describeFailure(const QString &state, const QString &engineText, bool connectionLost, int lockTimeoutMs,
                        bool saving)
{
    const QString sentence = sentenceFor(state, connectionLost, lockTimeoutMs, saving);
    // Both texts go in with one arg call, so a "%2" inside the sentence or the server's text is
    // not taken for a placeholder.
    return engineText.isEmpty() ? sentence : u"%1 (%2)"_s.arg(sentence, engineText);
}

QString describeQuery(const QSqlQuery &query, int lockTimeoutMs)
{
    const QSqlError error = query.lastError();
    QString engineText = error.databaseText().trimmed();
    if (engineText.isEmpty())
        engineText = error.driverText().trimmed();
    return describeFailure(error.nativeErrorCode(), engineText, connectionIsBad(query.driver()), lockTimeoutMs,
                           savesChanges(query.lastQuery()));
}

void requireStorable(const QVariantList &binds, int lockTimeoutMs)
{
    for (const QVariant &value : binds) {
        // A QString can hold a zero character, PostgreSQL's text types cannot. Binds of other
        // types, byte arrays among them, pass unchecked.
        if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(u'\0')))
            throw StoreError(describeFailure(u"22021"_s, {}, false, lockTimeoutMs));
    }
}

void endFailedTransaction(const QSqlQuery &query)
{
    PGconn *conn = connectionOf(query.driver());
    if (!conn)
        return;
    // The driver reads a statement's first result and leaves the rest for its next statement: until then
    // the connection counts as busy, and the failed transaction would go on refusing every statement.
    if (PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
        // libpq counts a statement as finished only when PQgetResult returns null, and each result
        // is the caller's to clear.
        while (PGresult *rest = PQgetResult(conn))
            PQclear(rest);
    }
    // Read again, as draining may have changed the status. A transaction still in order is left
    // open, and outside one nothing is sent.
    if (PQtransactionStatus(conn) == PQTRANS_INERROR)
        PQclear(PQexec(conn, "ROLLBACK"));
}

} // namespace serverengine
