#pragma once

#include "store/register/EntryLookup.h"

#include <functional>
#include <optional>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

class Database;

// The card of a call on the desktop: a notification of the freedesktop notification service on the session
// bus, naming the register row a number finds; its «Показать» brings the program forward. Every call to the
// service is asynchronous, and without the service nothing is shown and nothing waits.
class CallerCard : public QObject
{
    Q_OBJECT
public:
    // Where the notification service answers on the bus.
    struct Service
    {
        QString name, path, interface;
        static Service desktop();
    };

    CallerCard(Database &db, std::function<void()> bringToFront,
               QDBusConnection bus = QDBusConnection::sessionBus(),
               const Service &service = Service::desktop(), QObject *parent = nullptr);

    // The card of the rows a call from the number finds, in place of this program's previous card.
    void show(const QString &number);

    // The card's text: the first row found and how many more, in the service's markup when it reads markup.
    static QString bodyOf(const QList<EntryLookup::Row> &rows, bool markup);

    static constexpr QStringView showAction = u"show";

signals:
    void shown(uint id);
    // No service took the card: no session bus, nobody owns the service's name, or the service refused.
    void failed();

private slots:
    void actionInvoked(uint id, const QString &action);
    void closed(uint id, uint reason);

private:
    struct Card
    {
        QString number;
        QList<EntryLookup::Row> rows;
    };

    void listen();
    void sendNext();
    void notify();
    void ended(bool delivered);

    Database &m_db;
    std::function<void()> m_bringToFront;
    QDBusConnection m_bus;
    Service m_service;
    std::optional<Card> m_next;
    std::optional<bool> m_markup;
    bool m_sending = false;
    bool m_listening = false;
    uint m_id = 0; // this program's card the service shows, 0 for none
};
