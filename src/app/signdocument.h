#pragma once

#include "savedcreation.h"
#include "signlook.h"
#include "unreadablebackup.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class KeyValueStore;

//! What the user makes: the look being edited and played, its two pictures and the saved creations. Each is
//! stored in the key-value store as it is assigned. Main thread only.
class SignDocument : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one SignDocument")
    Q_PROPERTY(SignLook look READ look WRITE setLook NOTIFY lookChanged)
    Q_PROPERTY(QList<SavedCreation> saved READ saved WRITE setSaved NOTIFY savedChanged)
    // Undefined or null in QML means no picture; an empty buffer is a present, empty picture.
    Q_PROPERTY(QVariant overlayImageData READ overlayImageDataVariant WRITE setOverlayImageDataVariant NOTIFY
            overlayImageDataChanged)
    Q_PROPERTY(QVariant backgroundImageData READ backgroundImageDataVariant WRITE setBackgroundImageDataVariant NOTIFY
            backgroundImageDataChanged)

public:
    static constexpr const char* lookKey = "tavio.look";
    static constexpr const char* savedKey = "tavio.saved";
    static constexpr const char* overlayImageKey = "tavio.overlayImage";
    static constexpr const char* backgroundImageKey = "tavio.backgroundImage";

    //! Loads the stored document, writing nothing; `store` must outlive it.
    explicit SignDocument(KeyValueStore& store, QObject* parent = nullptr);
    ~SignDocument() override;
    //! The key-value store the document persists in, for the screens' own small memories (dialog folders).
    [[nodiscard]] KeyValueStore& store() const { return m_store; }

    [[nodiscard]] const SignLook& look() const { return m_look; }
    void setLook(const SignLook& look);
    [[nodiscard]] const QList<SavedCreation>& saved() const { return m_saved; }
    void setSaved(const QList<SavedCreation>& saved);
    [[nodiscard]] const std::optional<QByteArray>& overlayImageData() const { return m_overlayImageData; }
    void setOverlayImageData(const std::optional<QByteArray>& data);
    [[nodiscard]] const std::optional<QByteArray>& backgroundImageData() const { return m_backgroundImageData; }
    void setBackgroundImageData(const std::optional<QByteArray>& data);

    [[nodiscard]] QVariant overlayImageDataVariant() const;
    void setOverlayImageDataVariant(const QVariant& data);
    [[nodiscard]] QVariant backgroundImageDataVariant() const;
    void setBackgroundImageDataVariant(const QVariant& data);

    //! Adds the current look at the front of the saved list, titled from its trimmed text or "Untitled".
    Q_INVOKABLE void saveCurrentLook();
    //! The default look and no pictures; the saved list stays.
    Q_INVOKABLE void resetLook();
    //! Removes the creations at these list positions; positions outside the list are ignored.
    Q_INVOKABLE void deleteCreations(const QList<int>& positions);

Q_SIGNALS:
    void lookChanged();
    void savedChanged();
    void overlayImageDataChanged();
    void backgroundImageDataChanged();

private:
    void load();
    void persistLook();
    void persistSaved();
    void persistPicture(const char* key, const std::optional<QByteArray>& data);

    KeyValueStore& m_store;
    SignLook m_look;
    QList<SavedCreation> m_saved;
    UnreadableBackup m_unreadableSaved { QLatin1String(savedKey) };
    std::optional<QByteArray> m_overlayImageData;
    std::optional<QByteArray> m_backgroundImageData;
};
