/*
 * Lets the operator set how a list file is read and which columns hold what, shows the first
 * records read that way, and imports the file. The constructor only builds the widgets; load()
 * must follow, to detect the format and fill the preview and the column boxes. Later format
 * changes go through reread(), which keeps the columns chosen. runImport() scans the file, asks
 * about duplicates, makes a backup copy and only then writes, and a refusal at any of these steps
 * ends it. Questions and the report go through ImportChoices, so they can be answered without
 * windows.
 */
#include "forms/ImportDialog.h"

#include "forms/BackupsDialog.h"
#include "forms/DialogButtons.h"
#include "forms/DuplicatesDialog.h"
#include "forms/ImportReportDialog.h"
#include "store/Database.h"
#include "store/lists/ListEncoding.h"
#include "store/StoreError.h"
#include "widgets/Guard.h"
#include "widgets/MessageService.h"
#include "widgets/ProgressWindow.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int previewRecords = 20;

// The operator's answers, in the windows the import shows over the dialog.
class ImportWindows : public ImportChoices
{
public:
    // Cancelling returns false and leaves the request as it was; runImport() then stops before the
    // backup copy is made.
    bool chooseDuplicates(QWidget *parent, const ImportReport &scan, ImportRequest &request) override
    {
        DuplicatesDialog dialog(scan, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        dialog.choose(request);
        return true;
    }
    void showReport(QWidget *parent, const ImportReport &report) override
    {
        ImportReportDialog dialog(report, parent);
        dialog.exec();
    }
};

ImportChoices &importWindows()
{
    // Static because each dialog keeps a reference to it; the object has no state of its own, so
    // sharing it is harmless.
    static ImportWindows windows;
    return windows;
}

} // namespace

// A null choices selects the shared windows above. An object passed in is kept by reference and
// must outlive the dialog.
ImportDialog::ImportDialog(Database &db, const QString &path, QWidget *parent, ImportChoices *choices)
    : QDialog(parent), m_db(db), m_path(path), m_choices(choices ? *choices : importWindows())
{
    setObjectName(u"ImportDialog"_s);
    setWindowTitle(u"Импорт из файла %1"_s.arg(QFileInfo(path).fileName()));
    resize(760, 520);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    encodingBox = new QComboBox;
    encodingBox->setObjectName(u"encodingBox"_s);
    // The encoding name is stored as item data: load() finds the item by it, and reread() and
    // request() read it back.
    for (const ListEncoding::Choice &choice : ListEncoding::choices())
        encodingBox->addItem(choice.label, choice.name);
    separatorBox = new QComboBox;
    separatorBox->setObjectName(u"separatorBox"_s);
    // Separators are stored as int, so load() must search with int too; they are turned back into
    // char when a format is built.
    separatorBox->addItem(u"; (точка с запятой)"_s, int(';'));
    separatorBox->addItem(u", (запятая)"_s, int(','));
    separatorBox->addItem(u"табуляция"_s, int('\t'));
    headerBox = new QCheckBox(u"Первая строка — названия столбцов"_s);
    headerBox->setObjectName(u"headerBox"_s);
    form->addRow(u"Кодировка:"_s, encodingBox);
    form->addRow(u"Разделитель:"_s, separatorBox);
    form->addRow(QString(), headerBox);
    anyFormBox = new QCheckBox(u"Искать дубликаты и по номеру в любой записи (+7, 8, без кода города)"_s);
    anyFormBox->setObjectName(u"anyFormBox"_s);
    anyFormBox->setChecked(true);
    form->addRow(QString(), anyFormBox);
    const auto columnBox = [&](const QString &name, const QString &label) {
        auto *box = new QComboBox;
        box->setObjectName(name);
        form->addRow(label, box);
        return box;
    };
    phonesBox = columnBox(u"phonesBox"_s, u"Телефоны:"_s);
    statusBox = columnBox(u"statusBox"_s, u"Статус:"_s);
    nameBox = columnBox(u"nameBox"_s, u"Имя/Название:"_s);
    addressBox = columnBox(u"addressBox"_s, u"Адрес:"_s);
    layout->addWidget(new QLabel(u"Первые строки файла, как они будут прочитаны:"_s));
    previewTable = new QTableWidget;
    previewTable->setObjectName(u"previewTable"_s);
    previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    previewTable->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(previewTable, 1);
    importButton = addActionButtons(this, layout, u"Импорт"_s, QDialogButtonBox::AcceptRole, u"importButton"_s,
                                    u"Отмена"_s, [this] {
                                        if (runImport(false))
                                            accept();
                                    });
    // Connected after the boxes are filled: the first addItem() moves the current index from -1 to
    // 0 and would otherwise start a read of the file.
    for (QComboBox *box : {encodingBox, separatorBox})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { reread(); }); });
    connect(headerBox, &QCheckBox::toggled, this, [this] { guarded(this, [this] { reread(); }); });
}

