#include "store/FixedStatement.h"
#include "store/numbers/NumberPlan.h"
#include "store/PhoneRules.h"
#include "store/register/EntryLookup.h"
#include "store/register/PhoneKeys.h"
#include "store/register/RegisterOperations.h"
#include "store/views/QueryView.h"
#include "store/views/TableView.h"
#include "support/RegisterFixture.h"

#include <memory>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTest>
#include <string>

using namespace Qt::StringLiterals;
using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

// ---- the model: the phone number library read as the program promises to read a number ----

bool blank(QChar c)
{
    return c.unicode() <= 32 || c.isSpace();
}

QString e164(const QString &text, const QString &region)
{
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    if (util.Parse(text.toStdString(), region.toStdString(), &number) != PhoneNumberUtil::NO_PARSING_ERROR ||
        !util.IsValidNumber(number))
        return {};
    std::string form;
    util.Format(number, PhoneNumberUtil::E164, &form);
    return QString::fromStdString(form);
}

// One piece of a field: words after its last digit go, "00" stands for "+", and a piece dialled without
// '+' is tried once more behind the plan's area code.
QString modelForm(QString piece, const NumberPlan &plan)
{
    qsizetype end = piece.size();
    while (end > 0 && !piece[end - 1].isDigit())
        --end;
    qsizetype start = 0;
    while (start < end && blank(piece[start]))
        ++start;
    piece = piece.mid(start, end - start);
    if (piece.isEmpty())
        return {};
    QStringList tries{piece};
    if (piece.startsWith(u"00"_s))
        tries.append(u'+' + piece.mid(2));
    if (!plan.areaCode.isEmpty() && !piece.startsWith(u'+'))
        tries.append(plan.areaCode + u' ' + piece);
    for (const QString &text : std::as_const(tries)) {
        const QString form = e164(text, plan.region);
        if (!form.isEmpty())
            return form;
    }
    return {};
}

QStringList modelForms(const QString &field, const NumberPlan &plan)
{
    QStringList forms;
    static const QRegularExpression separators(u"[,.]"_s);
    for (const QString &piece : field.split(separators)) {
        const QString form = modelForm(piece, plan);
        if (!form.isEmpty() && !forms.contains(form))
            forms.append(form);
    }
    return forms;
}

// A register row as the test wrote it: its phone field and its phone key (null: none stored).
struct ModelRow
{
    QString phones;
    QString key;
};

// ---- numbers of several regions, written as people and telephone networks write them ----

// A number by its country code and national significant number; a city number's first `area` digits are
// its area code, the rest dialled alone within the city.
struct Number
{
    QString country;
    QString national;
    int area = 0;
};

class NumberMaker
{
public:
    explicit NumberMaker(quint32 seed) : m_random(seed) {}

    quint32 bounded(quint32 n) { return m_random.bounded(n); }
    QString pick(const QStringList &choices) { return choices[qsizetype(bounded(quint32(choices.size())))]; }

    QString digits(int count, char lowest = '0')
    {
        QString out;
        for (int i = 0; i < count; ++i)
            out += QChar(u'0' + int(m_random.bounded(lowest - '0', 10)));
        return out;
    }

    Number number()
    {
        switch (bounded(12)) {
        case 0:
        case 1:
        case 2:
            return {u"7"_s, u"9"_s + pick({u"16"_s, u"03"_s, u"25"_s, u"77"_s, u"99"_s, u"85"_s, u"67"_s}) +
                                digits(7)};
        case 3:
            return {u"7"_s, pick({u"495"_s, u"499"_s}) + digits(1, '2') + digits(6), 3};
        case 4:
            return {u"7"_s, u"812"_s + digits(1, '2') + digits(6), 3};
        case 5:
            return {u"7"_s, u"800"_s + digits(7)};
        case 6:
            return {u"7"_s, u"7"_s + pick({u"01"_s, u"05"_s, u"07"_s, u"47"_s, u"77"_s}) + digits(7)};
        case 7:
            return {u"7"_s, u"7272"_s + digits(6), 3};
        case 8:
            return bounded(2) ? Number{u"380"_s, u"44"_s + digits(1, '2') + digits(6), 2}
                              : Number{u"380"_s, pick({u"67"_s, u"50"_s, u"97"_s}) + digits(7)};
        case 9:
            return bounded(2) ? Number{u"49"_s, u"30"_s + digits(1, '2') + digits(7), 2}
                              : Number{u"49"_s, u"15"_s + pick({u"1"_s, u"2"_s, u"7"_s}) + digits(8)};
        case 10:
            return bounded(2) ? Number{u"44"_s, u"20"_s + pick({u"7"_s, u"8"_s, u"3"_s}) + digits(7), 2}
                              : Number{u"44"_s, u"7"_s + pick({u"400"_s, u"700"_s, u"911"_s}) + digits(6)};
        default:
            return {u"1"_s, pick({u"212"_s, u"650"_s, u"415"_s, u"312"_s}) + digits(1, '2') + digits(6), 3};
        }
    }

