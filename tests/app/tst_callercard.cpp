/*
 * Checks the card that names a caller, from the number given to CallerCard::show to the Notify
 * call that reaches a notification service. FakeNotifications plays that service inside the test
 * process: it records the cards it accepts, answers with ids and sends the signals a click or a
 * closed card would cause. One register, filled in initTestCase, serves the lookups, while a test
 * makes its own service and card. The fake answers only while the event loop runs, so tests wait
 * through QSignalSpy or qWaitFor and must not block. The last test runs the real program against
 * the same fake under the desktop service's name.
 */
#include "app/CallerCard.h"
#include "store/numbers/NumberPlan.h"
#include "support/RegisterFixture.h"

#include <memory>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int waitMs = 30000;
const QString notificationsPath = u"/org/freedesktop/Notifications"_s;
const QString notificationsInterface = u"org.freedesktop.Notifications"_s;
const CallerCard::Service testService{u"ru.agenstvo.test.Notifications"_s, notificationsPath,
                                      notificationsInterface};

} // namespace

// A notification service of the test's own on the private session bus, on a connection of its own, so that
// every call and signal passes the bus as between two programs.
class FakeNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice
    {
        uint replacesId = 0;
        QString summary, body;
        QStringList actions;
    };

    // connectToBus returns the existing connection when a name is already in use, so the counter
    // gives each fake its own: fake1, fake2 and so on. The object is registered before the service
    // name, so a caller that sees the name finds the object already there.
    explicit FakeNotifications(const QString &name = testService.name)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake%1"_s.arg(++s_count)))
    {
        m_bus.registerObject(notificationsPath, this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(name);
    }
    // Dropping the connection also releases the service name, which lets the next test register
    // the same name again.
    ~FakeNotifications() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    bool registered() const { return m_registered; }
    // The detail goes out with the type the variant holds, so a text gives the arguments (uint,
    // string) of ActionInvoked and a uint gives the (uint, uint) of NotificationClosed.
    void send(const QString &signal, uint id, const QVariant &detail)
    {
        QDBusMessage message = QDBusMessage::createSignal(notificationsPath, notificationsInterface, signal);
        message << id << detail;
        m_bus.send(message);
    }

    // Tests change these two before the card is made, so it meets the changed service whenever it
    // asks.
    QStringList capabilities{u"actions"_s, u"body"_s, u"body-markup"_s};
    bool refusing = false;
    QList<Notice> notices;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(appName);
        Q_UNUSED(icon);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        if (refusing) {
            // An error reply sent from a slot called over the bus replaces the normal one, so the
            // 0 below never reaches the caller. A refused card is not recorded in notices either.
            sendErrorReply(QDBusError::Failed, u"refused"_s);
            return 0;
        }
        notices.append({replacesId, summary, body, actions});
        // A replacement keeps its id and a new card takes the next one: the first card gets 41,
        // its replacement 41 again, and a card sent with replacesId 0 after that gets 42.
        return replacesId != 0 ? replacesId : ++m_lastId;
    }

private:
    static inline int s_count = 0;
    QDBusConnection m_bus;
    bool m_registered = false;
    uint m_lastId = 40;
};

// What the card's own connection hears of the service, in the order the card hears it.
class BusListener : public QObject
{
    Q_OBJECT
public:
    BusListener()
    {
        // Listens on sessionBus(), the connection card() uses by default. The signature in SIGNAL
        // must match the uint pair that send() puts on the bus, or nothing is delivered.
        QDBusConnection::sessionBus().connect(testService.name, notificationsPath, notificationsInterface,
                                              u"NotificationClosed"_s, this, SIGNAL(closed(uint, uint)));
    }
signals:
    void closed(uint id, uint reason);
};

// The card of a call on the desktop, shown by a notification service on the private session bus that
// dbus-run-session gives the test.
class CallerCardTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cardNamesWhoCalls_data();
    void cardNamesWhoCalls();
    void moreRowsAreCounted_data();
    void moreRowsAreCounted();
    void nextCardReplacesTheLast();
    void showBringsTheProgramForward();
    void withoutServiceNothingHappens_data();
    void withoutServiceNothingHappens();
    void programShowsTheCardOfALookup();

private:
    std::unique_ptr<CallerCard> card(QDBusConnection bus = QDBusConnection::sessionBus(),
                                     const CallerCard::Service &service = testService);
    // Shows the number's card and waits for the service to take it; returns the card's id.
    uint shown(CallerCard &card, const QString &number);

    RegisterFixture m_register;
    // Counted up by the callback given to each card and shared by the tests, so a test that checks
    // it sets it to 0 first.
    int m_broughtForward = 0;
};

