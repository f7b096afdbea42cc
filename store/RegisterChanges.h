#pragma once

#include <QObject>

// Tells whoever shows the register that its rows changed in bulk, under every view (an import that added
// rows, a restore from a copy), so that each open view reads it again; and that the register is reached
// elsewhere now (another server of its connection, or the same one taking writes again). The Database
// holds one.
class RegisterChanges : public QObject
{
    Q_OBJECT
signals:
    void changed();
    void locationChanged();
};