    // "916 123-45-67", "(916) 123 45 67", "916-123-45-67" or the digits as they are.
    QString grouped(const QString &digits)
    {
        const quint32 style = bounded(4);
        if (style == 0 || digits.size() < 5)
            return digits;
        QStringList parts{digits.left(3)};
        qsizetype at = 3;
        for (; digits.size() - at > 4; at += 3)
            parts.append(digits.mid(at, 3));
        for (; at < digits.size(); at += 2)
            parts.append(digits.mid(at, 2));
        if (style == 1) {
            const QString code = parts.takeFirst();
            return u'(' + code + u") "_s + parts.join(u'-');
        }
        // Copied from a web page: a no-break space, an en dash.
        const QChar joint =
            style == 2 ? (bounded(6) ? u' ' : QChar(0x00a0)) : (bounded(6) ? u'-' : QChar(0x2013));
        return parts.join(joint);
    }

    // The number as an operator types it into a phone field.
    QString handTyped(const Number &n)
    {
        const QString local = grouped(n.national);
        const QString city = n.area ? grouped(n.national.mid(n.area)) : local;
        if (n.country == u"7"_s) {
            return pick({u"+7 "_s + local, u"+7"_s + n.national, u"8 "_s + local, u"8"_s + n.national,
                         u"8-"_s + local, n.national, local, u"7 "_s + local, city, u"007 "_s + local,
                         u"8 10 7 "_s + local});
        }
        return pick({u'+' + n.country + u' ' + local, u'+' + n.country + u' ' + local,
                     u"00"_s + n.country + u' ' + local, u"810 "_s + n.country + u' ' + local,
                     u"8-10-"_s + n.country + u'-' + local, u'+' + n.country + n.national, city,
                     (n.country == u"1"_s ? u"1 "_s : u"0"_s) + local});
    }

    QString phonePiece(const Number &n)
    {
        static const QStringList before = {u"тел. "_s, u"моб: "_s, u"т."_s, u"ф. "_s, u"раб. "_s, u"сот "_s};
        static const QStringList after = {u" доб. 12"_s,  u" доб 12"_s,      u" доб.12"_s, u" ext 5"_s,
                                          u" ext. 345"_s, u"#12"_s,          u" x123"_s,   u" (доб. 7)"_s,
                                          u" доп. 3"_s,   u" звонить днём"_s};
        QString text = handTyped(n);
        if (bounded(10) == 0)
            text.prepend(pick(before));
        if (bounded(5) == 0)
            text.append(pick(after));
        // Typed on a keyboard set to full-width digits.
        if (bounded(30) == 0) {
            for (QChar &c : text) {
                if (c >= u'0' && c <= u'9')
                    c = QChar(0xff10 + (c.unicode() - u'0'));
            }
        }
        return text;
    }

    QString garbage()
    {
        static const QString mix = u"абвгжщxyzQ;:()[]{}+#*/\\'\"!?@ 0123456789-\t"_s;
        switch (bounded(10)) {
        case 0:
            return {};
        case 1:
            return pick({u"звонить вечером"_s, u"факс"_s, u"нет"_s, u"спросить Ивана"_s, u"n/a"_s});
        case 2:
            return u";"_s;
        case 3:
            return pick({u"("_s, u")"_s, u"()"_s, u"[495]"_s, u"(916"_s, u"))"_s});
        case 4:
            return digits(12 + int(bounded(30)));
        case 5:
            return digits(1 + int(bounded(6)));
        case 6: {
            QString out;
            for (int i = int(bounded(12)); i >= 0; --i)
                out += mix[qsizetype(bounded(quint32(mix.size())))];
            return out;
        }
        case 7:
            return u'+' + digits(int(bounded(4)));
        case 8:
            return digits(3) + u';' + digits(7);
        default:
            return bounded(3) ? u"  "_s : digits(240 + int(bounded(30)));
        }
    }

