#pragma once

class QWidget;
struct ImportReport;
struct ImportRequest;

// What the import asks between its steps: which likely duplicates to take, and the report at the end. As
// it stands it takes the defaults and shows nothing; the import dialog's own asks the operator in windows
// of its own, and a test answers from a script.
class ImportChoices
{
public:
    virtual ~ImportChoices() = default;

    // Sets request.addDuplicates and request.flipped for the duplicates of the scan; false gives the import up.
    virtual bool chooseDuplicates(QWidget *, const ImportReport &, ImportRequest &) { return true; }
    virtual void showReport(QWidget *, const ImportReport &) {}
};
