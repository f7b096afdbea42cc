/*
 * Shows a desktop card for a calling number through D-Bus calls whose answers arrive in the event
 * loop. show() looks the number up and leaves the card in m_next; sendNext() asks for the
 * service's capabilities while they are unknown, notify() sends the card, and ended() reports the
 * outcome and starts a card that came in meanwhile. m_id ties the service's signals and the next
 * replacement to the card on screen.
 */
#include "app/CallerCard.h"

#include "store/StoreError.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A service that is started on demand has this long to answer; the program never waits for it.
constexpr int answerTimeoutMs = 10000;

// Picks the Russian plural by the last digit, with 11 to 14 as exceptions: 21 gives «запись», 22
// «записи», 12 and 25 «записей».
QString moreRows(qsizetype count)
{
    const qsizetype lastTwo = count % 100;
    const qsizetype last = count % 10;
    if (last == 1 && lastTwo != 11)
        return u"и ещё %1 запись"_s.arg(count);
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return u"и ещё %1 записи"_s.arg(count);
    return u"и ещё %1 записей"_s.arg(count);
}

} // namespace

CallerCard::Service CallerCard::Service::desktop()
{
    return {u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
            u"org.freedesktop.Notifications"_s};
}

CallerCard::CallerCard(Database &db, std::function<void()> bringToFront, QDBusConnection bus,
                       const Service &service, QObject *parent)
    : QObject(parent), m_db(db), m_bringToFront(std::move(bringToFront)), m_bus(std::move(bus)),
      m_service(service)
{
}

void CallerCard::show(const QString &number)
{
    if (!m_bus.isConnected()) {
        emit failed();
        return;
    }
    Card card{number, {}};
    try {
        card.rows = EntryLookup(m_db).calling(number);
    } catch (const StoreError &) {
        // No card: a failure of the register is the lookup window's to tell.
        emit failed();
        return;
    }
    // Subscribed before the card is sent, so that a click or a close finds a listener.
    listen();
    m_next = std::move(card);
    if (!m_sending)
        sendNext();
}

QString CallerCard::bodyOf(const QList<EntryLookup::Row> &rows, bool markup)
{
    if (rows.isEmpty())
        return u"Номер не найден в реестре"_s;
    const EntryLookup::Row &first = rows.first();
    QStringList parts;
    for (const QString &part : {first.name.trimmed(), first.status.trimmed()}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    QString text = parts.isEmpty() ? first.phones.trimmed() : parts.join(u" — "_s);
    // Register text may hold angle brackets or ampersands, which a service reading markup would
    // take for tags or entities. The line added below has none, so it needs no escaping.
    if (markup)
        text = text.toHtmlEscaped();
    // The first row is already in the text: three rows add «и ещё 2 записи».
    if (rows.size() > 1)
        text += u'\n' + moreRows(rows.size() - 1);
    return text;
}

void CallerCard::listen()
{
    if (m_listening)
        return;
    m_listening = true;
    m_bus.connect(m_service.name, m_service.path, m_service.interface, u"ActionInvoked"_s, this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(m_service.name, m_service.path, m_service.interface, u"NotificationClosed"_s, this,
                  SLOT(closed(uint, uint)));
}

// One call to the service at a time, so that each card knows the one it replaces; a number handed over
// meanwhile waits, and only the latest one.
void CallerCard::sendNext()
{
    if (!m_next)
        return;
    m_sending = true;
    if (m_markup) {
        notify();
        return;
    }
    const QDBusMessage ask = QDBusMessage::createMethodCall(m_service.name, m_service.path,
                                                            m_service.interface, u"GetCapabilities"_s);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        const QDBusPendingReply<QStringList> reply = *answered;
        if (reply.isError()) {
            // The waiting card is dropped and m_markup stays unset, so the next show() asks for
            // the capabilities again.
            m_next.reset();
            ended(false);
            return;
        }
        m_markup = reply.value().contains(u"body-markup"_s);
        notify();
    });
}

void CallerCard::notify()
{
    // Taken out before the call, so that a number arriving while it runs can wait in m_next
    // without being mixed up with this one.
    const Card card = *std::exchange(m_next, std::nullopt);
    QVariantMap hints;
    if (!QGuiApplication::desktopFileName().isEmpty())
        hints.insert(u"desktop-entry"_s, QGuiApplication::desktopFileName());
    QDBusMessage message =
        QDBusMessage::createMethodCall(m_service.name, m_service.path, m_service.interface, u"Notify"_s);
    // The order and D-Bus types of the arguments are fixed by the service's Notify method. An m_id
    // of 0 asks for a new card, another value replaces that card; the actions are pairs of key and
    // label; -1 leaves the display time to the service.
    message << u"Агенство недвижимости"_s << m_id << u"ru.agenstvo.Register"_s << card.number
            << bodyOf(card.rows, *m_markup) << QStringList{u"default"_s, u"Показать"_s, showAction.toString(), u"Показать"_s} << hints
            << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        const QDBusPendingReply<uint> reply = *answered;
        if (!reply.isError())
            m_id = reply.value();
        ended(!reply.isError());
    });
}

void CallerCard::ended(bool delivered)
{
    m_sending = false;
    if (delivered)
        emit shown(m_id);
    else
        emit failed();
    sendNext();
}

void CallerCard::actionInvoked(uint id, const QString &action)
{
    // «Показать», or a click on the card itself (the service's default action).
    if (id != 0 && id == m_id && (action == showAction || action == u"default"_s))
        m_bringToFront();
}

void CallerCard::closed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // With 0 the next card opens as a new one, and a late action for the closed card is ignored.
    // The closing of some other card changes nothing.
    if (id == m_id)
        m_id = 0;
}
