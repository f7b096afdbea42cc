#pragma once

#include "widgets/FileChoiceService.h"

#include <QList>
#include <QQueue>
#include <QString>

// Stands in for the file-choosing service while it lives: records every choice asked for and answers
// from a queue, or gives up (an empty name) once the queue is empty.
class FakeFiles : public FileChoiceService
{
public:
    enum class Kind { Open, Save };

    struct Asked
    {
        Kind kind;
        QString caption;
        QString suggested;
        QString filters;
    };

    FakeFiles();
    ~FakeFiles() override;

    // `filter` is the one the operator leaves selected; empty means the first of the offered ones.
    void answerNext(const QString &path, const QString &filter = {}) { m_answers.enqueue({path, filter}); }

    const QList<Asked> &asked() const { return m_asked; }

    QString openFileName(QWidget *parent, const QString &caption, const QString &filters) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &suggested, const QString &filters,
                         QString *chosenFilter = nullptr) override;

private:
    struct Answer
    {
        QString path;
        QString filter;
    };

    Answer nextAnswer(const QString &filters);

    FileChoiceService *m_previous;
    QList<Asked> m_asked;
    QQueue<Answer> m_answers;
};
