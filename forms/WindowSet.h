#pragma once

#include "forms/Unit1.h"

#include <array>
#include <memory>
#include <QList>

class Database;
class DataView;
class TerminationSignals;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;

// The six windows of the program, created once in their order and alive until the program ends. The
// lookup window reaches the others through it; every open view of them reads the register again when the
// store tells that it changed in bulk.
class WindowSet final : private TForm1::Windows
{
public:
    // After a start that trusted the register without reading all of it, its full check runs meanwhile, and
    // damage it finds is told at once. What the opening mended (Database::openingNotes) is told once the
    // event loop runs. StoreError when a view cannot be opened.
    explicit WindowSet(Database &db);
    ~WindowSet();
    WindowSet(const WindowSet &) = delete;
    WindowSet &operator=(const WindowSet &) = delete;

    // A window is in an edit mode, or a message box or another modal dialog is open: a request from outside
    // the program waits.
    bool isBusy() const override;
    // Brings the program to the front: the lookup window, and over it an open modal dialog.
    void bringToFront() override;

    // Saves every row still being edited in any window, as moving off it would.
    void savePendingEdits();

    // Runs the windows until the lookup window closes, or until the program is told to end (as a logout
    // does), which closes it as the operator would; then saves the pending edits. Returns the exit code.
    int run(TerminationSignals &ends);

    TForm1 *Form1 = nullptr;
    TForm2 *Form2 = nullptr;
    TForm3 *Form3 = nullptr;
    TForm4 *Form4 = nullptr;
    TForm5 *Form5 = nullptr;
    TForm6 *Form6 = nullptr;

private:
    std::array<Form *, 6> forms() const;
    QList<DataView *> views() const;
    // Every open view of every window reads the register again.
    void refreshViews();
    void show(Window window) override;
    void showRegisterRow(qint64 num) override;
    void end();

    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm2> m_form2;
    std::unique_ptr<TForm3> m_form3;
    std::unique_ptr<TForm4> m_form4;
    std::unique_ptr<TForm5> m_form5;
    std::unique_ptr<TForm6> m_form6;
};
