#pragma once

#include <functional>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;
class QLocalSocket;

// One running program per register and user. The first start on a register listens on a local socket
// that only this user can reach, named after the register's canonical path; a later start on the same
// register hands its request (come to the front, or look a number up) to it and ends.
class InstanceLink : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        enum class Kind { Raise, Lookup };
        Kind kind = Kind::Raise;
        QString number;
    };
    enum class Role {
        Forwarded, // the program running on the register took the request; its answer is in answer()
        First,     // no program runs on the register: this one holds the register's turn until listen()
        Alone,     // no private place for the socket: this one runs unlinked
        Failed     // a program runs on the register but did not take the request; failure() says why
    };

    explicit InstanceLink(const QString &registerDirectory, QObject *parent = nullptr);
    ~InstanceLink() override;

    // The socket of the register in the user's runtime directory (or a private folder under the temporary
    // location); empty when no place only this user can reach is at hand.
    static QString socketPath(const QString &registerDirectory);

    // Hands the request to the program running on the register, blocking until it answers (at most
    // answerTimeoutMs). Needs an application object but no window system.
    Role forward(const Request &request);
    // After forward() gave First: takes the requests of later starts from now on; false when the socket
    // could not be made, and this program runs unlinked. Starts that came meanwhile waited for it.
    bool listen();
    QString answer() const { return m_answer; }
    QString failure() const { return m_failure; }

    // Requests of later starts reach the handler, which returns the answer for the requesting start.
    // Requests that come before a handler is set wait for it.
    void setHandler(std::function<QString(const Request &)> handler);

    static constexpr int answerTimeoutMs = 60000;

private:
    Role handOver(QLocalSocket &socket, const Request &request);
    void accept();
    void read(QLocalSocket *socket);
    void serveWaiting();

    QString m_path;
    QString m_answer;
    QString m_failure;
    QLocalServer *m_server = nullptr;
    std::unique_ptr<QLockFile> m_turn; // held from forward() giving First until listen()
    std::function<QString(const Request &)> m_handler;
    QList<QPointer<QLocalSocket>> m_waiting;
};
