/*
 * Builds and shows modal message boxes whose text is kept within the screen. information, question
 * and error all go through makeBox, which measures the text against the screen and, when it is too
 * tall, puts a shortened version in the box and the whole text in its details. The caller's
 * unique_ptr keeps the box alive only for the exec call, whose result question hands back as the
 * answer.
 */
#include "widgets/MessageService.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr int mostLines = 20;
const QString detailsCaption = u"Подробнее"_s;

// What of `text` fits the screen's height in a box of that font, or nothing when the whole text does.
QString fittedText(const QString &text, const QFontMetrics &metrics, const QRect &screen)
{
    // A box wraps its text at about half the screen's width, less the icon's column.
    const int wrapWidth = std::max(200, std::min(screen.width() / 2, 500) - 100);
    // Half the screen's height in rows, held between 3 and 20: with 20-pixel lines a height of 600
    // gives 15, and 1080 gives 27, cut to 20. The inner max keeps a zero line spacing from
    // dividing by zero.
    const int lineBudget = std::clamp(screen.height() / 2 / std::max(1, metrics.lineSpacing()), 3, mostLines);
    const QStringList lines = text.split(u'\n');
    const auto heightOf = [&](const QString &line) {
        return std::max<qsizetype>(1, (metrics.horizontalAdvance(line) + wrapWidth - 1) / wrapWidth);
    };
    qsizetype total = 0;
    for (const QString &line : lines)
        total += heightOf(line);
    if (total <= lineBudget)
        return {};
    QStringList shown;
    qsizetype used = 0;
    for (const QString &line : lines) {
        // One long paragraph is cut to about two rows, so that it cannot use up the budget alone.
        const QString cut = metrics.elidedText(line, Qt::ElideRight, 2 * wrapWidth);
        // Two rows are held back for the closing note, so a budget of 20 leaves 18 for the text.
        if (used + heightOf(cut) > lineBudget - 2)
            break;
        used += heightOf(cut);
        shown.append(cut);
    }
    const qsizetype rest = lines.size() - shown.size();
    // rest is 0 when every line got in but some were elided; the note then gives no count.
    shown.append(rest > 0 ? u"…ещё строк: %1. Весь текст — под кнопкой «%2»."_s.arg(rest).arg(detailsCaption)
                          : u"Весь текст — под кнопкой «%1»."_s.arg(detailsCaption));
    return shown.join(u'\n');
}

// Qt names the button of the details by their state, after its click; it reads «Подробнее» while they are hidden.
void nameDetailsButton(QMessageBox &box)
{
    // The details button exists only once the box has a detailed text. It is recognised by its
    // action role and by not being a standard button.
    for (QAbstractButton *button : box.buttons()) {
        if (box.buttonRole(button) != QMessageBox::ActionRole || box.standardButton(button) != QMessageBox::NoButton)
            continue;
        button->setText(detailsCaption);
        auto hidden = std::make_shared<bool>(true);
        // The flag follows the clicks, starting from hidden details. The new caption is queued so
        // that it lands after Qt's own renaming in the same click; set directly, it could be
        // overwritten.
        QObject::connect(button, &QAbstractButton::clicked, button, [button, hidden] {
            *hidden = !*hidden;
            if (*hidden)
                QMetaObject::invokeMethod(button, [button] { button->setText(detailsCaption); }, Qt::QueuedConnection);
        });
    }
}

} // namespace

MessageService::~MessageService() = default;

QString MessageService::title()
{
    return u"Агенство недвижимости"_s;
}

std::unique_ptr<QMessageBox> MessageService::makeBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                                     const QString &text, QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    box->setDefaultButton(defaultButton);
    // Without a screen to measure against, the text is shown whole.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QString fitted = screen ? fittedText(text, box->fontMetrics(), screen->availableGeometry()) : QString();
    if (!fitted.isEmpty()) {
        box->setText(fitted);
        box->setDetailedText(text);
        nameDetailsButton(*box);
    }
    return box;
}

void MessageService::information(QWidget *parent, const QString &text)
{
    makeBox(parent, QMessageBox::NoIcon, title(), text, QMessageBox::Ok, QMessageBox::Ok)
        ->exec();
}

QMessageBox::StandardButton MessageService::question(QWidget *parent, const QString &text,
                                                     const QString &title, QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    return static_cast<QMessageBox::StandardButton>(makeBox(parent, icon, title, text, buttons, defaultButton)->exec());
}

void MessageService::error(QWidget *parent, const QString &message)
{
    makeBox(parent, QMessageBox::Critical, title(), message, QMessageBox::Ok,
            QMessageBox::Ok)
        ->exec();
}
