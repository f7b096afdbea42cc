#pragma once

#include "widgets/FieldLink.h"

#include <QString>
#include <utility>

class DataSource;

// What the data-aware editors share over their Qt control: the binding of the control to one field of
// a data source, its own read-only setting, and store failures passed on as the control's storeFailed.
// Control is the editor class itself, which declares storeFailed and shows the field in showField().
template <typename Base, typename Control> class FieldEditor : public Base
{
public:
    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    QString dataField() const { return m_link->dataField(); }
    void setDataField(const QString &field) { m_link->setDataField(field); }

    // The control's own setting; typing is refused as well while the view is read-only or closed.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly)
    {
        m_readOnly = readOnly;
        updateFromView();
    }

protected:
    explicit FieldEditor(QWidget *parent) : Base(parent), m_link(new FieldLink(this))
    {
        QObject::connect(m_link, &FieldLink::changed, this, [this] { updateFromView(); });
        QObject::connect(m_link, &FieldLink::failed, this, [this](const QString &message) {
            emit static_cast<Control *>(this)->storeFailed(message);
        });
    }

    // Shows the field's text; refused tells whether the control must refuse typing now.
    virtual void showField(const QString &text, bool refused) = 0;

    // Text the operator typed; text the control is given while it shows the field is not written.
    void typed(const QString &text)
    {
        if (!m_updating)
            m_link->write(text);
    }
    // Whether typing is refused now, as the last showField() was told.
    bool refusing() const { return m_refusing; }

    // Changes the control without writing what it then shows, and shows the field again after.
    template <typename Change> void changeQuietly(Change &&change)
    {
        m_updating = true;
        std::forward<Change>(change)();
        m_updating = false;
        updateFromView();
    }

    void updateFromView()
    {
        m_updating = true;
        m_refusing = m_readOnly || !m_link->canModify();
        showField(m_link->text(), m_refusing);
        m_updating = false;
    }

private:
    FieldLink *m_link;
    bool m_readOnly = false;
    bool m_refusing = true;
    bool m_updating = false;
};
