#pragma once

#include "widgets/Guard.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <QKeySequence>
#include <QList>
#include <QMargins>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <utility>

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// The base of every window of the program: a main window with a menu bar over a client widget on which
// the controls sit at absolute positions. It adds what the windows rely on and QMainWindow lacks: outer
// (frame) sizes and limits, centring on first show, show/resize/close hooks run under the guard, hiding
// on close, Enter clicking the default button, and menu commands whose shortcuts win over the focused
// control.
class Form : public QMainWindow
{
    Q_OBJECT
public:
    explicit Form(QWidget *parent = nullptr);
    ~Form() override;

    // The area below the menu bar; control geometry is given in its coordinates.
    QWidget *client() const { return m_client; }
    void setColor(const QColor &color);

    // Sizes and limits include the window frame; a limit of 0 is no limit.
    void setOuterSize(int width, int height);
    void setOuterConstraints(int minWidth, int maxWidth, int minHeight, int maxHeight);
    int outerWidth() const { return frameGeometry().width(); }
    int outerHeight() const { return frameGeometry().height(); }

    // Closing the main form ends the program without asking the other windows; other forms only hide.
    void setMainForm(bool main);

    // A form with a designed position opens there on first show instead of in the centre of the screen.
    void setDesignedPosition(const QPoint &topLeft) { m_designedPosition = topLeft; }

    // Shows a hidden form (FormShow runs); a visible one is only brought to the front.
    void showForm();

    // Hooks for the windows. FormShow runs each time the form goes from hidden to shown; FormClose runs for
    // every way of closing and refuses by setting allow to false.
    virtual void FormShow() {}
    virtual void FormResize() {}
    virtual void FormClose(bool &allow) { Q_UNUSED(allow) }

    // The window is in one of its edit modes, or one of its views holds a row being edited: a request from
    // outside the program (a number to look up) must not pull the operator away from it.
    virtual bool isInEditMode() const;

    // Enter in a control that does not use it clicks the first enabled, visible marked button.
    void setDefaultMarked(QPushButton *button, bool marked);
    bool isDefaultMarked(const QPushButton *button) const;

    // menuOrBar is a QMenu, or the QMenuBar for an item on the bar itself.
    QMenu *addSubmenu(QWidget *menuOrBar, const QString &objectName, const QString &caption);
    QAction *addCommand(QWidget *menuOrBar, const QString &objectName, const QString &caption,
                        const QKeySequence &shortcut, std::function<void()> handler);
    // A command that clicks button, so that the button's handler runs.
    QAction *addCommand(QWidget *menuOrBar, const QString &objectName, const QString &caption,
                        const QKeySequence &shortcut, QPushButton *button);
    // The command bound to key, enabled or not; nullptr when there is none.
    QAction *commandFor(QKeyCombination key) const;

    // Connects a handler that runs under the guard, with this form as the owner of its error box.
    template <typename Sender, typename Signal>
    void handle(const Sender *sender, Signal signal, std::function<void()> handler)
    {
        connect(sender, signal, this, [this, handler] { guarded(this, handler); });
    }
    void onClicked(QAbstractButton *button, std::function<void()> handler);
    // onClicked for each button, with the handler a member of the window.
    template <typename Window>
    void onClicked(Window *window, std::initializer_list<std::pair<QAbstractButton *, void (Window::*)()>> clicks)
    {
        for (const auto &[button, handler] : clicks)
            onClicked(button, [window, handler] { (window->*handler)(); });
    }
    // Failures the controls report through their storeFailed signal go to the error box over this form.
    template <typename... Controls> void reportStoreFailures(Controls *...controls)
    {
        (connect(controls, &Controls::storeFailed, this, [this](const QString &message) { reportFailure(message); }),
         ...);
    }

    // Tab moves through the controls in the given order.
    void setTabChain(std::initializer_list<QWidget *> chain);
    QList<QWidget *> tabChain() const;
    // The label beside a control names it for a screen reader (its buddy); a control with no label of
    // its own, or a caption that says little alone ("<", "OK"), gets a name.
    static void labelControl(QLabel *label, QWidget *control);
    static void nameControl(QWidget *control, const QString &name);

    // Control helpers: parent nullptr means the client.
    template <typename Control>
    Control *place(Control *control, const QString &objectName, const QRect &geometry,
                   QWidget *parent = nullptr)
    {
        placeWidget(control, objectName, geometry, parent);
        return control;
    }
    QLabel *addLabel(const QString &objectName, const QRect &geometry, const QString &text,
                     QWidget *parent = nullptr);
    QLabel *addLabel(const QString &objectName, const QRect &geometry, const QString &text, const QFont &font,
                     const QColor &textColor, QWidget *parent = nullptr);
    QPushButton *addButton(const QString &objectName, const QRect &geometry, const QString &caption,
                           QWidget *parent = nullptr);
    QPushButton *addButton(const QString &objectName, const QRect &geometry, const QString &caption,
                           const QFont &font, QWidget *parent = nullptr);
    QLineEdit *addEdit(const QString &objectName, const QRect &geometry, QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void reportFailure(const QString &message);
    void placeWidget(QWidget *control, const QString &objectName, const QRect &geometry, QWidget *parent);
    QMargins frameMargins() const;
    QSize frameExtra() const;
    void adoptFrame(const QMargins &frame);
    void applyConstraints();
    void followFrame();
    void centre();
    void fitCaptions();
    bool clickDefault();

    QWidget *m_client = nullptr;
    bool m_mainForm = false;
    bool m_shownBefore = false;
    bool m_centring = false;
    bool m_following = false;
    // The frame the outer sizes are worked out with: the window's own once framed, before that the last
    // frame the window system gave any form.
    QMargins m_frame;
    static QMargins s_lastFrame;
    std::optional<QPoint> m_designedPosition;
    int m_minWidth = 0;
    int m_maxWidth = 0;
    int m_minHeight = 0;
    int m_maxHeight = 0;
    QList<QPointer<QPushButton>> m_defaultMarked;
    QList<QPointer<QAction>> m_commands;
    QList<QPointer<QWidget>> m_tabChain;
};
