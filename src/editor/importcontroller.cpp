/*
 * Carries files the user picks or drops into the document behind m_settings: text files go through
 * TextFileImport, pictures through PictureFile as undecoded bytes. Without settings, the imports,
 * clears and folder writes do nothing. requestTextImport raises the importing flag, and
 * importTextFile or textPickerFailed lowers it again. dialogFolder reads back what
 * rememberDialogFolder stored.
 */
#include "importcontroller.h"

#include "keyvaluestore.h"
#include "picturefile.h"
#include "signdocument.h"
#include "textfileimport.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

ImportController::ImportController(QObject* parent)
    : QObject(parent)
{ }

ImportController::~ImportController() = default;

void ImportController::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    Q_EMIT settingsChanged();
}

void ImportController::setIsImportingText(bool importing)
{
    // Setting the same value again emits nothing, so a binding that writes the flag back settles
    // at once.
    if (m_isImportingText == importing)
        return;
    m_isImportingText = importing;
    Q_EMIT isImportingTextChanged();
}

void ImportController::requestTextImport()
{
    setIsImportingText(true);
}

void ImportController::importTextFile(const QUrl& file)
{
    // Lowered before the import and even without settings, so the picker's state does not depend
    // on how the import ends.
    setIsImportingText(false);
    if (m_settings)
        TextFileImport::importFile(*m_settings, file.toLocalFile());
}

void ImportController::textPickerFailed(const QString& description)
{
    setIsImportingText(false);
    if (m_settings)
        TextFileImport::pickerFailed(*m_settings, description);
}

bool ImportController::pickOverlayImage(const QUrl& file)
{
    if (!m_settings || !file.isLocalFile())
        return false;
    const auto bytes = PictureFile::read(file.toLocalFile());
    // A failed read leaves the previous picture in place, and false tells the caller so.
    if (bytes)
        m_settings->document().setOverlayImageData(bytes);
    return bool(bytes);
}

bool ImportController::pickBackgroundImage(const QUrl& file)
{
    if (!m_settings || !file.isLocalFile())
        return false;
    const auto bytes = PictureFile::read(file.toLocalFile());
    if (bytes)
        m_settings->document().setBackgroundImageData(bytes);
    return bool(bytes);
}

bool ImportController::dropOverlayImage(const QList<QUrl>& files)
{
    for (const QUrl& file : files) {
        // Stops at the first success, so later files are not read. An empty list gives false.
        if (pickOverlayImage(file))
            return true;
    }
    return false;
}

void ImportController::clearOverlayImage()
{
    if (m_settings)
        m_settings->document().setOverlayImageData(std::nullopt);
}

void ImportController::clearBackgroundImage()
{
    if (m_settings)
        m_settings->document().setBackgroundImageData(std::nullopt);
}

namespace {
const QStringList dialogKinds { QStringLiteral("text"), QStringLiteral("picture"), QStringLiteral("export") };
QString dialogFolderKey(const QString& kind)
{
    // Reader and writer share this key, such as "tavio.dialogFolder.text". Changing the prefix
    // loses the folders already stored.
    return QStringLiteral("tavio.dialogFolder.") + kind;
}
} // namespace

QUrl ImportController::dialogFolder(const QString& kind) const
{
    // An unknown kind skips the stored folder but still gets a standard one below.
    if (m_settings && dialogKinds.contains(kind)) {
        if (const std::optional<QByteArray> stored = m_settings->document().store().bytes(dialogFolderKey(kind))) {
            const QString folder = QString::fromUtf8(*stored);
            if (QFileInfo(folder).isDir())
                return QUrl::fromLocalFile(folder);
        }
    }
    const auto standard
        = kind == QLatin1String("picture") ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation;
    for (const QString& folder : QStandardPaths::standardLocations(standard)) {
        if (QFileInfo(folder).isDir())
            return QUrl::fromLocalFile(folder);
    }
    return QUrl::fromLocalFile(QDir::homePath());
}

void ImportController::rememberDialogFolder(const QString& kind, const QUrl& file)
{
    // The kind becomes part of a storage key, so only the listed kinds are written.
    if (!m_settings || !dialogKinds.contains(kind) || !file.isLocalFile())
        return;
    const QFileInfo info(file.toLocalFile());
    // A folder is kept as it is, a file gives its parent: /home/signs/a.png stores /home/signs.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    m_settings->document().store().setBytes(dialogFolderKey(kind), folder.toUtf8());
}
