#pragma once

#include "widgets/Form.h"

class Database;
class DataSource;
class DBGrid;
class DBMemo;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class Statement;
class TableView;

// The register window: the whole register in name order, where rows are added, edited and deleted and
// the list of statuses is kept. Its mode is read from its buttons: add mode while "Применить" is
// enabled, edit mode while "Просм." is enabled, view mode otherwise.
class TForm2 : public Form
{
    Q_OBJECT
public:
    // `lookup` is the lookup window's Table1, read again when this window closes.
    TForm2(TableView &lookup, Database &db, QWidget *parent = nullptr);

    TableView *Table1; // Agenstvo in NamePos order
    DataSource *DataSource1;
    TableView *Table2; // stat in st order
    Statement *Query1; // empties stat

    QPushButton *Button5;
    QPushButton *Button3;
    QPushButton *Button4;
    QPushButton *Button1;
    QPushButton *Button2;
    QLabel *Label2;
    QLabel *Label1;
    QLabel *Label3;
    QLabel *Label10;
    QLabel *Label4;
    QLineEdit *Edit2;
    QLabel *Label9;
    QLabel *Label5;
    QComboBox *ComboBox1;
    QLabel *Label7;
    QPushButton *Button12;
    QLabel *Label6;
    QLineEdit *Edit3;
    QLabel *Label8;
    QPlainTextEdit *Memo1;
    DBMemo *DBMemo1;
    QPushButton *Button10;
    QPushButton *Button11;
    QPushButton *Button8;
    QPushButton *Button7;
    QPushButton *Button6;
    QPushButton *Button9;
    DBGrid *DBGrid1;

    QAction *N1;
    QMenu *N2;
    QAction *N3;
    QAction *N4;
    QAction *N5;
    QAction *N6;
    QAction *N7;
    QAction *N8;
    QAction *N9;
    QMenu *N10;
    QAction *N11;
    QAction *N12;
    QAction *N13;
    QAction *N14;
    QMenu *GridMenu; // the grid's pop-up menu: the history of the current row

    void FormShow() override;
    void FormClose(bool &allow) override;
    bool isInEditMode() const override;
    void FormResize() override;

    void Button3Click();
    void Button4Click();
    void Button1Click();
    void Button12Click();
    void Button2Click();
    void Button10Click();
    void Button11Click();
    void Button8Click();
    void Button7Click();
    void Button6Click();
    void Button9Click();
    void Button5Click();

private:
    enum class Mode { View, Add, Edit };

    void createControls();
    void createMenu();
    void createGridMenu();
    void connectHandlers();

    bool inAddMode() const;
    bool inEditMode() const;
    // Puts every button, menu item and control into its state of the mode; the texts stay as they are.
    void showMode(Mode mode);
    void leaveAddMode();
    void loadStatusChoices();
    void addStatusChoice(const QString &status); // a list entry 13 pixels high
    // In add mode a pending insert is only ever a new row or status the store refused to save.
    void dropRefusedRows();

    TableView &m_lookup;
};