bool ImportDialog::load()
{
    try {
        const ListPreview preview = PreviewList(m_path, previewRecords);
        // Setting the boxes below fires the same signals as the operator's changes; the flag makes
        // reread() return at once, so the file is not read again for each box.
        m_loading = true;
        // findData() gives -1 for a value not in the box, and max() turns that into the first
        // entry.
        encodingBox->setCurrentIndex(std::max(0, encodingBox->findData(preview.format.encoding)));
        separatorBox->setCurrentIndex(std::max(0, separatorBox->findData(int(preview.format.separator))));
        headerBox->setChecked(preview.format.header);
        m_loading = false;
        // Follows the setting of headerBox, which it reads, and precedes the column choices,
        // because it empties and refills those boxes.
        showPreview(preview);
        const ListColumns &columns = preview.columns;
        // Entry 0 of a column box means no column, so file column 2 is entry 3 and a column of -1
        // is entry 0. request() takes the 1 off again.
        phonesBox->setCurrentIndex(columns.phones + 1);
        statusBox->setCurrentIndex(columns.status + 1);
        nameBox->setCurrentIndex(columns.name + 1);
        addressBox->setCurrentIndex(columns.address + 1);
        return true;
    } catch (const StoreError &error) {
        // The exception may have come while the flag was set; left on, it would block each later
        // reread().
        m_loading = false;
        MessageService::current().error(parentWidget(), error.message());
        return false;
    }
}

void ImportDialog::reread()
{
    if (m_loading)
        return;
    ListFormat format;
    format.encoding = encodingBox->currentData().toByteArray();
    format.separator = char(separatorBox->currentData().toInt());
    format.header = headerBox->isChecked();
    // Read before any widget is touched, so if this throws, the old preview and choices stay in
    // place.
    ListPreview preview = PreviewList(m_path, format, previewRecords);
    // Saved now because showPreview() clears the column boxes. The columns suggested by the new
    // preview are not used: the operator's choice wins.
    const int phones = phonesBox->currentIndex(), status = statusBox->currentIndex(), name = nameBox->currentIndex(),
              address = addressBox->currentIndex();
    showPreview(preview);
    // The new reading may have fewer columns. With entry 5 chosen and 3 columns now, the box holds
    // 4 entries and min(5, 3) picks the last.
    phonesBox->setCurrentIndex(std::min(phones, phonesBox->count() - 1));
    statusBox->setCurrentIndex(std::min(status, statusBox->count() - 1));
    nameBox->setCurrentIndex(std::min(name, nameBox->count() - 1));
    addressBox->setCurrentIndex(std::min(address, addressBox->count() - 1));
}