void CallerCardTest::initTestCase()
{
    // A failure here keeps QtTest from running any of the tests.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "the test runs on a bus of its own: dbus-run-session");
    m_register.db().setNumberPlan({u"RU"_s, {}}, nullptr);
    // The first three rows share one mobile number, and the second also holds 222-33-44, so that
    // number finds one row and the mobile number three. The fourth row has the characters that
    // markup must escape.
    m_register.addRow(u"8-916-123-45-67"_s, u"Агенство"_s, u"Альфа"_s);
    m_register.addRow(u"+7 916 123 45 67, 222-33-44"_s, u"Частное лицо"_s, u"Бета"_s);
    m_register.addRow(u"(916) 1234567"_s, u"Агенство"_s, u"Гамма"_s);
    m_register.addRow(u"333-44-55"_s, u"Агенство"_s, u"Дом & Сад <Центр>"_s);
}

std::unique_ptr<CallerCard> CallerCardTest::card(QDBusConnection bus, const CallerCard::Service &service)
{
    return std::make_unique<CallerCard>(
        m_register.db(), [this] { ++m_broughtForward; }, bus, service);
}

// The spy has to exist before show() is called. Returns 0 if no card is shown within waitMs; the
// fake never gives 0 as an id, so callers can test for it. A refused card also costs the whole
// wait, which is why the failure tests do not use this.
uint CallerCardTest::shown(CallerCard &card, const QString &number)
{
    QSignalSpy spy(&card, &CallerCard::shown);
    card.show(number);
    if (!spy.wait(waitMs))
        return 0;
    return spy.first().first().toUInt();
}

void CallerCardTest::cardNamesWhoCalls_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("body");
    QTest::newRow("one row") << u"222-33-44"_s << true << u"Бета — Частное лицо"_s;
    // Typed as 8-916..., +7 916... and (916)...: all three hold the caller's international form.
    QTest::newRow("several rows") << u"+79161234567"_s << true << u"Альфа — Агенство\nи ещё 2 записи"_s;
    QTest::newRow("not found") << u"999-88-77"_s << true << u"Номер не найден в реестре"_s;
    // The same row is expected escaped when the service offers body-markup and as it stands when
    // it does not.
    QTest::newRow("markup read") << u"333-44-55"_s << true << u"Дом &amp; Сад &lt;Центр&gt; — Агенство"_s;
    QTest::newRow("plain text") << u"333 44 55"_s << false << u"Дом & Сад <Центр> — Агенство"_s;
}

void CallerCardTest::cardNamesWhoCalls()
{
    QFETCH(QString, number);
    QFETCH(bool, markup);
    QFETCH(QString, body);
    FakeNotifications service;
    QVERIFY(service.registered());
    if (!markup)
        service.capabilities.removeAll(u"body-markup"_s);
    const std::unique_ptr<CallerCard> caller = card();
    QVERIFY(shown(*caller, number) != 0);
    QCOMPARE(service.notices.size(), 1);
    const FakeNotifications::Notice &notice = service.notices.first();
    QCOMPARE(notice.summary, number);
    QCOMPARE(notice.body, body);
    // The list is flat, a key followed by its label. The key "default" stands for a click on the
    // card itself, so both ways of answering carry the same label.
    QCOMPARE(notice.actions, (QStringList{u"default"_s, u"Показать"_s, CallerCard::showAction.toString(), u"Показать"_s}));
    QCOMPARE(notice.replacesId, 0u);
}

// The column rows counts the named row too, so 2 rows leave 1 more. The cases cover the Russian
// plural forms: 1 and 21 take one form, 4 another, 5 a third, and 11, 14 and 112 take the third in
// spite of their last digit.
void CallerCardTest::moreRowsAreCounted_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("line");
    QTest::newRow("1 more") << 2 << u"и ещё 1 запись"_s;
    QTest::newRow("4 more") << 5 << u"и ещё 4 записи"_s;
    QTest::newRow("5 more") << 6 << u"и ещё 5 записей"_s;
    QTest::newRow("11 more") << 12 << u"и ещё 11 записей"_s;
    QTest::newRow("14 more") << 15 << u"и ещё 14 записей"_s;
    QTest::newRow("21 more") << 22 << u"и ещё 21 запись"_s;
    QTest::newRow("112 more") << 113 << u"и ещё 112 записей"_s;
}

void CallerCardTest::moreRowsAreCounted()
{
    QFETCH(int, rows);
    QFETCH(QString, line);
    const QList<EntryLookup::Row> found(
        rows, EntryLookup::Row{1, u"111-22-33"_s, u"Агенство"_s, u"Альфа"_s, {}, {}});
    QCOMPARE(CallerCard::bodyOf(found, false), u"Альфа — Агенство\n"_s + line);
}

