#pragma once

#include "savedcreation.h"
#include "signsettings.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

//! The document's saved creations as a list, newest first, following the store as it changes.
class SavedCreationsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    //! The ICU locale the dates are written in; empty (the default) is the user's locale.
    Q_PROPERTY(QByteArray locale READ locale WRITE setLocale NOTIFY localeChanged)
    //! The IANA time zone of the dates; empty (the default) is the system's.
    Q_PROPERTY(QByteArray timeZone READ timeZone WRITE setTimeZone NOTIFY timeZoneChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, DateTextRole, LookRole };

    explicit SavedCreationsModel(QObject* parent = nullptr);

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);
    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] QByteArray locale() const { return m_locale; }
    void setLocale(const QByteArray& locale);
    [[nodiscard]] QByteArray timeZone() const { return m_timeZone; }
    void setTimeZone(const QByteArray& timeZone);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    //! Takes the creation at `row` into the editor and shows the Create tab.
    Q_INVOKABLE void open(int row);
    //! Deletes the creation at `row` from the saved list, which is stored.
    Q_INVOKABLE void remove(int row);

Q_SIGNALS:
    void settingsChanged();
    void countChanged();
    void localeChanged();
    void timeZoneChanged();

private:
    //! Follows the store's list: removals and insertions as such when the ids allow, else a reset.
    void sync();

    QPointer<SignSettings> m_settings;
    QMetaObject::Connection m_saved;
    QList<SavedCreation> m_rows;
    QByteArray m_locale;
    QByteArray m_timeZone;
};
