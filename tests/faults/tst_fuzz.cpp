/*
 * Pits the phone-key functions and the register's phone search against a small model of the same
 * rules, on random texts drawn from fixed seeds. TextMaker supplies the stored texts and the
 * search inputs, the model says what should come out, and a difference is recorded through
 * failed() while the loop goes on. The tests move from the bare functions to the server's SQL
 * rule, then to saved rows and searches over them, and last to a register changed by several
 * writers, where a map of Num to key mirrors the writes. Counters are shared by the tests, and
 * each test ends by requiring that no failure was recorded. Two tests skip themselves depending on
 * whether the fixture runs on a server or on a file.
 */
#include "store/Database.h"
#include "store/StoreError.h"
#include "store/register/PhoneKeys.h"
#include "store/PhoneRules.h"
#include "store/register/RegisterOperations.h"
#include "store/register/RowBatch.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"
#include "support/RegisterFixture.h"
#include "support/StoreRefusal.h"

#include <QMap>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// ---- the reference model, written from the rules alone ----

QString modelStrip(const QString &text)
{
    // Only the dash and the plain space go; tabs, line breaks and the separators stay. "1-2 3, 4"
    // becomes "123,4".
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'-' && text[i] != u' ')
            out += text[i];
    }
    return out;
}

// Cuts code units up to 32 from both ends, so character 0 and other control characters go as well
// as spaces, while a no-break space stays. That differs from QString::trimmed, which goes by
// Unicode white space.
QString modelTrim(QString text)
{
    while (!text.isEmpty() && text.front().unicode() <= 32)
        text.remove(0, 1);
    while (!text.isEmpty() && text.back().unicode() <= 32)
        text.chop(1);
    return text;
}

bool isSeparator(QChar c)
{
    return c == u',' || c == u'.';
}

// True if typed occurs in stored with a separator or the end of the text on both sides. In
// "12,3.45" the input "3.45" matches, as a comma stands before it and the text ends after it; "2"
// does not, as "1" stands before it. An input may hold separators itself and so span several
// entries.
bool modelMatch(const QString &stored, const QString &typed)
{
    if (stored.isEmpty() || typed.isEmpty())
        return false;
    // An input longer than the stored text never enters the loop. A hit inside a longer entry does
    // not end the search, since a later position may still be a whole entry: "1" in "11,1" is
    // found at 3.
    for (qsizetype start = 0; start + typed.size() <= stored.size(); ++start) {
        bool same = true;
        for (qsizetype k = 0; k < typed.size() && same; ++k)
            same = stored[start + k] == typed[k];
        const qsizetype end = start + typed.size();
        if (same && (start == 0 || isSeparator(stored[start - 1])) && (end == stored.size() || isSeparator(stored[end])))
            return true;
    }
    return false;
}

// ---- texts of the kind people and other programs put in a phone field ----

class TextMaker
{
public:
    // A server's text holds no character 0 (the store refuses it there, which storeKeepsAndMatchesTexts
    // checks): on a server the texts leave it out.
    explicit TextMaker(quint32 seed, bool withNul = true) : m_random(seed), m_withNul(withNul) {}

    QString text(int maxLength)
    {
        static const QList<QString> rare = {
            u"'"_s, u"\""_s, u"%"_s, u"_"_s, u"*"_s, QString(QChar(u'\0')), u"\t"_s, u"\n"_s, u"\r"_s,
            QString(QChar(0x01)), QString(QChar(0x1f)), QString(QChar(0x7f)), QString(QChar(0x200f)),
            QString(QChar(0x202e)), u"\U0001F4DE"_s, u"\U00010348"_s, u"я"_s, u"\\"_s, u"("_s, u")"_s};
        QString out;
        const int length = int(m_random.bounded(maxLength + 1));
        for (int i = 0; i < length; ++i) {
            const int pick = int(m_random.bounded(100));
            if (pick < 45)
                out += QChar(u'0' + int(m_random.bounded(3))); // few digits, so entries repeat
            else if (pick < 60)
                out += u',';
            else if (pick < 70)
                out += u'.';
            else if (pick < 78)
                out += u'-';
            else if (pick < 86)
                out += u' ';
            else {
                const QString &character = rare[int(m_random.bounded(quint32(rare.size())))];
                // Without character 0 the text gets a backslash and the digit 0 instead. The
                // random number is already drawn by then, so the picks that follow are the same in
                // both modes.
                out += m_withNul || character != QString(QChar(u'\0')) ? character : u"\\0"_s;
            }
        }
        return out;
    }

