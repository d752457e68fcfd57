#pragma once

#include "editorcontroller.h"
#include "galleryitem.h"
#include "signsettings.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

//! The community gallery entries the main screen shows, replaced whole by every fetch; empty after a failed one.
//! Main thread only.
class GalleryFeed : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
    //! The editor whose publish reads the gallery again; each list it reads replaces this one.
    Q_PROPERTY(EditorController* publisher READ publisher WRITE setPublisher NOTIFY publisherChanged)

public:
    explicit GalleryFeed(QObject* parent = nullptr);

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);

    [[nodiscard]] EditorController* publisher() const { return m_publisher; }
    void setPublisher(EditorController* publisher);

    [[nodiscard]] const QList<GalleryItem>& items() const { return m_items; }
    [[nodiscard]] int count() const { return int(m_items.size()); }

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
    void publisherChanged();

private:
    void setItems(const QList<GalleryItem>& items);

    QPointer<SignSettings> m_settings;
    QPointer<EditorController> m_publisher;
    QMetaObject::Connection m_published;
    QList<GalleryItem> m_items;
};
