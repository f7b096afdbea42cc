/*
 * Binds one named field of a source's current row to a control. Reads return empty text when there
 * is nothing to show, and writes open an edit or insert first when none is pending.
 */
#include "widgets/FieldLink.h"

#include "store/views/DataView.h"
#include "widgets/CallStore.h"
#include "widgets/DataSource.h"
#include "widgets/Retarget.h"

FieldLink::FieldLink(QObject *parent) : QObject(parent) {}

DataSource *FieldLink::dataSource() const
{
    return m_source;
}

void FieldLink::setDataSource(DataSource *source)
{
    if (!retarget(m_source, source, this))
        return;
    if (source) {
        // commitRequested is left out, since it does not change what the field shows.
        for (auto signal : {&DataSource::viewChanged, &DataSource::currentChanged, &DataSource::stateChanged,
                            &DataSource::contentChanged})
            connect(source, signal, this, &FieldLink::emitChanged);
        connect(source, &QObject::destroyed, this, &FieldLink::emitChanged);
    }
    emitChanged();
}

void FieldLink::setDataField(const QString &field)
{
    if (m_field == field)
        return;
    m_field = field;
    emitChanged();
}

DataView *FieldLink::view() const
{
    return m_source ? m_source->view() : nullptr;
}

bool FieldLink::canModify() const
{
    const DataView *v = view();
    return v && v->isOpen() && !v->isReadOnly() && v->hasField(m_field);
}

QString FieldLink::text()
{
    const DataView *v = view();
    if (!v || !v->isOpen() || !v->hasField(m_field))
        return {};
    // Without a current row there is a value to read only while an edit is pending.
    if (!v->isEditing() && !v->currentPlace().valid)
        return {};
    QString value;
    callStore([&] { value = v->field(m_field); }, [this](const QString &message) { reportReadFailure(message); });
    return value;
}

void FieldLink::reportReadFailure(const QString &message)
{
    m_readFailure.report(this, message, [this](const QString &text) { emit failed(text); });
}

bool FieldLink::write(const QString &text)
{
    DataView *v = view();
    if (!canModify()) {
        emit changed(); // the view may have turned read-only without a word: show its text again
        return false;
    }
    // Signals the view sends during the write come back through emitChanged; this flag holds them
    // off so the control is not refilled in the middle of typing.
    m_writing = true;
    const bool done = callStore(
        [&] {
            if (!v->isEditing()) {
                // Typing with no current row, as in an empty view, starts a new one.
                if (v->currentPlace().valid)
                    v->edit();
                else
                    v->insert();
            }
            v->setField(m_field, text);
        },
        [this](const QString &message) { emit failed(message); });
    m_writing = false;
    // The control still shows the text that was not stored, so it is told to read the field again.
    if (!done)
        emit changed();
    return done;
}

void FieldLink::emitChanged()
{
    if (!m_writing)
        emit changed();
}
