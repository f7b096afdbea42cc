#pragma once

#include "widgets/Form.h"

#include <QList>
#include <QPointer>

class Database;
class DataSource;
class DBGrid;
class DBMemo;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TableView;

// The additional information window: the register counted, ordered, filtered, searched as one types,
// edited in place and printed.
class TForm5 : public Form
{
    Q_OBJECT
public:
    // `lookup` is the lookup window's Table1, read again when this window closes.
    TForm5(TableView &lookup, Database &db, QWidget *parent = nullptr);

    TableView *Table1; // counting view, natural order
    TableView *Table2; // the shown view: NamePos order, filter ignoring case; also what the report prints
    DataSource *DataSource1;

    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *Button6 = nullptr;
    QPushButton *Button7 = nullptr;
    QPushButton *Button8 = nullptr;
    QPushButton *Button9 = nullptr;
    QPushButton *Button10 = nullptr;
    QPushButton *Button11 = nullptr;
    QPushButton *Button12 = nullptr;
    QPushButton *Button13 = nullptr;
    QPushButton *Button14 = nullptr;
    QPushButton *Button15 = nullptr;
    QPushButton *Button16 = nullptr;
    QPushButton *Button17 = nullptr;
    QPushButton *Button18 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QLineEdit *Edit4 = nullptr;
    QLineEdit *Edit5 = nullptr;
    DBMemo *DBMemo1 = nullptr;
    DBGrid *DBGrid1 = nullptr;
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QMenu *PopupMenu1 = nullptr;

    void FormShow() override;
    void FormClose(bool &allow) override;
    bool isInEditMode() const override;
    void FormResize() override;
    void FormMouseUp(Qt::MouseButton button, const QPoint &globalPos);

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void Button13Click();
    void Button14Click();
    void Button15Click();
    void Button16Click();
    void Button17Click();
    void Button18Click();
    void Edit2Enter();
    void Edit2Click();
    void Edit2Change();
    void Edit3Enter();
    void Edit3Click();
    void Edit3Change();
    void Edit4Enter();
    void Edit4Click();
    void Edit4Change();
    void Edit5Enter();
    void Edit5Click();
    void Edit5Change();
    void N1Click();
    void N2Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void createMenus();
    void connectHandlers();
    void count();
    // Makes `button` the only marked one of the six.
    void markOnly(QPushButton *button);
    // Marks or clears one button; the most recently marked one comes first for Enter.
    void mark(QPushButton *button, bool on);
    void filterOn(const QString &indexName, const QString &field, const QString &text);
    void filterOff(QLineEdit *box, const QString &indexName);

    TableView &m_lookup;
    QList<QPushButton *> m_defaultCandidates;
    QList<QPushButton *> m_markOrder; // marked buttons, most recent first
    QPointer<QWidget> m_lastFocused;
};
