/*
 * Keeps one listening program per user and register directory, and passes the requests of later
 * starts to it over a local socket. forward() connects to the socket derived from the directory:
 * if a program answers, the request goes over and its answer comes back; if none does, this start
 * is First and goes on to listen() with the lock still held. On the listening side accept() takes
 * connections, read() takes one JSON line from each and replies with the handler's text, and
 * requests that come before setHandler() wait in m_waiting.
 */
#include "app/InstanceLink.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int connectTimeoutMs = 2000;
constexpr int lockTimeoutMs = 10000;
constexpr qint64 longestRequest = 64 * 1024;
constexpr qsizetype longestSocketPath = 100; // sockaddr_un holds 108 bytes

// A directory of this user's that nobody else may enter.
bool isPrivateDirectory(const QString &path)
{
    // lstat() doesn't follow a symbolic link, so a link fails the directory test below, wherever
    // it points.
    struct stat status = {};
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    // Any permission bit for group or others refuses the directory: 0750 & 077 leaves 050, while
    // 0700 leaves 0.
    return S_ISDIR(status.st_mode) && status.st_uid == getuid() && (status.st_mode & 077) == 0;
}

QString privateRuntimeDirectory()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && isPrivateDirectory(runtime))
        return runtime;
    const QString own = QDir::temp().filePath(u"agenstvo-%1"_s.arg(getuid()));
    // The result is not looked at, as the directory may be there from an earlier start; the check
    // on the next line decides in either case.
    mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivateDirectory(own) ? own : QString();
}

// The canonical path of a directory that may not exist yet: its nearest existing ancestor resolved, the
// rest as given, so that a start that creates the register and a later one agree.
QString canonicalDirectory(const QString &directory)
{
    QString rest;
    QFileInfo existing(QDir::cleanPath(QDir(directory).absolutePath()));
    // With /data/link pointing to /srv/store and /data/link/new/reg not made yet, rest grows to
    // new/reg and the result is /srv/store/new/reg.
    while (!existing.exists() && !existing.isRoot()) {
        rest = rest.isEmpty() ? existing.fileName() : existing.fileName() + u'/' + rest;
        existing = QFileInfo(existing.absolutePath());
    }
    const QString base = existing.canonicalFilePath();
    return rest.isEmpty() ? base : QDir(base).filePath(rest);
}

// Only a program of this same user may hand requests over, whatever the socket's mode.
bool peerIsThisUser(const QLocalSocket &socket)
{
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == getuid();
}

// A request is one line, such as {"number":"123","request":"lookup"}. Compact JSON holds no raw
// line break, so the newline can mark its end.
QByteArray encode(const InstanceLink::Request &request)
{
    QJsonObject object{{u"request"_s, request.kind == InstanceLink::Request::Kind::Lookup ? u"lookup"_s : u"raise"_s}};
    if (request.kind == InstanceLink::Request::Kind::Lookup)
        object.insert(u"number"_s, request.number);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Malformed JSON gives an empty object and so no request; a lookup without a number gives a
// request with an empty one.
std::optional<InstanceLink::Request> decode(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    const QString kind = object.value(u"request"_s).toString();
    if (kind == u"raise"_s)
        return InstanceLink::Request{InstanceLink::Request::Kind::Raise, {}};
    if (kind == u"lookup"_s)
        return InstanceLink::Request{InstanceLink::Request::Kind::Lookup, object.value(u"number"_s).toString()};
    return std::nullopt;
}

} // namespace

InstanceLink::InstanceLink(const QString &registerDirectory, QObject *parent)
    : QObject(parent), m_path(socketPath(registerDirectory))
{
}

InstanceLink::~InstanceLink() = default;

QString InstanceLink::socketPath(const QString &registerDirectory)
{
    const QString base = privateRuntimeDirectory();
    if (base.isEmpty())
        return {};
    const QByteArray identity = QByteArray::number(getuid()) + '\n' + canonicalDirectory(registerDirectory).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(24);
    const QString path = QDir(base).filePath(u"agenstvo-%1.socket"_s.arg(QString::fromLatin1(hash)));
    // Measured in encoded bytes, not characters. An empty path makes forward() return Alone.
    return QFile::encodeName(path).size() < longestSocketPath ? path : QString();
}

InstanceLink::Role InstanceLink::forward(const Request &request)
{
    if (m_path.isEmpty())
        return Role::Alone;
    // Two starts at once: one listens, the other finds it.
    auto turn = std::make_unique<QLockFile>(m_path + u".lock"_s);
    if (!turn->tryLock(lockTimeoutMs)) {
        m_failure = u"Не удалось дождаться другого запуска программы на этом реестре."_s;
        return Role::Failed;
    }
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (socket.waitForConnected(connectTimeoutMs))
        return handOver(socket, request);
    // Keeps the lock until listen() has tried to open the socket, so that another start waits
    // instead of also finding nobody.
    m_turn = std::move(turn);
    return Role::First;
}

InstanceLink::Role InstanceLink::handOver(QLocalSocket &socket, const Request &request)
{
    socket.write(encode(request));
    socket.waitForBytesWritten(connectTimeoutMs);
    QElapsedTimer waited;
    waited.start();
    // An answer can arrive in pieces, so each wait gets just the time that is left. The listening
    // side closes after answering, so a complete line counts even when the connection is already
    // gone.
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
           waited.elapsed() < answerTimeoutMs)
        socket.waitForReadyRead(int(answerTimeoutMs - waited.elapsed()));
    if (!socket.canReadLine()) {
        m_failure = socket.state() == QLocalSocket::ConnectedState
                        ? u"Программа, уже работающая на этом реестре, не ответила за %1 с."_s.arg(answerTimeoutMs / 1000)
                        : u"Программа, работавшая на этом реестре, завершилась, не приняв запрос."_s;
        return Role::Failed;
    }
    m_answer = QString::fromUtf8(socket.readLine()).trimmed();
    return Role::Forwarded;
}

bool InstanceLink::listen()
{
    if (!m_turn)
        return false;
    const std::unique_ptr<QLockFile> turn = std::move(m_turn);
    // Nobody answered: whatever socket is there was left by a program that has ended.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceLink::accept);
    return true;
}

void InstanceLink::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Connected before the abort() below, so that a refused socket is freed too.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // The request may have arrived before readyRead was connected, with no further signal to
        // come.
        read(socket);
    }
}

void InstanceLink::read(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        // An unfinished line waits for more data, but over 64 KiB without a line break ends the
        // connection.
        if (socket->bytesAvailable() > longestRequest)
            socket->abort();
        return;
    }
    if (!m_handler) {
        // The line stays unread in the socket until serveWaiting() comes back to it; a further
        // readyRead must not queue the same socket twice.
        if (!m_waiting.contains(socket))
            m_waiting.append(socket);
        return;
    }
    const std::optional<Request> request = decode(socket->readLine());
    if (!request) {
        socket->abort();
        return;
    }
    const QString answer = m_handler(*request);
    socket->write(answer.toUtf8() + '\n');
    socket->disconnectFromServer(); // after the answer is written
}

void InstanceLink::setHandler(std::function<QString(const Request &)> handler)
{
    m_handler = std::move(handler);
    serveWaiting();
}

void InstanceLink::serveWaiting()
{
    // Moved out first, because with an empty handler read() puts the sockets back into m_waiting,
    // and the list must not change under the loop.
    const QList<QPointer<QLocalSocket>> waiting = std::exchange(m_waiting, {});
    for (const QPointer<QLocalSocket> &socket : waiting) {
        // A client that has gone meanwhile had its socket deleted, which leaves the QPointer null.
        if (socket)
            read(socket);
    }
}