// The program's card for the next call takes the place of its last one while that one is shown.
void CallerCardTest::nextCardReplacesTheLast()
{
    FakeNotifications service;
    QVERIFY(service.registered());
    BusListener listener;
    const std::unique_ptr<CallerCard> caller = card();
    // Numbers handed over while the service has not yet answered: only the latest gets its card.
    caller->show(u"111-11-11"_s);
    // Had 111-11-11 got a card as well, the count below would be 3 and the first summary would not
    // be 222-33-44.
    const uint first = shown(*caller, u"222-33-44"_s);
    QVERIFY(first != 0);
    QCOMPARE(shown(*caller, u"333-44-55"_s), first);
    QCOMPARE(service.notices.size(), 2);
    QCOMPARE(service.notices.at(0).summary, u"222-33-44"_s);
    QCOMPARE(service.notices.at(1).replacesId, first);

    // Waiting for the listener proves that the signal has reached this process. Without it the
    // next number could go out while the card still takes the old one as shown, and would carry
    // its id as replacesId.
    QSignalSpy closed(&listener, &BusListener::closed);
    service.send(u"NotificationClosed"_s, first, 2u);
    QVERIFY(closed.wait(waitMs));
    QCoreApplication::sendPostedEvents(); // the card's share of the same signal
    QVERIFY(shown(*caller, u"999-88-77"_s) != first);
    QCOMPARE(service.notices.size(), 3);
    QCOMPARE(service.notices.at(2).replacesId, 0u);
}

void CallerCardTest::showBringsTheProgramForward()
{
    FakeNotifications service;
    QVERIFY(service.registered());
    const std::unique_ptr<CallerCard> caller = card();
    const uint id = shown(*caller, u"222-33-44"_s);
    QVERIFY(id != 0);
    m_broughtForward = 0;
    // Another program's card, or an action the card does not offer, brings nothing forward; «Показать» and a
    // click on the card itself do.
    service.send(u"ActionInvoked"_s, id + 1, CallerCard::showAction.toString());
    service.send(u"ActionInvoked"_s, id, u"inline-reply"_s);
    service.send(u"ActionInvoked"_s, id, CallerCard::showAction.toString());
    // Messages from one connection arrive in the order sent, so once the third signal has counted,
    // the two before it have been handled. A count of exactly 1 therefore shows that both were
    // ignored.
    QVERIFY(QTest::qWaitFor([this] { return m_broughtForward > 0; }, waitMs));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_broughtForward, 1);
    service.send(u"ActionInvoked"_s, id, u"default"_s);
    QVERIFY(QTest::qWaitFor([this] { return m_broughtForward > 1; }, waitMs));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_broughtForward, 2);
}

void CallerCardTest::withoutServiceNothingHappens_data()
{
    QTest::addColumn<bool>("onBus");
    QTest::addColumn<bool>("refusing");
    // With no fake made, testService's name has no owner on the bus.
    QTest::newRow("nobody owns the name") << true << false;
    QTest::newRow("the service refuses") << true << true;
    QTest::newRow("no session bus") << false << false;
}

void CallerCardTest::withoutServiceNothingHappens()
{
    QFETCH(bool, onBus);
    QFETCH(bool, refusing);
    std::unique_ptr<FakeNotifications> service;
    if (refusing) {
        service = std::make_unique<FakeNotifications>();
        service->refusing = true;
        QVERIFY(service->registered());
    }
    m_broughtForward = 0;
    // A QDBusConnection built from a name that was never connected is a disconnected one, which
    // gives the case without a bus.
    const std::unique_ptr<CallerCard> caller =
        onBus ? card() : card(QDBusConnection(u"no bus"_s), CallerCard::Service::desktop());
    QSignalSpy failed(caller.get(), &CallerCard::failed);
    QSignalSpy shownCards(caller.get(), &CallerCard::shown);
    caller->show(u"222-33-44"_s);
    // The failure may be reported inside show() itself, and wait() notices only signals that come
    // after it starts, so the spy is looked at first.
    QVERIFY(!failed.isEmpty() || failed.wait(waitMs));
    QCOMPARE(failed.size(), 1);
    QVERIFY(shownCards.isEmpty());
    QCOMPARE(m_broughtForward, 0);
}

// The program started by a softphone's hook with a number shows the number's card.
void CallerCardTest::programShowsTheCardOfALookup()
{
    // The program is a separate process that looks for the desktop's own service, so the fake
    // takes that name here instead of testService's.
    FakeNotifications service(CallerCard::Service::desktop().name);
    QVERIFY(service.registered());
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"AGENSTVOVIVAZU"_s, m_register.path());
    // A runtime directory of its own keeps the number from being handed to a copy of the program
    // already running for this user.
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(AGV_PROGRAM), {u"--lookup"_s, u"222-33-44"_s});
    QVERIFY(program.waitForStarted());
    // The wait runs the event loop, which the fake needs to answer the program's calls. The result
    // is checked only after the kill, so that the process is gone and its error output can be read
    // on failure.
    const bool shownCard = QTest::qWaitFor([&] { return !service.notices.isEmpty(); }, waitMs);
    program.kill();
    program.waitForFinished();
    QVERIFY2(shownCard, program.readAllStandardError().constData());
    QCOMPARE(service.notices.first().summary, u"222-33-44"_s);
    QCOMPARE(service.notices.first().body, u"Бета — Частное лицо"_s);
}

QTEST_GUILESS_MAIN(CallerCardTest)
#include "tst_callercard.moc"
