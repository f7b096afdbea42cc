#pragma once

#include "widgets/Form.h"

class Database;
class DataSource;
class DBComboBox;
class DBEdit;
class DBGrid;
class DBMemo;
class QLabel;
class QMenu;
class QPushButton;
class Statement;
class QueryView;
class TableView;

// The selection edit window: the copies of the rows found by the last search, edited together and
// written back over their source rows, or deleted for good.
class TForm3 : public Form
{
    Q_OBJECT
public:
    // `lookup` and `marked` are the lookup window's Table1 and Query2, which the copies are written back to.
    TForm3(TableView &lookup, QueryView &marked, Database &db, QWidget *parent = nullptr);

    TableView *Table1; // TempSelect in its natural order
    DataSource *DataSource1;
    Statement *Query1; // deletes the register row whose Num is PARNUM, where rows keep no versions

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    DBEdit *DBEdit1 = nullptr;
    DBComboBox *DBComboBox1 = nullptr;
    DBEdit *DBEdit2 = nullptr;
    DBMemo *DBMemo1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *Button6 = nullptr;
    QPushButton *Button7 = nullptr;
    QPushButton *Button8 = nullptr;
    DBGrid *DBGrid1 = nullptr;

    QMenu *N9 = nullptr;
    QAction *N10 = nullptr;
    QAction *N11 = nullptr;
    QAction *N12 = nullptr;
    QMenu *N1 = nullptr;
    QMenu *N2 = nullptr;
    QAction *N3 = nullptr;
    QAction *N4 = nullptr;
    QAction *N5 = nullptr;
    QAction *N6 = nullptr;
    QAction *N7 = nullptr;
    QAction *N8 = nullptr;

    void FormShow() override;
    void FormResize() override;
    void FormClose(bool &allow) override;
    bool isInEditMode() const override;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void DBEdit1Exit();
    void DBEdit2Exit();
    void DBMemo1Exit();
    void DBMemo1Enter();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void createMenu();

    TableView &m_lookup;
    QueryView &m_marked;
};
