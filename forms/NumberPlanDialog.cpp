/*
 * Edits the number plan through a region list and an area code field, both filled from the
 * database's present plan. The save button runs apply(), which builds a plan from the two fields,
 * gives it to the database if it differs and then saves it; the dialog closes only when apply()
 * returns true.
 */
#include "forms/NumberPlanDialog.h"

#include "forms/DialogButtons.h"
#include "store/Database.h"
#include "store/StoreError.h"
#include "widgets/MessageService.h"
#include "widgets/ProgressWindow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

NumberPlanDialog::NumberPlanDialog(Database &db, QWidget *parent) : QDialog(parent), m_db(db)
{
    setObjectName(u"NumberPlanDialog"_s);
    setWindowTitle(u"Регион номеров телефонов"_s);
    auto *layout = new QVBoxLayout(this);
    auto *explanation = new QLabel(u"Номера, записанные без кода страны, читаются по плану нумерации региона; "
                                   "городские номера без кода города — с кодом города, если он указан. "
                                   "По этим правилам поиск «в любой записи» сравнивает номера."_s);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    auto *form = new QFormLayout;
    regionBox = new QComboBox;
    regionBox->setObjectName(u"regionBox"_s);
    for (const QString &code : NumberPlan::regions()) {
        // Each region named as its own people name it: Qt has no Russian names of other countries.
        const QLocale::Territory territory = QLocale::codeToTerritory(code);
        const QString name =
            territory == QLocale::AnyTerritory ? QString() : QLocale(QLocale::AnyLanguage, territory).nativeTerritoryName();
        // The code is stored as the item's data, and both findData() and apply() work with that,
        // so the visible text may change freely. A region without a known name shows its code
        // alone.
        regionBox->addItem(name.isEmpty() ? code : u"%1 — %2"_s.arg(code, name), code);
    }
    regionBox->setCurrentIndex(regionBox->findData(db.numberPlan().region));
    form->addRow(u"Регион:"_s, regionBox);
    areaCodeEdit = new QLineEdit(db.numberPlan().areaCode);
    areaCodeEdit->setObjectName(u"areaCodeEdit"_s);
    // Takes up to six digits and also an empty field, since the area code is optional: "495"
    // passes, a seventh digit cannot be typed.
    areaCodeEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,6}"_s), areaCodeEdit));
    areaCodeEdit->setPlaceholderText(u"например, 495"_s);
    form->addRow(u"Код города:"_s, areaCodeEdit);
    layout->addLayout(form);
    applyButton = addActionButtons(this, layout, u"Сохранить"_s, QDialogButtonBox::AcceptRole, u"applyButton"_s,
                                   u"Отмена"_s, [this] {
                                       if (apply())
                                           accept();
                                   });
}

bool NumberPlanDialog::apply()
{
    const std::optional<NumberPlan> plan =
        NumberPlan::fromTyped(regionBox->currentData().toString(), areaCodeEdit->text());
    if (!plan)
        return false;
    // An unchanged plan skips the long rereading of the register but is still saved below.
    if (*plan != m_db.numberPlan()) {
        try {
            ProgressWindow progress(this);
            m_db.setNumberPlan(*plan, &progress);
        } catch (const WorkCancelled &) {
            // Returning here keeps save() from running, so a cancelled rereading leaves the saved
            // plan alone too.
            return false;
        }
    }
    plan->save();
    return true;
}