    // A phone field: one to four pieces, most of them numbers of the pool, between separators of every kind.
    QString field(const QList<Number> &pool)
    {
        static const QStringList joints = {u", "_s,  u","_s,  u". "_s, u"."_s,  u" , "_s,
                                           u",, "_s, u"; "_s, u" "_s,  u" и "_s};
        QString out = bounded(8) == 0 ? u" "_s : QString();
        for (int i = int(bounded(4)); i >= 0; --i) {
            out += bounded(10) < 7 ? phonePiece(pool[qsizetype(bounded(quint32(pool.size())))]) : garbage();
            if (i > 0)
                out += pick(joints);
        }
        return out;
    }

    // The caller's number as a network passes it: with '+', with the trunk '8', ten digits, a city's seven.
    QString dialled(const Number &n)
    {
        if (bounded(8) == 0)
            return handTyped(n);
        if (n.country == u"7"_s) {
            return pick({u"+7"_s + n.national, u"8"_s + n.national, n.national,
                         n.area ? n.national.mid(n.area) : u"+7"_s + n.national});
        }
        return pick({u'+' + n.country + n.national, u"00"_s + n.country + n.national,
                     u"810"_s + n.country + n.national});
    }

    QString caller(const QList<Number> &pool)
    {
        const quint32 kind = bounded(20);
        if (kind < 15)
            return dialled(pool[qsizetype(bounded(quint32(pool.size())))]);
        if (kind < 17)
            return dialled(number());
        return kind == 19 && bounded(4) == 0 ? QString() : garbage();
    }

private:
    QRandomGenerator m_random;
};

const QList<NumberPlan> plans = {
    {u"RU"_s, {}},      {u"RU"_s, u"495"_s}, {u"RU"_s, u"812"_s}, {u"KZ"_s, u"727"_s},
    {u"UA"_s, u"44"_s}, {u"DE"_s, u"30"_s},  {u"GB"_s, u"20"_s},  {u"US"_s, u"212"_s},
};

QString quoted(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

} // namespace

// The rows a call finds with the numbers in any form (the search's marks and the lookup of the call's
// card), against a model of the rule written from the phone number library itself: whoever wrote the rows
// (the store, its views, another program) and whatever plan reads them. Every failure names its seed;
// AGV_FUZZ_SEED runs one seed alone.
class NumberFuzzTest : public QObject
{
    Q_OBJECT
private slots:
    void callsMarkTheModelsRows_data();
    void callsMarkTheModelsRows();

private:
    void check(RegisterFixture &fixture, const QString &stage);
    void failed(const QString &what);
    void addBatch(RegisterFixture &fixture, int count);
    void storeSaves(RegisterFixture &fixture);
    void anotherProgramWrites(RegisterFixture &fixture);
    QString newField();
    QString someKey(const QString &phones);
    qint64 someNum() { return m_rows.keys().value(qsizetype(m_maker->bounded(quint32(m_rows.size())))); }
    const QStringList &formsOf(const QString &phones, const NumberPlan &plan);

    quint32 m_seed = 0;
    std::unique_ptr<NumberMaker> m_maker;
    QList<Number> m_pool;
    QMap<qint64, ModelRow> m_rows;
    QHash<QString, QStringList> m_forms; // by plan and field
    int m_failures = 0;
    QStringList m_firstFailures;
    // Rows marked by the typed rule, and by the normal form alone: the calls must show both.
    qint64 m_byKey = 0;
    qint64 m_byFormOnly = 0;
};

void NumberFuzzTest::callsMarkTheModelsRows_data()
{
    QTest::addColumn<quint32>("seed");
    if (qEnvironmentVariableIsSet("AGV_FUZZ_SEED")) {
        QTest::newRow("AGV_FUZZ_SEED") << quint32(qEnvironmentVariableIntValue("AGV_FUZZ_SEED"));
        return;
    }
    for (quint32 seed : {20261225u, 7495u, 88005u})
        QTest::addRow("seed %u", seed) << seed;
}

