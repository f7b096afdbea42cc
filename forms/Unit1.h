#pragma once

#include "widgets/Form.h"

class Database;
class DataSource;
class DataView;
class DBEdit;
class DBGrid;
class DBMemo;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QueryView;
class Statement;
class TableView;

// The phone lookup window, the main window: who is behind this telephone number? It is in the selection
// state exactly while Button2 is enabled, and in the register state otherwise.
class TForm1 : public Form
{
    Q_OBJECT
public:
    // What the lookup window asks of the windows it belongs with (the WindowSet answers).
    class Windows
    {
    public:
        enum class Window { Register, Selection, Help, Information }; // Form2, Form3, Form4, Form5
        // A window is in an edit mode, or a modal dialog is open.
        virtual bool isBusy() const = 0;
        // The lookup window comes to the front, and over it an open modal dialog.
        virtual void bringToFront() = 0;
        virtual void show(Window window) = 0;
        // The register window comes up on the row of this Num, unless it is editing a row.
        virtual void showRegisterRow(qint64 num) = 0;

    protected:
        ~Windows() = default;
    };

    TForm1(Windows &windows, Database &db, QWidget *parent = nullptr);

    TableView *Table1; // Agenstvo in NamePos order, read-only between operations
    DataSource *DataSource1;
    QueryView *Query2; // the rows marked by the last search
    DataSource *DataSource2;
    TableView *Table2; // TempSelect, receives the copies of the marked rows
    Statement *Query3; // clears every mark
    Statement *Query1; // empties TempSelect

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *Button6 = nullptr;
    QPushButton *Button7 = nullptr;
    QPushButton *Button8 = nullptr;
    QPushButton *Button9 = nullptr;
    DBEdit *DBEdit1 = nullptr;
    DBEdit *DBEdit2 = nullptr;
    DBEdit *DBEdit3 = nullptr;
    DBMemo *DBMemo1 = nullptr;
    DBGrid *DBGrid1 = nullptr;

    QAction *N1 = nullptr;
    QMenu *N3 = nullptr;
    QAction *ctrlF1 = nullptr;
    QMenu *N4 = nullptr;
    QAction *Ctrl11 = nullptr;
    QAction *N5 = nullptr;
    QAction *N6 = nullptr;
    QAction *N7 = nullptr;
    QAction *N8 = nullptr;
    QAction *N9 = nullptr;
    QAction *N10 = nullptr;
    QAction *N11 = nullptr;
    QAction *N2 = nullptr;

    enum class OutsideLookup { Searching, Waiting };
    // A number handed over from outside the program (a softphone's incoming call). The program comes to the
    // front and the number is searched as a click on "Найти" would, from the register state; while the
    // program is busy (Windows::isBusy) it only waits in the input, for the operator to search it. Text the
    // operator had typed there and not searched comes back when the window next returns to the register state.
    OutsideLookup lookUpFromOutside(const QString &number);

    void FormShow() override;
    void FormResize() override;
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void N1Click();
    void N2Click();
    void N11Click();

private:
    void createControls();
    void createMenu();
    void connectHandlers();

    void enterRegisterState();
    void searchFromOutside(const QString &number);
    void holdNumber(const QString &number);
    void putNumber(const QString &number);
    void bindDataControls(DataSource *source);
    DataView &navigatedView() const;

    Windows &m_windows;
    QString m_outsideNumber; // the last number handed over from outside, searched in any form
    QString m_setAside;      // typed by the operator, replaced by a number from outside
    QString m_waitingNumber; // from outside while the window showed a selection and the program was busy
};
