#pragma once

#include <QString>
#include <exception>

// The one error type the register store raises; it carries the store's own message.
class StoreError : public std::exception
{
public:
    explicit StoreError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Work the operator stopped; what it had changed is rolled back.
class WorkCancelled : public StoreError
{
public:
    WorkCancelled() : StoreError(QStringLiteral("Отменено.")) {}
};