void NumberFuzzTest::callsMarkTheModelsRows()
{
    QFETCH(quint32, seed);
    m_seed = seed;
    m_maker = std::make_unique<NumberMaker>(seed);
    m_pool.clear();
    m_rows.clear();
    m_failures = 0;
    m_firstFailures.clear();
    m_byKey = m_byFormOnly = 0;
    for (int i = 0; i < 120; ++i)
        m_pool.append(m_maker->number());

    RegisterFixture fixture;
    QCOMPARE(fixture.count(u"Agenstvo"_s), 0);
    fixture.db().setNumberPlan(plans[0], nullptr);

    // Rows the store adds, a few with a phone key an older save left behind.
    addBatch(fixture, 300);
    for (int i = 0; i < 10; ++i) {
        const QString phones = newField();
        const QString key = someKey(phones);
        m_rows.insert(
            fixture.addRow(phones, u"Посредник"_s, u"Старый ключ"_s, {}, key.isNull() ? u""_s : key),
            {phones, key});
    }
    check(fixture, u"rows added"_s);

    QList<NumberPlan> order = plans.mid(1);
    for (qsizetype i = order.size() - 1; i > 0; --i)
        order.swapItemsAt(i, qsizetype(m_maker->bounded(quint32(i + 1))));
    for (int round = 0; round < 5 && m_failures == 0; ++round) {
        storeSaves(fixture);
        check(fixture, u"round %1, the store's saves"_s.arg(round));
        anotherProgramWrites(fixture);
        check(fixture, u"round %1, another program's writes"_s.arg(round));
        // The plan changes after the refresh fills the rows left stale, or while they are still stale.
        const bool fillFirst = m_maker->bounded(2) == 0;
        if (fillFirst) {
            fixture.db().fillKeysLeftStale();
            check(fixture, u"round %1, filled"_s.arg(round));
        }
        fixture.db().setNumberPlan(order[round], nullptr);
        check(fixture, u"round %1, plan %2"_s.arg(round).arg(order[round].text()));
        if (!fillFirst) {
            anotherProgramWrites(fixture);
            fixture.db().fillKeysLeftStale();
            check(fixture, u"round %1, filled under plan %2"_s.arg(round).arg(order[round].text()));
        }
    }
    qInfo("seed %u: rows marked by the typed rule %lld, by the normal form alone %lld", seed, m_byKey,
          m_byFormOnly);
    QVERIFY(m_byKey > 0 && m_byFormOnly > 0);
    QVERIFY2(m_failures == 0,
             qPrintable(u"%1 disagreements, the first:\n"_s.arg(m_failures) + m_firstFailures.join(u'\n')));
}

QString NumberFuzzTest::newField()
{
    // Now and then a number the pool has not had yet, which later calls may ask for.
    if (m_maker->bounded(10) == 0)
        m_pool.append(m_maker->number());
    return m_maker->field(m_pool);
}

// The key the store keeps for the phone field, or one left behind: another field's, none, or a blank one.
QString NumberFuzzTest::someKey(const QString &phones)
{
    switch (m_maker->bounded(10)) {
    case 0:
        return StripDigitSeparators(newField());
    case 1:
        return {};
    case 2:
        return u" "_s;
    default:
        return StripDigitSeparators(phones);
    }
}

const QStringList &NumberFuzzTest::formsOf(const QString &phones, const NumberPlan &plan)
{
    const QString id = plan.text() + u'\n' + phones;
    auto found = m_forms.find(id);
    if (found == m_forms.end())
        found = m_forms.insert(id, modelForms(phones, plan));
    return *found;
}

void NumberFuzzTest::addBatch(RegisterFixture &fixture, int count)
{
    QStringList fields;
    for (int i = 0; i < count; ++i)
        fields.append(newField());
    const QList<qint64> nums = fixture.addRows(count, [&](int i) {
        return RegisterRow{fields[i], u"Агенство"_s, u"Фирма %1"_s.arg(i), {}};
    });
    for (qsizetype i = 0; i < nums.size(); ++i)
        m_rows.insert(nums[i], {fields[i], StripDigitSeparators(fields[i])});
}

