/*
 * Checks the two wrappers that keep exceptions from leaving a handler, and the helpers used around
 * them. guarded turns a failure into an error box, while callStore passes the same text to a
 * callback and opens no box; both return false when the work was cut short. One failure table
 * feeds both tests, which holds their texts equal. The remaining tests cover BusyCursor's cleanup
 * during unwinding and the way FakeMessages nests and answers questions.
 */
#include "store/StoreError.h"
#include "support/FakeMessages.h"
#include "widgets/BusyCursor.h"
#include "widgets/Guard.h"
#include "widgets/CallStore.h"

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QWidget>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Throws the kind of failure a row of the failure table names.
[[noreturn]] void fail(int kind, const QString &message)
{
    // Kind 0 is the program's own error, kind 1 a standard exception with the text as UTF-8. Any
    // other kind throws a plain int, which carries no text, so message is ignored.
    if (kind == 0)
        throw StoreError(message);
    if (kind == 1)
        throw std::runtime_error(message.toStdString());
    throw 42;
}

} // namespace

class GuardTest : public QObject
{
    Q_OBJECT

private slots:
    void failureStopsHandlerAndShowsError_data();
    void failureStopsHandlerAndShowsError();
    void completedHandlerShowsNothing();
    void controlCallReportsEveryFailure_data();
    void controlCallReportsEveryFailure();
    void busyCursorIsRestoredAlsoAfterFailure();
    void fakeMessagesRestoresPreviousService();
    void fakeMessagesAnswersFromQueueThenDefault();
};

void GuardTest::failureStopsHandlerAndShowsError_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("store error") << 0 << u"Таблица Agenstvo не найдена"_s;
    QTest::newRow("standard exception") << 1 << u"нет места на диске"_s;
    // The thrown int has no message, so this row names the fixed text that the wrappers must
    // supply themselves.
    QTest::newRow("anything else") << 2 << u"Неизвестная ошибка."_s;
}

void GuardTest::failureStopsHandlerAndShowsError()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    FakeMessages messages;
    QWidget owner;
    QStringList steps;

    const bool completed = guarded(&owner, [&] {
        // Steps are recorded on both sides of the failure; only "before" may remain, which shows
        // that the rest of the handler was skipped.
        steps << u"before"_s;
        fail(kind, message);
        steps << u"after"_s;
    });

    QVERIFY(!completed);
    QCOMPARE(steps, QStringList{u"before"_s});
    QCOMPARE(messages.shown().size(), 1);
    const FakeMessages::Shown &box = messages.shown().constFirst();
    QCOMPARE(box.kind, FakeMessages::Kind::Error);
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::Critical);
}

void GuardTest::completedHandlerShowsNothing()
{
    FakeMessages messages;
    int runs = 0;
    // A null owner is accepted here, and success is reported by returning true.
    QVERIFY(guarded(nullptr, [&runs] { ++runs; }));
    QCOMPARE(runs, 1);
    QVERIFY(messages.shown().isEmpty());
}

void GuardTest::controlCallReportsEveryFailure_data()
{
    // Shares the rows with the guarded test, so a new kind of failure added there is checked for
    // both wrappers.
    failureStopsHandlerAndShowsError_data();
}

// A control's own call into the store reports any failure with the guard's text and lets nothing escape.
void GuardTest::controlCallReportsEveryFailure()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    FakeMessages messages;
    QStringList steps;
    QStringList reported;

    const bool completed = callStore(
        [&] {
            steps << u"before"_s;
            fail(kind, message);
            steps << u"after"_s;
        },
        [&reported](const QString &text) { reported << text; });

    QVERIFY(!completed);
    QCOMPARE(steps, QStringList{u"before"_s});
    QCOMPARE(reported, QStringList{message});
    // The callback is the only way out for the error: a box here would tell the user twice.
    QVERIFY(messages.shown().isEmpty());
    // A call that succeeds returns true and leaves the callback alone, so the list still holds the
    // one earlier entry.
    QVERIFY(callStore([] {}, [&reported](const QString &text) { reported << text; }));
    QCOMPARE(reported.size(), 1);
}

void GuardTest::busyCursorIsRestoredAlsoAfterFailure()
{
    FakeMessages messages;
    QVERIFY(!QGuiApplication::overrideCursor());
    // Starts as a shape other than the expected one, so the later comparison passes only if the
    // handler really reached the assignment.
    Qt::CursorShape during = Qt::ArrowCursor;
    guarded(nullptr, [&during] {
        BusyCursor busy;
        {
            // The inner cursor is gone before the shape is read. The outer one must still be in
            // force then, so ending a nested wait can't end the whole wait.
            BusyCursor nested;
        }
        during = QGuiApplication::overrideCursor()->shape();
        // Leaves the handler by an exception, so the cursor has to be restored by BusyCursor's
        // destructor during unwinding.
        throw StoreError(u"сбой"_s);
    });
    QCOMPARE(during, Qt::WaitCursor);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void GuardTest::fakeMessagesRestoresPreviousService()
{
    // Remembers the service in use before any replacement, to compare addresses at the end.
    // Inside, each message must land in the innermost fake still alive, so outer records only the
    // second text.
    MessageService *real = &MessageService::current();
    {
        FakeMessages outer;
        {
            FakeMessages inner;
            MessageService::current().information(nullptr, u"внутри"_s);
            QCOMPARE(inner.texts(), QStringList{u"внутри"_s});
        }
        MessageService::current().information(nullptr, u"снаружи"_s);
        QCOMPARE(outer.texts(), QStringList{u"снаружи"_s});
    }
    QCOMPARE(&MessageService::current(), real);
}

void GuardTest::fakeMessagesAnswersFromQueueThenDefault()
{
    FakeMessages messages;
    messages.answerNext(QMessageBox::Yes);
    const auto ask = [] {
        return MessageService::current().question(
            nullptr, u"Эта запись удалится навсегда. Вы хотите этого?"_s, u"Удаление данных"_s,
            QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    };
    // The single queued answer is used up by the first question. The second finds the queue empty
    // and gets the question's default button, No.
    QCOMPARE(ask(), QMessageBox::Yes);
    QCOMPARE(ask(), QMessageBox::No);
    QCOMPARE(messages.texts(FakeMessages::Kind::Question).size(), 2);
    QCOMPARE(messages.shown().constLast().title, u"Удаление данных"_s);
}

QTEST_MAIN(GuardTest)
#include "tst_guard.moc"