    // Often a piece of the stored text, so that matches are common.
    QString typedFor(const QString &stored)
    {
        // The test for an empty text comes first because there is no position to draw from in it.
        // One time in three the input is unrelated text, which keeps non-matches in the mix.
        if (stored.isEmpty() || m_random.bounded(3) == 0)
            return text(5);
        const qsizetype from = m_random.bounded(quint32(stored.size()));
        QString piece = stored.mid(from, 1 + m_random.bounded(4));
        // A random cut can fall inside a surrogate pair, and a lone half does not survive the
        // conversion to UTF-8, so the UTF-16 and UTF-8 answers would no longer be about the same
        // text. A lone high half gets its low half back; otherwise a low half at the start or a
        // high half at the end is dropped. A piece that was just a low half comes out empty, so
        // callers must expect an empty result.
        if (piece.size() == 1 && piece[0].isHighSurrogate() && from + 1 < stored.size())
            piece += stored[from + 1];
        if (piece.size() >= 1 && piece[0].isLowSurrogate())
            piece.remove(0, 1);
        if (!piece.isEmpty() && piece.back().isHighSurrogate())
            piece.chop(1);
        return piece;
    }

    // Draws from the same generator as the texts, so adding or removing a call changes every text
    // made after it.
    quint32 bounded(quint32 n) { return m_random.bounded(n); }

private:
    QRandomGenerator m_random;
    bool m_withNul;
};

} // namespace

// The phone-key rules against a model of them, and texts of every kind through the store and its search.
class FuzzTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared, and cleanupTestCase after the last of them.
    void rulesAgreeWithModel();
    void serverRuleAgreesWithModel();
    void storeKeepsAndMatchesTexts();
    void indexedSearchFollowsEveryWriter();
    void cleanupTestCase();

private:
    // The totals run on from test to test and are not reset, so a failure recorded in one test
    // also fails the closing check of those after it.
    qint64 m_execs = 0;
    int m_failures = 0;
    QStringList m_firstFailures;
    void failed(const QString &what)
    {
        // Every failure is counted, but only the first five are kept as text, so that a broken
        // rule does not flood the report.
        if (++m_failures <= 5)
            m_firstFailures.append(what);
    }
};

void FuzzTest::rulesAgreeWithModel()
{
    TextMaker maker(20240611);
    for (int i = 0; i < 200000; ++i) {
        const QString raw = maker.text(14);
        // The matching below starts from the model's stripped text, so an error in
        // StripDigitSeparators cannot disguise one in MatchPhoneList.
        const QString stored = modelStrip(raw);
        const QString typed = maker.typedFor(stored);
        ++m_execs;
        if (StripDigitSeparators(raw) != stored)
            failed(u"strip %1"_s.arg(raw));
        const bool expected = modelMatch(stored, typed);
        if (MatchPhoneList(stored, typed) != expected)
            failed(u"match %1 / %2"_s.arg(stored, typed));
        // The byte overload must give the same answer as the UTF-16 one: the separators are ASCII
        // and such bytes never occur inside a multi-byte character. Sizes are passed explicitly
        // because the texts can contain character 0, where a C string would end. The arrays must
        // outlive the views made on them.
        const QByteArray storedUtf8 = stored.toUtf8();
        const QByteArray typedUtf8 = typed.toUtf8();
        if (MatchPhoneList(std::string_view(storedUtf8.constData(), size_t(storedUtf8.size())),
                           std::string_view(typedUtf8.constData(), size_t(typedUtf8.size()))) != expected)
            failed(u"utf-8 match %1 / %2"_s.arg(stored, typed));
    }
    QVERIFY2(m_failures == 0, qPrintable(m_firstFailures.join(u'\n')));
}

