#pragma once

#include "store/StoreError.h"

#include <QStringList>

// A save or deletion the store refused because another operator, or another program writing the register,
// changed or deleted the row after the view read it: nothing of it was saved.
class RowConflict : public StoreError
{
public:
    // `typed`: the fields the operator changed, as "caption: value" lines, when they are not left in the
    // view's edit buffer.
    static RowConflict changedWhileEditing(const QStringList &typed);
    static RowConflict deletedWhileEditing(const QStringList &typed);
    static RowConflict changedBeforeRemoval();

    // How a field of the register is named to the operator.
    static QString captionOf(const QString &field);

private:
    explicit RowConflict(QString message) : StoreError(std::move(message)) {}
};