void NumberFuzzTest::storeSaves(RegisterFixture &fixture)
{
    TableView rows(fixture.db(), u"Agenstvo"_s);
    rows.open();
    for (int i = 0; i < 30; ++i) {
        const quint32 kind = m_maker->bounded(4);
        const QString phones = newField();
        if (kind == 0) {
            const QString key = someKey(phones);
            rows.append();
            rows.setField(u"Teleph"_s, phones);
            rows.setField(u"Status"_s, u"Агенство"_s);
            rows.setField(u"Name"_s, u"Новая"_s);
            rows.setField(u"TelNoSpase"_s, key);
            rows.post();
            m_rows.insert(rows.fieldInt(u"Num"_s), {phones, key});
            continue;
        }
        const qint64 num = someNum();
        QVERIFY(rows.locateId(QString::number(num)));
        if (kind == 1) {
            rows.remove();
            m_rows.remove(num);
            continue;
        }
        rows.edit();
        rows.setField(u"Teleph"_s, phones);
        // Half the edits give the row a key; a save of the phone field alone keeps the key it had.
        if (kind == 2) {
            m_rows[num].key = someKey(phones);
            rows.setField(u"TelNoSpase"_s, m_rows[num].key);
        }
        rows.post();
        m_rows[num].phones = phones;
    }
    // Now and then a batch of rows, and the key pass that gives every row with a phone its key anew.
    if (m_maker->bounded(3) == 0)
        addBatch(fixture, 1 + int(m_maker->bounded(20)));
    if (m_maker->bounded(3) == 0) {
        RefreshPhoneKeys(rows, u"Teleph"_s, u"Status"_s, u"Name"_s, u"TelNoSpase"_s);
        for (ModelRow &row : m_rows) {
            if (!row.phones.isEmpty())
                row.key = StripDigitSeparators(row.phones);
        }
    }
}

void NumberFuzzTest::anotherProgramWrites(RegisterFixture &fixture)
{
    const bool server = fixture.onServer();
    auto written = [&](const QString &text) {
        // The server's other program runs each statement between ';' alone.
        return server ? QString(text).replace(u';', u':') : text;
    };
    auto keyText = [](const QString &key) { return key.isNull() ? u"NULL"_s : quoted(key); };
    for (int i = 0; i < 30 && !m_rows.isEmpty(); ++i) {
        const QString phones = written(newField());
        const QString key = written(someKey(phones));
        const qint64 num = someNum();
        // A server's rows take their Num from a sequence, and its engine has no INSERT OR REPLACE.
        switch (m_maker->bounded(server ? 4 : 6)) {
        case 0: {
            fixture.runAsAnotherProgram(
                u"INSERT INTO Agenstvo (Teleph, Status, Name, TelNoSpase) VALUES (%1, 'Агенство', 'Извне', %2)"_s
                    .arg(quoted(phones), keyText(key)));
            QSqlQuery last = fixture.db().prepare(u"SELECT max(Num) FROM Agenstvo"_s);
            fixture.db().execPrepared(last, {});
            QVERIFY(last.next());
            m_rows.insert(last.value(0).toLongLong(), {phones, key});
            break;
        }
        case 1: {
            // Also as the field's UTF-8 bytes, a blob, which another program may write there.
            const QString value = !server && m_maker->bounded(4) == 0
                                      ? u"CAST(%1 AS BLOB)"_s.arg(quoted(phones))
                                      : quoted(phones);
            fixture.runAsAnotherProgram(
                u"UPDATE Agenstvo SET Teleph = %1 WHERE Num = %2"_s.arg(value).arg(num));
            m_rows[num].phones = phones;
            break;
        }
        case 2:
            fixture.runAsAnotherProgram(u"UPDATE Agenstvo SET Teleph = %1, TelNoSpase = %2 WHERE Num = %3"_s
                                            .arg(quoted(phones), keyText(key))
                                            .arg(num));
            m_rows[num] = {phones, key};
            break;
        case 3:
            fixture.runAsAnotherProgram(u"DELETE FROM Agenstvo WHERE Num = %1"_s.arg(num));
            m_rows.remove(num);
            break;
        case 4:
            fixture.runAsAnotherProgram(
                u"INSERT OR REPLACE INTO Agenstvo (Num, Teleph, Status, Name, TelNoSpase) "
                "VALUES (%1, %2, 'Посредник', 'На месте', %3)"_s.arg(num)
                    .arg(quoted(phones), keyText(key)));
            m_rows[num] = {phones, key};
            break;
        default: {
            const qint64 moved = m_rows.lastKey() + 1 + m_maker->bounded(3);
            fixture.runAsAnotherProgram(u"UPDATE Agenstvo SET Num = %1 WHERE Num = %2"_s.arg(moved).arg(num));
            m_rows.insert(moved, m_rows.take(num));
            break;
        }
        }
        if (QTest::currentTestFailed())
            return;
    }
}