// The server's own whole-entry rule and its index of entries, on the texts of every kind: the SQLite
// engine runs MatchPhoneList itself, which rulesAgreeWithModel checks.
void FuzzTest::serverRuleAgreesWithModel()
{
    RegisterFixture fixture;
    if (!fixture.onServer())
        QSKIP("the file's search runs MatchPhoneList itself");
    TextMaker maker(31337, false);
    // The first column is the rule's answer, the second whether the key's entries contain the
    // given entry cut to 200 characters. coalesce turns a null there into false, so it counts as
    // not found. The four placeholders are bound in order: key, input, key, longest entry of the
    // input.
    QSqlQuery query = fixture.db().prepare(
        u"SELECT agv_phone_match(CAST(? AS text), CAST(? AS text)), "
        "coalesce(agv_phone_entries(CAST(? AS text)) @> ARRAY[left(CAST(? AS text), 200)], false)"_s);
    for (int i = 0; i < 20000; ++i) {
        QString stored = modelStrip(maker.text(14));
        QString typed;
        // Now and then a key longer than an entry, with a piece longer than one: typed whole or in part.
        if (i % 8 == 0) {
            // 201 to 300 copies of one digit, so the piece is always over the 200 characters at
            // which the query cuts. The comma and dot put around it make it a whole entry, so
            // typing it in full has to match.
            const QString piece(201 + int(maker.bounded(100)), QChar(u'0' + int(maker.bounded(3))));
            stored = modelStrip(maker.text(6) + u","_s + piece + u"."_s + maker.text(6));
            typed = maker.bounded(2) ? piece : modelTrim(maker.typedFor(stored));
        } else {
            typed = modelTrim(maker.typedFor(stored));
        }
        // Trimming can leave nothing of an input such as a lone tab; such rounds are skipped and
        // not counted.
        if (typed.isEmpty())
            continue;
        ++m_execs;
        fixture.db().execPrepared(query, {stored, typed, stored, LongestEntry(typed)});
        QVERIFY(query.next());
        // The server gets the key untrimmed while the model trims it first, so the SQL rule has to
        // disregard control characters and spaces at the ends by itself.
        const bool expected = modelMatch(modelTrim(stored), typed);
        if (query.value(0).toBool() != expected)
            failed(u"server match %1 / %2"_s.arg(stored, typed));
        // Every key the rule matches is found through its entries.
        if (expected && !query.value(1).toBool())
            failed(u"entries of %1 miss %2"_s.arg(stored, typed));
        // Releases the result before the same prepared query is run again.
        query.finish();
    }
    QVERIFY2(m_failures == 0, qPrintable(m_firstFailures.join(u'\n')));
}

