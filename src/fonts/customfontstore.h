#pragma once

#include "customfonterror.h"
#include "importedwebfont.h"
#include "unreadablebackup.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class KeyValueStore;

//! The registry of imported fonts: the stored list, the files in the fonts folder, their registration
//! with the font database and the id -> PostScript name lookup the renderer reads. Main thread only.
class CustomFontStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<ImportedWebFont> fonts READ fonts NOTIFY fontsChanged)

public:
    static constexpr const char* defaultsKey = "tavio.importedFonts";
    static constexpr qint64 maxBytes = 8 * 1024 * 1024;
    static constexpr const char* cssUserAgent = "Tavio/1.0";
    static constexpr const char* folderName = "TavioFonts";
    //! The most faces a collection may hold: each is registered on the main thread, at import and at every launch.
    static constexpr quint32 maxCollectionFaces = 64;

    //! registerFailed when `head`, the start of a font file, opens a collection of more than `maxCollectionFaces`
    //! faces.
    [[nodiscard]] static std::optional<CustomFontError> checkFaceCount(QByteArrayView head);

    //! Reads the list stored in `defaults`, registers every listed file present in `fontsFolder`
    //! and fills the lookup. An unreadable list leaves the registry empty.
    CustomFontStore(KeyValueStore& defaults, const QString& fontsFolder, QObject* parent = nullptr);
    //! Unregisters what this store registered and empties the lookup, as the end of a process would: the font
    //! database must outlive the store.
    ~CustomFontStore() override;

    //! Newest import first.
    [[nodiscard]] QList<ImportedWebFont> fonts() const { return m_fonts; }
    //! The fonts folder, created (with its parents) each time it is asked for.
    [[nodiscard]] QString fontsFolder() const;
    //! Where `fileName` lives in the fonts folder; nothing unless it is one plain file name.
    [[nodiscard]] std::optional<QString> filePath(const QString& fileName) const;

    //! Registers a font file of the fonts folder and returns the PostScript name of its first face.
    [[nodiscard]] CustomFontResult<QString> installFontFile(const QString& filePath);
    //! Puts `font` first, stores the list and rebuilds the lookup; false (and no change) when the list cannot be
    //! stored.
    bool addImportedFont(const ImportedWebFont& font);
    //! Removes the font with `id`, unregisters and deletes its file; an unknown id changes and writes nothing.
    //! False (and no change) when the shortened list cannot be stored.
    bool removeFont(const QString& id);

    //! Whether the file is registered with the font database by this store.
    [[nodiscard]] bool isRegistered(const QString& fileName) const;

Q_SIGNALS:
    void fontsChanged();

private:
    struct Registration
    {
        int applicationFontId = -1;
        QString postScriptName;
        QString family;
        QString styleName;
    };

    [[nodiscard]] CustomFontResult<Registration> registerFile(const QString& path);
    void unregisterFile(const QString& path);
    [[nodiscard]] bool store(const QList<ImportedWebFont>& fonts);
    void rebuildLookup() const;

    KeyValueStore& m_defaults;
    QString m_fontsFolder;
    QList<ImportedWebFont> m_fonts;
    UnreadableBackup m_unreadable { QLatin1String(defaultsKey) };
    QHash<QString, Registration> m_registered; // by absolute file path
};