// Calls of numbers the register holds, written as networks pass them, of absent numbers and of garbage:
// each marks exactly the rows whose key holds it by the typed rule or whose field holds its normal form.
void NumberFuzzTest::check(RegisterFixture &fixture, const QString &stage)
{
    if (QTest::currentTestFailed())
        return;
    Database &db = fixture.db();
    const NumberPlan plan = db.numberPlan();
    TableView table(db, u"Agenstvo"_s);
    table.setReadOnly(true);
    table.open();
    QueryView selection(db, FixedStatement::SelectionQuery);
    selection.open();
    EntryLookup lookup(db);
    for (int call = 0; call < 40; ++call) {
        const QString caller = m_maker->caller(m_pool);
        fixture.setMarks({});
        const SearchResult result = MarkPhoneMatches(caller, table, selection, NumberMatching::AnyForm);
        QCOMPARE(result, caller.isEmpty() ? SearchResult::Refused : SearchResult::Done);
        QSet<qint64> marked;
        QSqlQuery query = db.prepare(u"SELECT Num FROM Agenstvo WHERE %1"_s.arg(db.markedCondition()));
        db.execPrepared(query, {});
        while (query.next())
            marked.insert(query.value(0).toLongLong());
        query.finish();

        const QString typed = TrimControl(StripDigitSeparators(caller)).toString();
        const QString form = modelForm(caller, plan);
        QList<qint64> expected;
        for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
            const bool byKey = MatchPhoneList(TrimControl(row->key), typed);
            const QStringList &forms = formsOf(row->phones, plan);
            const bool byForm = !typed.isEmpty() && !form.isEmpty() && forms.contains(form);
            m_byKey += byKey ? 1 : 0;
            m_byFormOnly += byForm && !byKey ? 1 : 0;
            if (byKey || byForm)
                expected.append(row.key());
            if (marked.contains(row.key()) != (byKey || byForm)) {
                failed(u"seed %1, %2, plan %3: caller «%4» (form «%5»), row %6 «%7» key «%8» (forms %9): the "
                       "store %10 it, the model %11 (typed rule %12)"_s.arg(m_seed)
                           .arg(stage, plan.text(), caller, form)
                           .arg(row.key())
                           .arg(row->phones, row->key, forms.join(u' '),
                                marked.contains(row.key()) ? u"marks"_s : u"leaves"_s,
                                byKey || byForm ? u"marks"_s : u"leaves"_s, byKey ? u"yes"_s : u"no"_s));
            }
        }
        for (qint64 num : std::as_const(marked)) {
            if (!m_rows.contains(num))
                failed(u"seed %1, %2: caller «%3» marks row %4, which the model has not"_s.arg(m_seed)
                           .arg(stage, caller)
                           .arg(num));
        }
        // The card of an incoming call shows the same rows, in Num order.
        QList<qint64> shown;
        for (const EntryLookup::Row &row : lookup.calling(caller))
            shown.append(row.num);
        if (shown != expected) {
            const auto text = [](const QList<qint64> &nums) {
                QStringList out;
                for (qint64 num : nums)
                    out.append(QString::number(num));
                return out.join(u' ');
            };
            failed(u"seed %1, %2, plan %3: the lookup of caller «%4» finds rows [%5], the model [%6]"_s
                       .arg(m_seed)
                       .arg(stage, plan.text(), caller, text(shown), text(expected)));
        }
    }
}

void NumberFuzzTest::failed(const QString &what)
{
    if (++m_failures <= 10)
        m_firstFailures.append(what);
}

QTEST_GUILESS_MAIN(NumberFuzzTest)
#include "tst_numberfuzz.moc"
