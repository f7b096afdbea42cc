/*
 * Takes the place of the file-choosing service from construction to destruction. Each override
 * first records what was asked, then gets its result from nextAnswer, so asked() also lists the
 * choices that were given up.
 */
#include "support/FakeFiles.h"

using namespace Qt::StringLiterals;

FakeFiles::FakeFiles() : m_previous(FileChoiceService::install(this)) {}

FakeFiles::~FakeFiles()
{
    // Each fake puts back the service it found, so nested fakes must be destroyed in reverse
    // order.
    FileChoiceService::install(m_previous);
}

FakeFiles::Answer FakeFiles::nextAnswer(const QString &filters)
{
    if (m_answers.isEmpty())
        return {};
    Answer answer = m_answers.dequeue();
    // Offered "Text (*.txt);;All (*)", an answer queued without a filter gets "Text (*.txt)".
    if (answer.filter.isEmpty())
        answer.filter = filters.section(u";;"_s, 0, 0);
    return answer;
}

QString FakeFiles::openFileName(QWidget *, const QString &caption, const QString &filters)
{
    m_asked.append({Kind::Open, caption, {}, filters});
    return nextAnswer(filters).path;
}

QString FakeFiles::saveFileName(QWidget *, const QString &caption, const QString &suggested, const QString &filters,
                                QString *chosenFilter)
{
    m_asked.append({Kind::Save, caption, suggested, filters});
    const Answer answer = nextAnswer(filters);
    // Giving up leaves the caller's filter as it was.
    if (chosenFilter && !answer.path.isEmpty())
        *chosenFilter = answer.filter;
    return answer.path;
}
