/*
 * Turns a row's history lines into a table for a view. setLines replaces the whole list under a
 * model reset, and the other methods only read it. data() gets a cell's uncut text from fullText,
 * passes it through cellText for display and for accessible text, and leaves it uncut in the
 * tooltip. isChanged decides the bold font, the background and the added wording, while isMarker
 * picks the lines set in italics.
 */
#include "forms/RowHistoryModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

using namespace Qt::StringLiterals;

namespace {

const QColor changedBackground(255, 236, 160);

bool isMarker(const HistoryVersion &line)
{
    return line.kind == HistoryVersion::Kind::Deleted || line.kind == HistoryVersion::Kind::Restored;
}

} // namespace

RowHistoryModel::RowHistoryModel(QObject *parent) : QAbstractTableModel(parent) {}

QStringList RowHistoryModel::headers()
{
    return {u"Версия"_s,  u"Состояние"_s, u"Время"_s, u"Кто"_s,
            u"Телефон"_s, u"Статус"_s,    u"Имя"_s,   u"Адрес"_s};
}

QString RowHistoryModel::cellText(const QString &value)
{
    QString shown;
    shown.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        if (c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029) {
            // A CR LF pair is one line end: "a\r\nb" becomes "a ↵ b", the extra step of i passing
            // over the LF. A CR or LF alone gives a mark of its own.
            if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n')
                ++i;
            shown += u" \u21B5 "_s;
        } else if (c == u'\t') {
            shown += u' ';
        } else if (c < 0x20) {
            // The pictures lie in code order from U+2400, so 0x01 becomes U+2401; a tab and line
            // ends never get here.
            shown += QChar(0x2400 + c); // the control's own picture: ␀, ␁, …
        } else if (c == 0x7F) {
            // Delete lies outside the run below 0x20, so its picture is named by its own code.
            shown += QChar(0x2421);
        } else if (c >= 0x80 && c < 0xA0) {
            // Controls 0x80 to 0x9F have no pictures of this kind, so the replacement character
            // stands for each.
            shown += QChar(0xFFFD);
        } else {
            shown += QChar(c);
        }
    }
    return shown;
}

QString RowHistoryModel::timeText(const QDateTime &at)
{
    return at.isValid() ? at.toString(u"dd.MM.yyyy HH:mm:ss"_s) : QString();
}

QString RowHistoryModel::stateText(const HistoryVersion &line)
{
    switch (line.kind) {
    case HistoryVersion::Kind::Current:
        return u"текущая"_s;
    case HistoryVersion::Kind::Earlier:
        return u"прежняя"_s;
    case HistoryVersion::Kind::Deleted:
        return u"удалена"_s;
    case HistoryVersion::Kind::Restored:
        return u"возвращена (прежний № %1)"_s.arg(line.oldNum);
    }
    return {};
}

void RowHistoryModel::setLines(const QList<HistoryVersion> &lines)
{
    beginResetModel();
    m_lines = lines;
    endResetModel();
}

bool RowHistoryModel::hasCurrent() const
{
    // Only the first line is tested, which relies on setLines being given the newest first; the
    // empty test must precede first().
    return !m_lines.isEmpty() && m_lines.first().kind == HistoryVersion::Kind::Current;
}

qint64 RowHistoryModel::currentVersion() const
{
    // 0 means that no current line was read.
    return hasCurrent() ? m_lines.first().version : 0;
}

int RowHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

int RowHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString RowHistoryModel::fullText(const HistoryVersion &line, int column) const
{
    switch (column) {
    case VersionColumn:
        return isMarker(line) ? QString() : QString::number(line.version);
    case StateColumn:
        return stateText(line);
    case TimeColumn:
        return timeText(line.at);
    case ByColumn:
        return line.by;
    default:
        // Value columns count from PhonesColumn: AddressColumn is 7, so it reads values[7 - 4],
        // the fourth. A list that is too short gives an empty text.
        return isMarker(line) ? QString() : line.values.value(column - PhonesColumn);
    }
}

bool RowHistoryModel::isChanged(const HistoryVersion &line, int column) const
{
    // The columns before PhonesColumn describe the version itself and are never marked; a missing
    // flag counts as unchanged.
    return column >= PhonesColumn && line.changed.value(column - PhonesColumn, false);
}

QVariant RowHistoryModel::data(const QModelIndex &index, int role) const
{
    // Also turns away an index beyond the present lines, so the access to m_lines below stays in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const HistoryVersion &line = m_lines[index.row()];
    const bool changed = isChanged(line, index.column());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(fullText(line, index.column()));
    case Qt::ToolTipRole: {
        const QString text = fullText(line, index.column());
        if (changed)
            return u"Изменено в этой версии:\n%1"_s.arg(text);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::AccessibleTextRole: {
        const QString text = cellText(fullText(line, index.column()));
        return changed ? u"%1 (изменено)"_s.arg(text) : text;
    }
    case Qt::FontRole: {
        // No font is returned for a plain cell, which leaves the view's own in force.
        if (!changed && !isMarker(line))
            return {};
        QFont font;
        font.setBold(changed);
        font.setItalic(isMarker(line));
        return font;
    }
    case Qt::BackgroundRole:
        return changed ? QVariant(QBrush(changedBackground)) : QVariant();
    default:
        return {};
    }
}

QVariant RowHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return headers().value(section);
}
