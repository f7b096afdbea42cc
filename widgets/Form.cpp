/*
 * Turns a QMainWindow into a window whose sizes are given with the frame included. Client sizes
 * come from subtracting m_frame, which is only an estimate until the window system has framed the
 * window. After each event, followFrame compares the real frame with it and, where they differ,
 * sizes the form again and, on first show, places it again. Window hooks and command handlers run
 * through guarded(), so an exception ends in an error box. Marked buttons, commands and the tab
 * chain are lists of QPointer, so destroyed entries turn null and are skipped.
 */
#include "widgets/Form.h"

#include "store/views/DataView.h"
#include "widgets/CommandShortcuts.h"
#include "widgets/Look.h"
#include "widgets/MessageService.h"

#include <algorithm>
#include <limits>
#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

namespace {

// Never negative: an outer size of 20 with 34 of frame gives 0, not -14.
int inner(int outer, int extra)
{
    return std::max(0, outer - extra);
}

} // namespace

Form::Form(QWidget *parent) : QMainWindow(parent)
{
    // Made here, not in the initialiser list: adding a child sends the form an event, which reads members.
    m_client = new QWidget(this);
    // The lookup captures no form and works on the window it is handed, so it suits any Form;
    // other windows give nullptr.
    CommandShortcuts::ensureInstalled([](QWidget *window, QKeyCombination key) -> QAction * {
        auto *form = qobject_cast<Form *>(window);
        return form ? form->commandFor(key) : nullptr;
    });
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setFont(Look::uiFont(11));
    setCentralWidget(m_client);
    // Closing this form does not count towards Qt's quit on the last closed window until
    // setMainForm(true) turns that on.
    setAttribute(Qt::WA_QuitOnClose, false);
}

Form::~Form() = default;

void Form::setColor(const QColor &color)
{
    Look::setColor(m_client, color);
}

// Shared by all forms: the frame seen on one form is the estimate for the next one's first show.
QMargins Form::s_lastFrame;

// Null until the window system has framed the window.
QMargins Form::frameMargins() const
{
    const QRect outer = frameGeometry();
    const QRect client = geometry();
    return {client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
            outer.bottom() - client.bottom()};
}

// Frame margins of 4, 30, 4 and 4 (left, top, right, bottom) add 8 to the width and 34 to the
// height.
QSize Form::frameExtra() const
{
    return {m_frame.left() + m_frame.right(), m_frame.top() + m_frame.bottom()};
}

void Form::setOuterSize(int width, int height)
{
    // Before a frame is known m_frame is null, so 800 x 600 goes to the client whole; adoptFrame
    // later makes it 792 x 566 for a frame that adds 8 x 34.
    resize(inner(width, frameExtra().width()), inner(height, frameExtra().height()));
}

void Form::setOuterConstraints(int minWidth, int maxWidth, int minHeight, int maxHeight)
{
    // Kept as outer values, so that the client limits can be worked out afresh for each new frame.
    m_minWidth = minWidth;
    m_maxWidth = maxWidth;
    m_minHeight = minHeight;
    m_maxHeight = maxHeight;
    applyConstraints();
}

void Form::applyConstraints()
{
    // Qt's limits apply to the client area, so the frame comes off each one; 0 must be tested
    // first, or "no limit" would become a maximum of 0.
    const QSize extra = frameExtra();
    setMinimumSize(m_minWidth ? inner(m_minWidth, extra.width()) : 0,
                   m_minHeight ? inner(m_minHeight, extra.height()) : 0);
    setMaximumSize(m_maxWidth ? inner(m_maxWidth, extra.width()) : QWIDGETSIZE_MAX,
                   m_maxHeight ? inner(m_maxHeight, extra.height()) : QWIDGETSIZE_MAX);
}

// Keeps the outer size and moves the limits to the given frame.
void Form::adoptFrame(const QMargins &frame)
{
    // The outer size must be read before m_frame changes. The limits move before the resize
    // because Qt clamps to them: with an outer minimum of 800 and an old frame of 0, a resize to
    // 792 would be held at 800.
    const QSize outer = size() + frameExtra();
    m_frame = frame;
    applyConstraints();
    resize(inner(outer.width(), frameExtra().width()), inner(outer.height(), frameExtra().height()));
}

// The window system tells the frame only after it has framed the window, with no event of its own; every
// event is a chance to see it. A form shown for the first time was already sized and placed for the last
// frame seen, so that it opens at its outer size; if its own frame differs, it is sized and placed again.
void Form::followFrame()
{
    // The resize and move below send events that come back here through event(); m_following stops
    // that recursion.
    if (m_following || !isVisible())
        return;
    const QMargins frame = frameMargins();
    if (frame.isNull())
        return;
    s_lastFrame = frame;
    // The estimate was right, so the first placement stands and later frame changes will not move
    // the form.
    if (frame == m_frame) {
        m_centring = false;
        return;
    }
    m_following = true;
    adoptFrame(frame);
    // Sizing comes first, since centre() works from the outer size. Without m_centring the form
    // stays where it is, so a frame change after the first placement does not pull it back to the
    // centre.
    if (m_centring) {
        m_centring = false;
        centre();
    }
    m_following = false;
}

