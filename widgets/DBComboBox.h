#pragma once

#include <QComboBox>

class DataSource;
class FieldLink;

// An editable combo box showing one field of its data source's current row. Its list is a fixed set of
// suggestions; any other text may be typed.
class DBComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit DBComboBox(QWidget *parent = nullptr);

    DataSource *dataSource() const;
    void setDataSource(DataSource *source);
    QString dataField() const;
    void setDataField(const QString &field);

    QStringList items() const;
    void setItems(const QStringList &items);

    // The control's own setting; changes are refused as well while the view is read-only or closed.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    void showPopup() override;

signals:
    void storeFailed(const QString &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void updateFromView();

    FieldLink *m_link;
    bool m_readOnly = false;
    bool m_refusing = true;
    bool m_updating = false;
};
