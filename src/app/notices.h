#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class KeyValueStore;

//! The one pending notice the app shows the user, and the notice for a store that stopped saving. Stored
//! nowhere. Main thread only.
class Notices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one Notices")
    // Undefined or null in QML means no pending notice.
    Q_PROPERTY(
        QVariant statusMessage READ statusMessageVariant WRITE setStatusMessageVariant NOTIFY statusMessageChanged)

public:
    //! Watches `store`, which must outlive this, for saves that fail: one notice when saving starts failing (or
    //! the store lives in memory), none again before a write succeeds.
    explicit Notices(KeyValueStore& store, QObject* parent = nullptr);
    ~Notices() override;

    [[nodiscard]] const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const std::optional<QString>& message);
    [[nodiscard]] QVariant statusMessageVariant() const;
    void setStatusMessageVariant(const QVariant& message);

    //! The notice shown when the key-value store stops saving, for the store's `reason`.
    [[nodiscard]] static QString saveFailureNotice(const QString& reason);

Q_SIGNALS:
    void statusMessageChanged();

private:
    void noticeSaveError();

    KeyValueStore& m_store;
    std::optional<QString> m_statusMessage;
    bool m_saveFailureNoticed = false;
};