// Places the frame, not the client area: centred, or at the designed position.
void Form::centre()
{
    QPoint topLeft;
    if (m_designedPosition) {
        topLeft = *m_designedPosition;
    } else {
        QScreen *screen = this->screen();
        if (!screen)
            return;
        // An outer size of 800 x 600 on an available area of 1920 x 1040 at the origin gets its
        // top left corner at 560, 220.
        QRect outer(QPoint(0, 0), size() + frameExtra());
        outer.moveCenter(screen->availableGeometry().center());
        topLeft = outer.topLeft();
    }
    // Until the window is framed, a move places its client area.
    if (frameMargins().isNull())
        topLeft += QPoint(m_frame.left(), m_frame.top());
    // For a frame corner at 100, 100 and an estimated frame of 4 left and 30 top, an unframed
    // window moves to 104, 130 and a framed one to 100, 100.
    move(topLeft);
}

void Form::setMainForm(bool main)
{
    m_mainForm = main;
    setAttribute(Qt::WA_QuitOnClose, main);
}

void Form::showForm()
{
    // A minimised window still counts as visible to Qt, so it needs its state cleared; other state
    // bits, such as maximised, are kept.
    if (isVisible())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    else
        show();
    raise();
    activateWindow();
}

bool Form::event(QEvent *event)
{
    // The base class handles the event first, so that followFrame sees the geometry the event
    // leaves behind.
    const bool handled = QMainWindow::event(event);
    followFrame();
    return handled;
}

void Form::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window, and must not run FormShow again.
    if (event->spontaneous())
        return;
    if (!m_shownBefore) {
        m_shownBefore = true;
        // With no frame yet, the placement below rests on an estimate, and m_centring asks
        // followFrame to repeat it once the real frame is seen.
        m_centring = frameMargins().isNull();
        if (m_centring && m_frame.isNull() && !s_lastFrame.isNull())
            adoptFrame(s_lastFrame);
        centre();
        fitCaptions();
    }
    // Runs after sizing and placing, so the hook finds the form laid out; if it throws, the form
    // stays shown.
    guarded(this, [this] { FormShow(); });
}

void Form::fitCaptions()
{
    // The search is recursive, so captions inside nested containers are fitted too. It runs on
    // first show only; a caption changed later is not fitted here.
    for (QWidget *control : m_client->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(control))
            Look::fitCaption(label, label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(control))
            Look::fitCaption(button, button->text());
    }
}

void Form::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The resize in adoptFrame also arrives here, so FormResize can run before the first FormShow
    // has.
    guarded(this, [this] { FormResize(); });
}

void Form::closeEvent(QCloseEvent *event)
{
    bool allow = true;
    // A FormClose that throws counts as a refusal whatever allow holds, so the form stays open
    // after the error box.
    if (!guarded(this, [this, &allow] { FormClose(allow); }) || !allow) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_mainForm)
        QCoreApplication::exit(0);
}

