#pragma once

#include "widgets/FieldEditor.h"

#include <QComboBox>

// An editable combo box showing one field of its data source's current row. Its list is a fixed set of
// suggestions; any other text may be typed.
class DBComboBox : public FieldEditor<QComboBox, DBComboBox>
{
    Q_OBJECT
public:
    explicit DBComboBox(QWidget *parent = nullptr);

    QStringList items() const;
    void setItems(const QStringList &items);

    void showPopup() override;

signals:
    void storeFailed(const QString &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void showField(const QString &value, bool refused) override;
};