void ImportDialog::showPreview(const ListPreview &preview)
{
    // The widest record sets the number of columns, at most 64, which also limits the entries in
    // the column boxes.
    qsizetype columns = 0;
    for (const QStringList &record : preview.records)
        columns = std::max(columns, record.size());
    columns = std::min<qsizetype>(columns, 64);
    const bool header = headerBox->isChecked();
    const QStringList names = header && !preview.records.isEmpty() ? preview.records.first() : QStringList();
    // clear() removes items but not spans, so spans of refused records would otherwise stay on
    // from the last preview.
    previewTable->clearSpans();
    previewTable->clear();
    previewTable->setColumnCount(int(columns));
    // The header record becomes column labels and takes no row: 20 records with a header give 19
    // rows.
    previewTable->setRowCount(int(preview.records.size() - (header && !preview.records.isEmpty() ? 1 : 0)));
    QStringList labels;
    // A blank or missing name is replaced by a number counted from 1, so each column can still be
    // told apart in the boxes.
    for (qsizetype c = 0; c < columns; ++c)
        labels.append(names.value(c).isEmpty() ? u"Столбец %1"_s.arg(c + 1) : names.value(c));
    previewTable->setHorizontalHeaderLabels(labels);
    int row = 0;
    QStringList lines;
    // r counts records and row counts table rows; with a header they differ by one, record 1 going
    // to row 0. The row labels are line numbers from the preview, not r.
    for (qsizetype r = header ? 1 : 0; r < preview.records.size(); ++r, ++row) {
        lines.append(QString::number(preview.lines.value(r)));
        // A refused record keeps its row and shows the reason across the full width instead of its
        // values. With a single column there is nothing to join, so no span is set.
        if (const QString refusal = preview.refusals.value(r); !refusal.isEmpty()) {
            auto *item = new QTableWidgetItem(u"Не будет прочитана: %1"_s.arg(refusal));
            item->setForeground(QColor(0x90, 0, 0));
            previewTable->setItem(row, 0, item);
            if (columns > 1)
                previewTable->setSpan(row, 0, 1, int(columns));
            continue;
        }
        // Records may be shorter than the widest one; their remaining cells stay empty. Long
        // values are cut to 200 characters for display only.
        for (qsizetype c = 0; c < std::min(columns, preview.records[r].size()); ++c)
            previewTable->setItem(row, int(c), new QTableWidgetItem(preview.records[r][c].left(200)));
    }
    previewTable->setVerticalHeaderLabels(lines);
    previewTable->resizeColumnsToContents();
    // Sizing to contents comes first, then the width is limited to 320 so that one long value does
    // not push the others out of view.
    for (int c = 0; c < previewTable->columnCount(); ++c)
        previewTable->setColumnWidth(c, std::min(previewTable->columnWidth(c), 320));
    // Each box ends up on entry 0, so whoever calls this must set the column choices again
    // afterwards.
    for (QComboBox *box : {phonesBox, statusBox, nameBox, addressBox}) {
        box->clear();
        box->addItem(u"— нет —"_s);
        for (const QString &label : labels)
            box->addItem(label);
    }
}

ImportRequest ImportDialog::request() const
{
    ImportRequest request;
    request.path = m_path;
    request.format.encoding = encodingBox->currentData().toByteArray();
    request.format.separator = char(separatorBox->currentData().toInt());
    request.format.header = headerBox->isChecked();
    // Entry 0 becomes -1, the mark for a column not chosen, which runImport() tests.
    request.columns = {phonesBox->currentIndex() - 1, statusBox->currentIndex() - 1, nameBox->currentIndex() - 1,
                       addressBox->currentIndex() - 1};
    request.matching = anyFormBox->isChecked() ? NumberMatching::AnyForm : NumberMatching::TypedKey;
    return request;
}

bool ImportDialog::runImport(bool addDuplicates)
{
    ImportRequest wanted = request();
    // The address is not tested: an import may run without it.
    if (wanted.columns.phones < 0 || wanted.columns.status < 0 || wanted.columns.name < 0) {
        MessageService::current().information(this, u"Укажите столбцы телефонов, статуса и имени/названия."_s);
        return false;
    }
    // The starting rule for duplicates; chooseDuplicates() may replace it and add exceptions
    // before wanted reaches ImportList().
    wanted.addDuplicates = addDuplicates;
    try {
        ImportReport scan;
        {
            ProgressWindow progress(this);
            scan = ScanList(m_db, wanted, &progress);
        }
        if (scan.duplicates > 0 && !m_choices.chooseDuplicates(this, scan, wanted))
            return false;
        // Made after the last question, so giving up on the duplicates costs no copy.
        // backupBefore() deals with its own cancelling and store errors, so nothing more is said
        // here.
        if (!BackupsDialog::backupBefore(this, m_db, Backups::Reason::BeforeImport))
            return false;
        {
            ProgressWindow progress(this);
            m_report = ImportList(m_db, wanted, &progress);
        }
    } catch (const WorkCancelled &) {
        // Reached when either the scan or the import itself is cancelled. Store errors are not
        // caught here and go on to the guard round the button's action.
        MessageService::current().information(this, u"Импорт отменён: база данных не изменилась."_s);
        return false;
    }
    // Set from the rows really added, so an import that skipped everything does not count as a
    // change. The report is still shown, and true closes the dialog.
    m_changed = m_report.added > 0;
    m_choices.showReport(this, m_report);
    return true;
}