void Form::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is masked out; Enter with Shift, Ctrl or
    // Alt goes on to the base class.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A focused push button takes Enter for itself, as a default-marked one already does.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget())) {
            // A disabled button still uses up the key, so Enter does not fall through to a default
            // button.
            if (button->isEnabled())
                button->click();
            event->accept();
            return;
        }
        if (clickDefault()) {
            event->accept();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

bool Form::isInEditMode() const
{
    const QList<DataView *> views = findChildren<DataView *>();
    return std::any_of(views.cbegin(), views.cend(), [](const DataView *view) { return view->isEditing(); });
}

void Form::setDefaultMarked(QPushButton *button, bool marked)
{
    // Destroyed buttons have left null pointers behind. Marking a button twice keeps its one entry
    // and its place, and that order decides which button clickDefault tries first.
    m_defaultMarked.removeAll(nullptr);
    const bool present = m_defaultMarked.contains(button);
    if (marked && !present)
        m_defaultMarked.append(button);
    else if (!marked && present)
        m_defaultMarked.removeAll(button);
    // Qt acts on a default button only in a QDialog, so here Enter depends on m_defaultMarked and
    // keyPressEvent.
    button->setDefault(marked);
}

bool Form::isDefaultMarked(const QPushButton *button) const
{
    return std::any_of(m_defaultMarked.cbegin(), m_defaultMarked.cend(),
                       [button](const QPointer<QPushButton> &marked) { return marked == button; });
}

bool Form::clickDefault()
{
    for (const QPointer<QPushButton> &button : std::as_const(m_defaultMarked)) {
        // isVisibleTo skips a button hidden by itself or by a container between it and the form.
        if (button && button->isEnabled() && button->isVisibleTo(this)) {
            button->click();
            // Leaving at once also ends the walk over a list that the click's handler may have
            // changed through setDefaultMarked.
            return true;
        }
    }
    return false;
}

QMenu *Form::addSubmenu(QWidget *menuOrBar, const QString &objectName, const QString &caption)
{
    auto *menu = new QMenu(caption, menuOrBar);
    menu->setObjectName(objectName);
    menu->menuAction()->setObjectName(objectName);
    menuOrBar->addAction(menu->menuAction());
    return menu;
}

QAction *Form::addCommand(QWidget *menuOrBar, const QString &objectName, const QString &caption,
                          const QKeySequence &shortcut, std::function<void()> handler)
{
    // The form owns the action; the menu merely shows it. Listing it in m_commands is what lets
    // commandFor find its shortcut.
    auto *action = new QAction(caption, this);
    action->setObjectName(objectName);
    action->setShortcut(shortcut);
    menuOrBar->addAction(action);
    handle(action, &QAction::triggered, std::move(handler));
    m_commands.append(action);
    return action;
}

QAction *Form::addCommand(QWidget *menuOrBar, const QString &objectName, const QString &caption,
                          const QKeySequence &shortcut, QPushButton *button)
{
    // The action can outlive the button; the command then does nothing.
    QPointer<QPushButton> target(button);
    return addCommand(menuOrBar, objectName, caption, shortcut, [target] {
        if (!target)
            return;
        // An enabled command runs the button's handler even while the button itself is disabled.
        if (target->isEnabled())
            target->click();
        else
            Q_EMIT target->clicked(target->isChecked());
    });
}

QAction *Form::commandFor(QKeyCombination key) const
{
    for (const QPointer<QAction> &action : m_commands) {
        if (!action)
            continue;
        const QKeySequence shortcut = action->shortcut();
        // Only one-key shortcuts match, so a sequence such as Ctrl+K, Ctrl+C is never found; of
        // two commands with the same shortcut, the one added first wins.
        if (shortcut.count() == 1 && shortcut[0] == key)
            return action;
    }
    return nullptr;
}

void Form::onClicked(QAbstractButton *button, std::function<void()> handler)
{
    handle(button, &QAbstractButton::clicked, std::move(handler));
}

void Form::reportFailure(const QString &message)
{
    MessageService::current().error(this, message);
}

QList<QWidget *> Form::tabChain() const
{
    QList<QWidget *> chain;
    for (const QPointer<QWidget> &control : m_tabChain) {
        if (control)
            chain.append(control);
    }
    return chain;
}

void Form::labelControl(QLabel *label, QWidget *control)
{
    label->setBuddy(control);
}

void Form::nameControl(QWidget *control, const QString &name)
{
    control->setAccessibleName(name);
}

void Form::setTabChain(std::initializer_list<QWidget *> chain)
{
    m_tabChain = {chain.begin(), chain.end()};
    QWidget *previous = nullptr;
    for (QWidget *control : chain) {
        // The pairs must be linked in order: A, B, C gives A to B, then B to C. Qt links only
        // controls of the same window, so they have to be placed first.
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
}

void Form::placeWidget(QWidget *control, const QString &objectName, const QRect &geometry, QWidget *parent)
{
    // A given parent wins, a control that already has one keeps it, and only an orphan goes to the
    // client. The geometry is relative to whichever parent results.
    if (parent)
        control->setParent(parent);
    else if (!control->parentWidget())
        control->setParent(m_client);
    control->setObjectName(objectName);
    control->setGeometry(geometry);
    // Qt does not show a child added to a visible parent by itself; under a hidden parent it
    // appears when the parent is shown.
    if (control->parentWidget()->isVisible())
        control->show();
}

QLabel *Form::addLabel(const QString &objectName, const QRect &geometry, const QString &text, QWidget *parent)
{
    return place(new QLabel(text), objectName, geometry, parent);
}

QLabel *Form::addLabel(const QString &objectName, const QRect &geometry, const QString &text, const QFont &font,
                       const QColor &textColor, QWidget *parent)
{
    QLabel *label = addLabel(objectName, geometry, text, parent);
    label->setFont(font);
    Look::setTextColor(label, textColor);
    return label;
}

QPushButton *Form::addButton(const QString &objectName, const QRect &geometry, const QString &caption,
                             QWidget *parent)
{
    return place(new QPushButton(caption), objectName, geometry, parent);
}

QPushButton *Form::addButton(const QString &objectName, const QRect &geometry, const QString &caption,
                             const QFont &font, QWidget *parent)
{
    QPushButton *button = addButton(objectName, geometry, caption, parent);
    button->setFont(font);
    return button;
}

QLineEdit *Form::addEdit(const QString &objectName, const QRect &geometry, QWidget *parent)
{
    auto *edit = new QLineEdit;
    edit->setMaxLength(std::numeric_limits<int>::max()); // no limit of its own: Qt's is 32767
    return place(edit, objectName, geometry, parent);
}
