/*
 * Edits how long row history is kept and how many versions of a row, as two numbers read from the
 * database when the dialog opens. Saving runs apply(), and the dialog closes only if that
 * succeeds. When the database is read-only or has no history, the values are shown but cannot be
 * changed.
 */
#include "forms/HistoryKeepingDialog.h"

#include "forms/DialogButtons.h"
#include "store/Database.h"
#include "store/history/HistoryPruning.h"
#include "widgets/Guard.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HistoryKeepingDialog::HistoryKeepingDialog(Database &db, QWidget *parent) : QDialog(parent), m_db(db)
{
    setObjectName(u"HistoryKeepingDialog"_s);
    setWindowTitle(u"Хранение истории"_s);
    auto *layout = new QVBoxLayout(this);
    auto *explanation = new QLabel(u"Реестр хранит прежние значения записей и удалённые записи с временем и "
                                   "именем того, кто их изменил. Настройка общая для всех операторов реестра; "
                                   "устаревшая история удаляется понемногу, пока программа ждёт оператора."_s);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    const HistoryPruning::Keeping kept = HistoryPruning::keeping(db);
    auto *form = new QFormLayout;
    daysBox = new QSpinBox;
    daysBox->setObjectName(u"daysBox"_s);
    // The range is set before the value: a spin box stops at 99 by default, so a stored 365 would
    // be cut to 99.
    daysBox->setRange(0, 36500);
    daysBox->setValue(kept.days);
    // This text replaces the number at the minimum, so it stands for 0 days.
    daysBox->setSpecialValueText(u"не вести историю"_s);
    form->addRow(u"Хранить историю, дней:"_s, daysBox);
    versionsBox = new QSpinBox;
    versionsBox->setObjectName(u"versionsBox"_s);
    versionsBox->setRange(0, 100000);
    versionsBox->setValue(kept.versions);
    versionsBox->setSpecialValueText(u"все"_s);
    form->addRow(u"Версий одной записи:"_s, versionsBox);
    layout->addLayout(form);
    applyButton = addActionButtons(this, layout, u"Сохранить"_s, QDialogButtonBox::AcceptRole, u"applyButton"_s,
                                   u"Отмена"_s, [this] {
                                       // apply() has its own guard and returns its result; on
                                       // failure accept() is skipped and the numbers typed remain.
                                       if (apply())
                                           accept();
                                   });
    const bool writable = !db.isReadOnly() && db.hasHistory();
    daysBox->setEnabled(writable);
    versionsBox->setEnabled(writable);
    applyButton->setEnabled(writable);
}

bool HistoryKeepingDialog::apply()
{
    // The order in the braces matters: days first, then versions.
    return guarded(this, [this] { HistoryPruning::setKeeping(m_db, {daysBox->value(), versionsBox->value()}); });
}