void FuzzTest::storeKeepsAndMatchesTexts()
{
    RegisterFixture fixture;
    TextMaker maker(77, !fixture.onServer());
    QList<std::pair<qint64, QString>> rows; // Num, phone as typed
    {
        TableView table(fixture.db(), u"Agenstvo"_s);
        table.open();
        QStringList texts;
        for (int i = 0; i < 300; ++i)
            texts.append(maker.text(16));
        // A server indexes an order key of at most some 2,700 bytes: the megabyte row is the file's case.
        QString huge;
        // On a server the loop does not run and the last row's text is just ",5", so the search
        // for "5" below has a row to find there too.
        while (!fixture.onServer() && huge.size() < 1024 * 1024)
            huge += maker.text(30);
        texts.append(huge + u",5"_s);
        for (const QString &text : std::as_const(texts)) {
            table.append();
            table.setField(u"Teleph"_s, text);
            table.setField(u"Status"_s, u"Агенство"_s);
            table.setField(u"Name"_s, text.left(100));
            table.setField(u"Address"_s, text);
            table.setField(u"TelNoSpase"_s, StripDigitSeparators(text));
            table.setField(u"Sel"_s, u"0"_s);
            table.post();
            // Num is read after the post and kept with the text as typed, which lets the later
            // checks find the row without relying on order.
            rows.append({table.field(u"Num"_s).toLongLong(), text});
        }
    }

    // Read back through a fresh view after reopening: exactly the texts as typed.
    fixture.reopen();
    TableView reader(fixture.db(), u"Agenstvo"_s);
    reader.open();
    for (const auto &[num, text] : std::as_const(rows)) {
        ++m_execs;
        QVERIFY(reader.locateId(QString::number(num)));
        // The key was written with StripDigitSeparators but is compared with the model's
        // stripping, so this checks that function along with the storage.
        if (reader.field(u"Teleph"_s) != text || reader.field(u"Address"_s) != text ||
            reader.field(u"TelNoSpase"_s) != modelStrip(text))
            failed(u"round trip of row %1"_s.arg(num));
    }
    reader.close();

    TableView table(fixture.db(), u"Agenstvo"_s);
    table.setReadOnly(true);
    table.open();
    QueryView selection(fixture.db(), FixedStatement::SelectionQuery);
    selection.open();
    for (int search = 0; search < 40; ++search) {
        // The bound leaves out the last row, so no input is cut from the huge text; only the first
        // search is aimed at it.
        const QString &source = rows[maker.bounded(quint32(rows.size() - 1))].second;
        QString input = maker.typedFor(modelStrip(source));
        if (input.isEmpty())
            input = u"0"_s;
        if (search == 0)
            input = u"5"_s; // the megabyte row's last entry
        fixture.setMarks({});
        QCOMPARE(MarkPhoneMatches(input, table, selection), SearchResult::Done);
        // Stripping comes before trimming, and the order matters: a dash, a tab and "1" give "1"
        // this way, but would keep the tab if trimmed first. If nothing is left, the model matches
        // no row and the expected count is 0.
        const QString typed = modelTrim(modelStrip(input));
        qint64 expectedMarks = 0;
        for (const auto &[num, text] : std::as_const(rows)) {
            ++m_execs;
            const bool expected = modelMatch(modelTrim(modelStrip(text)), typed);
            expectedMarks += expected ? 1 : 0;
            if ((fixture.mark(num) == u"1"_s) != expected)
                failed(u"search %1 marks row %2 wrongly"_s.arg(input).arg(num));
        }
        // Marks and selection are checked separately: the marks may be right row by row while the
        // selection view still shows another set.
        if (selection.recordCount() != expectedMarks)
            failed(u"search %1 selects %2 rows"_s.arg(input).arg(selection.recordCount()));
    }
    QVERIFY2(m_failures == 0, qPrintable(m_firstFailures.join(u'\n')));

    if (fixture.onServer()) {
        // A text with the character 0 is refused whole with the store's message, nothing of it saved.
        const qint64 before = fixture.count(u"Agenstvo"_s);
        TableView writer(fixture.db(), u"Agenstvo"_s);
        writer.open();
        writer.append();
        // Five characters with the 0 in the middle, where trimming the ends could not remove it.
        writer.setField(u"Teleph"_s, u"12"_s + QChar(u'\0') + u"34"_s);
        const QString refused = refusalOf([&] { writer.post(); }, "a text with the character 0 was taken");
        QVERIFY2(refused.contains(u"символ с кодом 0"_s), qPrintable(refused));
        writer.cancel();
        QCOMPARE(fixture.count(u"Agenstvo"_s), before);
    }
}

