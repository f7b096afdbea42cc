#include "store/Database.h"
#include "store/PhoneKeys.h"
#include "store/RegisterOperations.h"
#include "store/QueryView.h"
#include "store/TableView.h"
#include "support/RegisterFixture.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// ---- the reference model, written from the rules alone ----

QString modelStrip(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'-' && text[i] != u' ')
            out += text[i];
    }
    return out;
}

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

bool modelMatch(const QString &stored, const QString &typed)
{
    if (stored.isEmpty() || typed.isEmpty())
        return false;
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
    explicit TextMaker(quint32 seed) : m_random(seed) {}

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
            else
                out += rare[int(m_random.bounded(quint32(rare.size())))];
        }
        return out;
    }

    // Often a piece of the stored text, so that matches are common.
    QString typedFor(const QString &stored)
    {
        if (stored.isEmpty() || m_random.bounded(3) == 0)
            return text(5);
        const qsizetype from = m_random.bounded(quint32(stored.size()));
        QString piece = stored.mid(from, 1 + m_random.bounded(4));
        if (piece.size() == 1 && piece[0].isHighSurrogate() && from + 1 < stored.size())
            piece += stored[from + 1];
        if (piece.size() >= 1 && piece[0].isLowSurrogate())
            piece.remove(0, 1);
        if (!piece.isEmpty() && piece.back().isHighSurrogate())
            piece.chop(1);
        return piece;
    }

    quint32 bounded(quint32 n) { return m_random.bounded(n); }

private:
    QRandomGenerator m_random;
};

} // namespace

// The phone-key rules against a model of them, and texts of every kind through the store and its search.
class FuzzTest : public QObject
{
    Q_OBJECT
private slots:
    void rulesAgreeWithModel();
    void storeKeepsAndMatchesTexts();
    void cleanupTestCase();

private:
    qint64 m_execs = 0;
    int m_failures = 0;
    QStringList m_firstFailures;
    void failed(const QString &what)
    {
        if (++m_failures <= 5)
            m_firstFailures.append(what);
    }
};

void FuzzTest::rulesAgreeWithModel()
{
    TextMaker maker(20240611);
    for (int i = 0; i < 200000; ++i) {
        const QString raw = maker.text(14);
        const QString stored = modelStrip(raw);
        const QString typed = maker.typedFor(stored);
        ++m_execs;
        if (StripDigitSeparators(raw) != stored)
            failed(u"strip %1"_s.arg(raw));
        const bool expected = modelMatch(stored, typed);
        if (MatchPhoneList(stored, typed) != expected)
            failed(u"match %1 / %2"_s.arg(stored, typed));
        const QByteArray storedUtf8 = stored.toUtf8();
        const QByteArray typedUtf8 = typed.toUtf8();
        if (MatchPhoneList(std::string_view(storedUtf8.constData(), size_t(storedUtf8.size())),
                           std::string_view(typedUtf8.constData(), size_t(typedUtf8.size()))) != expected)
            failed(u"utf-8 match %1 / %2"_s.arg(stored, typed));
    }
    QVERIFY2(m_failures == 0, qPrintable(m_firstFailures.join(u'\n')));
}

void FuzzTest::storeKeepsAndMatchesTexts()
{
    RegisterFixture fixture;
    TextMaker maker(77);
    QList<std::pair<qint64, QString>> rows; // Num, phone as typed
    {
        TableView table(fixture.db(), u"Agenstvo"_s);
        table.open();
        QStringList texts;
        for (int i = 0; i < 300; ++i)
            texts.append(maker.text(16));
        QString huge;
        while (huge.size() < 1024 * 1024)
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
        const QString &source = rows[maker.bounded(quint32(rows.size() - 1))].second;
        QString input = maker.typedFor(modelStrip(source));
        if (input.isEmpty())
            input = u"0"_s;
        if (search == 0)
            input = u"5"_s; // the megabyte row's last entry
        fixture.db().exec(u"UPDATE Agenstvo SET Sel = '0'"_s);
        QCOMPARE(MarkPhoneMatches(input, table, selection), SearchResult::Done);
        const QString typed = modelTrim(modelStrip(input));
        qint64 expectedMarks = 0;
        for (const auto &[num, text] : std::as_const(rows)) {
            ++m_execs;
            const bool expected = modelMatch(modelTrim(modelStrip(text)), typed);
            expectedMarks += expected ? 1 : 0;
            if ((fixture.stored(num, u"Sel"_s) == u"1"_s) != expected)
                failed(u"search %1 marks row %2 wrongly"_s.arg(input).arg(num));
        }
        if (selection.recordCount() != expectedMarks)
            failed(u"search %1 selects %2 rows"_s.arg(input).arg(selection.recordCount()));
    }
    QVERIFY2(m_failures == 0, qPrintable(m_firstFailures.join(u'\n')));
}

void FuzzTest::cleanupTestCase()
{
    std::printf("fuzz_execs %lld\nfuzz_failures %d\n", m_execs, m_failures);
    std::fflush(stdout);
}

QTEST_GUILESS_MAIN(FuzzTest)
#include "tst_fuzz.moc"
