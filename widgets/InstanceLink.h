#pragma once

#include <functional>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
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
        Listening, // no program runs on the register: this one does now, and takes the later requests
        Alone,     // no private place for the socket, or it could not be made: this one runs unlinked
        Failed     // a program runs on the register but did not take the request; failure() says why
    };

    explicit InstanceLink(const QString &registerDirectory, QObject *parent = nullptr);
    ~InstanceLink() override;

    // The socket of the register in the user's runtime directory (or a private folder under the temporary
    // location); empty when no place only this user can reach is at hand.
    static QString socketPath(const QString &registerDirectory);

    // Blocks until the running program answers (at most answerTimeoutMs).
    Role forwardOrListen(const Request &request);
    QString answer() const { return m_answer; }
    QString failure() const { return m_failure; }

    // Requests of later starts reach the handler, which returns the answer for the requesting start.
    // Requests that come before a handler is set wait for it.
    void setHandler(std::function<QString(const Request &)> handler);

    static constexpr int answerTimeoutMs = 60000;

private:
    Role forward(QLocalSocket &socket, const Request &request);
    bool listen();
    void accept();
    void read(QLocalSocket *socket);
    void serveWaiting();

    QString m_path;
    QString m_answer;
    QString m_failure;
    QLocalServer *m_server = nullptr;
    std::function<QString(const Request &)> m_handler;
    QList<QPointer<QLocalSocket>> m_waiting;
};