namespace {

// Another program on the register's file: the plain sqlite3 library, without any function of ours.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &file)
    {
        // Opened without the create flag, so a wrong path does not quietly produce a new, empty
        // file.
        sqlite3_open_v2(QFile::encodeName(file).constData(), &m_h, SQLITE_OPEN_READWRITE, nullptr);
        // Waits up to five seconds for a lock held by the fixture's connection instead of failing
        // at once as busy.
        sqlite3_busy_timeout(m_h, 5000);
    }
    ~OtherProgram() { sqlite3_close(m_h); }
    // The object owns the handle; a copy would close it a second time.
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    // Runs one statement binding integers as integers, a QByteArray as a blob, anything else as text.
    bool run(const char *sql, const QVariantList &binds = {})
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_h, sql, -1, &statement, nullptr) != SQLITE_OK)
            return false;
        // SQLITE_STATIC tells the library not to copy the bytes, so they must live until the
        // statement is finalized. Growth of the list moves the QByteArray objects but not the data
        // they point to, so pointers bound earlier stay valid.
        QList<QByteArray> kept;
        for (int i = 0; i < binds.size(); ++i) {
            const QVariant &value = binds[i];
            // In Qt 6 a QVariant holding a null QString is not itself null, so an empty key is
            // bound as an empty text and not as NULL.
            if (value.isNull())
                sqlite3_bind_null(statement, i + 1);
            else if (value.typeId() == QMetaType::LongLong)
                sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            else if (value.typeId() == QMetaType::QByteArray) {
                kept.append(value.toByteArray());
                sqlite3_bind_blob(statement, i + 1, kept.back().constData(), int(kept.back().size()), SQLITE_STATIC);
            } else {
                kept.append(value.toString().toUtf8());
                // The length is given in bytes, so a key with character 0 is bound whole and not
                // cut there.
                sqlite3_bind_text(statement, i + 1, kept.back().constData(), int(kept.back().size()), SQLITE_STATIC);
            }
        }
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    // The rowid of the last insert on this connection, used by the caller as Num; read it before
    // inserting again.
    qint64 lastNum() const { return sqlite3_last_insert_rowid(m_h); }

private:
    sqlite3 *m_h = nullptr;
};

} // namespace

