#pragma once

#include "store/Progress.h"

#include <QProgressDialog>

class QLabel;

// Shows the store's long work in a progress box with "Отмена", once it takes longer than a moment, and
// keeps the program answering while it runs; the wait cursor shows meanwhile.
class ProgressWindow final : public Progress
{
public:
    explicit ProgressWindow(QWidget *parent = nullptr);
    ~ProgressWindow() override;
    ProgressWindow(const ProgressWindow &) = delete;
    ProgressWindow &operator=(const ProgressWindow &) = delete;

    void begin(const QString &what, qint64 total) override;
    bool advance(qint64 done) override;

private:
    void fitText(const QString &what);

    QProgressDialog m_dialog;
    QLabel *m_label;
    qint64 m_total = 0;
    bool m_busy = false;
};
