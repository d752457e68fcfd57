#pragma once

#include "galleryitem.h"
#include "signsettings.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

//! The community gallery entries the main screen shows: the gallery session's one list, replaced whole by every
//! read (this feed's or a publish's); empty after a failed one. Main thread only.
class GalleryFeed : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)

public:
    explicit GalleryFeed(QObject* parent = nullptr);

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);

    [[nodiscard]] const QList<GalleryItem>& items() const;
    [[nodiscard]] int count() const { return int(items().size()); }

    //! Reads the gallery again: the fetched list on success, the empty list on failure.
    QCoro::Task<> fetch();
    //! The work of the main screen's appearance: cloud status, then the gallery, then the template ranks.
    QCoro::Task<> refreshOnAppearance();
    //! Takes the entry at `position` into the editor at once, then counts its use and reads the gallery again.
    //! A position outside the list does nothing.
    QCoro::Task<> take(int position);

    Q_INVOKABLE QCoro::QmlTask startFetch();
    Q_INVOKABLE QCoro::QmlTask startAppearanceRefresh();
    Q_INVOKABLE QCoro::QmlTask startTake(int position);

Q_SIGNALS:
    void settingsChanged();
    void itemsChanged();

private:
    QPointer<SignSettings> m_settings;
    QMetaObject::Connection m_itemsChanged;
};