// The search finds its rows through the index of key entries; whoever writes the keys (the store's saves,
// another program inserting, changing, moving, replacing or deleting rows, a version without the index),
// it marks exactly the rows the rule marks.
void FuzzTest::indexedSearchFollowsEveryWriter()
{
    RegisterFixture fixture;
    if (fixture.onServer())
        QSKIP("the other writers here are the plain sqlite3 library on the file and a version without the index");
    TextMaker maker(4242);
    // The expected state of the register: a write that is meant to last must be repeated here, or
    // check() reports a difference that is not the store's.
    QMap<qint64, QString> keys; // Num -> the key as stored
    // Of 40 kinds, one is a text repeated 200 times with ",1" at its end, one holds character 0
    // inside, eight have up to 30 picks and the other thirty up to 12. Unlike keys made from typed
    // phones, these are not stripped and may hold dashes and spaces.
    auto key = [&maker]() {
        const quint32 kind = maker.bounded(40);
        if (kind == 0) // beyond what the index splits
            return maker.text(12).repeated(200) + u",1"_s;
        if (kind == 1)
            return u"1"_s + QChar(u'\0') + u",2"_s;
        return maker.text(kind < 10 ? 30 : 12);
    };
    auto storeAdd = [&]() {
        const QString k = key();
        // An empty key goes in as one space, in the register and the map alike; the model trims it
        // to nothing, so no search should mark it.
        keys.insert(fixture.addRow(u"x"_s, u"Агенство"_s, u"имя"_s, {}, k.isEmpty() ? u" "_s : k), k.isEmpty() ? u" "_s : k);
    };
    for (int i = 0; i < 600; ++i)
        storeAdd();

    // Needs a map that is not empty. The 600 rows added at the start far outnumber the single
    // deletions, on average about nine a round.
    auto someNum = [&]() { return keys.keys().value(int(maker.bounded(quint32(keys.size())))); };
    auto check = [&](int round) {
        TableView table(fixture.db(), u"Agenstvo"_s);
        table.open();
        QueryView selection(fixture.db(), FixedStatement::SelectionQuery);
        selection.open();
        for (int search = 0; search < 12; ++search) {
            QString input = maker.typedFor(modelStrip(keys.value(someNum())));
            if (search % 4 == 0)
                input = maker.text(6);
            // A comma is a real search: it matches ",,1", whose first comma has the text's start
            // before it and a separator after it, but not "1,2".
            if (input.isEmpty())
                input = u","_s;
            // Clears the marks of the search before, so that a "1" found below was set by this
            // one.
            fixture.db().exec(u"UPDATE Agenstvo SET Sel = '0'"_s);
            QCOMPARE(MarkPhoneMatches(input, table, selection), SearchResult::Done);
            const QString typed = modelTrim(modelStrip(input));
            for (auto row = keys.cbegin(); row != keys.cend(); ++row) {
                ++m_execs;
                // The stored key is trimmed but not stripped, since a writer may have put dashes
                // in it. The input "1-2" is searched as "12" and so must not mark a row whose key
                // is "1-2".
                const bool expected = modelMatch(modelTrim(row.value()), typed);
                if ((fixture.stored(row.key(), u"Sel"_s) == u"1"_s) != expected)
                    failed(u"round %1: search %2 marks row %3 (%4) wrongly"_s.arg(round).arg(input).arg(row.key()).arg(row.value()));
            }
        }
    };

    for (int round = 0; round < 12; ++round) {
        {
            // The block closes this connection before the store's own writes begin.
            OtherProgram other(fixture.db().filePath());
            if (round == 8) // a version without the index changes the register; the next start rebuilds it
                QVERIFY(other.run("DROP TRIGGER AgenstvoEntriesChanged"));
            for (int op = 0; op < 40; ++op) {
                const qint64 num = someNum();
                const QString k = key();
                switch (maker.bounded(7)) {
                case 0:
                    QVERIFY(other.run("INSERT INTO Agenstvo (Teleph, Status, Name, TelNoSpase) VALUES ('x', 's', 'n', ?)", {k}));
                    keys.insert(other.lastNum(), k);
                    break;
                case 1: // a key as a blob of the same bytes
                    QVERIFY(other.run("UPDATE Agenstvo SET TelNoSpase = ? WHERE Num = ?", {k.toUtf8(), num}));
                    keys.insert(num, k);
                    break;
                case 2:
                    QVERIFY(other.run("UPDATE Agenstvo SET TelNoSpase = ? WHERE Num = ?", {k, num}));
                    keys.insert(num, k);
                    break;
                case 3:
                    QVERIFY(other.run("DELETE FROM Agenstvo WHERE Num = ?", {num}));
                    keys.remove(num);
                    break;
                case 4: { // the row moved to a new Num
                    // Above the highest Num in the map, so the move cannot collide with a row:
                    // with 612 as the last, the new Num is 613 to 615.
                    const qint64 moved = keys.lastKey() + 1 + maker.bounded(3);
                    QVERIFY(other.run("UPDATE Agenstvo SET Num = ? WHERE Num = ?", {moved, num}));
                    keys.insert(moved, keys.take(num));
                    break;
                }
                case 5: // another row put in its place
                    // With its default settings SQLite does not run delete triggers for a row
                    // removed by REPLACE, so the old key's entries must go without that signal.
                    QVERIFY(other.run("INSERT OR REPLACE INTO Agenstvo (Num, Teleph, Status, Name, TelNoSpase) "
                                      "VALUES (?, 'x', 's', 'n', ?)", {num, k}));
                    keys.insert(num, k);
                    break;
                default:
                    QVERIFY(other.run("UPDATE Agenstvo SET TelNoSpase = NULL WHERE Num = ?", {num}));
                    // The null string stands for a NULL key, which the model matches with nothing.
                    keys.insert(num, QString());
                    break;
                }
            }
        }
        for (int op = 0; op < 20; ++op) {
            if (maker.bounded(2) == 0) {
                storeAdd();
                continue;
            }
            const qint64 num = someNum();
            TableView table(fixture.db(), u"Agenstvo"_s);
            table.open();
            QVERIFY(table.locateId(QString::number(num)));
            if (maker.bounded(3) == 0) {
                table.remove();
                keys.remove(num);
            } else {
                const QString k = key();
                table.edit();
                table.setField(u"TelNoSpase"_s, k);
                table.post();
                // The map takes the value the view holds after the post, not k, so it follows
                // whatever the store made of the key.
                keys.insert(num, table.field(u"TelNoSpase"_s));
            }
        }
        // Bulk work keeps the index once, at the end of its transaction: a batch of rows with keys changed
        // and rows deleted inside it (many against the register, and a few), one rolled back, and a key
        // pass that rewrites every key.
        if (round == 3 || round == 9) {
            RowBatch batch(fixture.db());
            for (int i = 0; i < (round == 3 ? 700 : 60); ++i) {
                const QString phones = maker.text(14);
                // The batch is given only the phones, so the key expected for the new row is
                // worked out here.
                keys.insert(batch.add({phones, u"Агенство"_s, u"имя"_s, {}}), StripDigitSeparators(phones));
            }
            for (int i = 0; i < 30; ++i) {
                // The row may be one this batch has just added, so keys are also changed and rows
                // deleted before their first commit.
                const qint64 num = someNum();
                if (i % 3 == 0) {
                    fixture.db().exec(u"DELETE FROM Agenstvo WHERE Num = ?"_s, {num});
                    keys.remove(num);
                } else {
                    const QString k = key();
                    fixture.db().exec(u"UPDATE Agenstvo SET TelNoSpase = ? WHERE Num = ?"_s, {k, num});
                    keys.insert(num, k);
                }
            }
            batch.commit();
        }
        if (round == 4) {
            // Nothing commits this transaction, so it is rolled back when the block ends, after
            // the batch declared later has been destroyed. The map is left alone on purpose:
            // check() must find the register as it was before.
            Database::Transaction kept(fixture.db(), Database::Transaction::Lock::Immediate,
                                       Database::Transaction::OnFailure::RollBack);
            RowBatch batch(fixture.db());
            for (int i = 0; i < 50; ++i)
                batch.add({maker.text(10), u"Агенство"_s, u"имя"_s, {}});
            fixture.db().exec(u"DELETE FROM Agenstvo WHERE Num = ?"_s, {someNum()});
        }
        if (round == 6) {
            // Gives every row a new phone text while the keys still belong to the old one. Num 612
            // with random parts 45 and 7 becomes "45-30, 612.7", as 612 % 97 is 30, and its key
            // should then be "4530,612.7".
            QVERIFY(OtherProgram(fixture.db().filePath())
                        .run("UPDATE Agenstvo SET Teleph = printf('%d-%d, %d.%d', abs(random()) % 1000, Num % 97, "
                             "Num, abs(random()) % 50)"));
            TableView table(fixture.db(), u"Agenstvo"_s);
            table.open();
            RefreshPhoneKeys(table, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s);
            QSqlQuery stored = fixture.db().prepare(u"SELECT Num, TelNoSpase, Teleph FROM Agenstvo"_s);
            fixture.db().execPrepared(stored, {});
            while (stored.next()) {
                // Each key is checked against its phone text before the map takes it over;
                // otherwise the map would accept whatever the key pass had written.
                QCOMPARE(stored.value(1).toString(), StripDigitSeparators(stored.value(2).toString()));
                keys.insert(stored.value(0).toLongLong(), stored.value(1).toString());
            }
        }
        // Has to come before check(): the 40 writes made after the trigger was dropped reach the
        // index only through the rebuild at this start.
        if (round == 8)
            fixture.reopen();
        check(round);
        // Later rounds build on the same register, so going on would mostly repeat the first
        // difference.
        if (m_failures > 0)
            break;
    }
    QVERIFY2(m_failures == 0, qPrintable(m_firstFailures.join(u'\n')));
}

void FuzzTest::cleanupTestCase()
{
    // One name and number per line, covering just the tests that were not skipped on this kind of
    // store.
    std::printf("fuzz_execs %lld\nfuzz_failures %d\n", m_execs, m_failures);
    std::fflush(stdout);
}

// Runs without a GUI, so no display is needed. The moc include has to follow because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(FuzzTest)
#include "tst_fuzz.moc"
