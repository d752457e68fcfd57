/*
 * Keeps four things in step: the stored list, the font files, their registration with Qt and the
 * lookup from id to PostScript name. An import takes two calls: installFontFile registers the file
 * and yields its name, then addImportedFont stores the record. Changes to the list are written to
 * the store first and applied in memory only if that succeeds. The lookup is rebuilt before
 * fontsChanged is emitted, so receivers already see the new names. m_registered ties each path to
 * its font database id, and is checked so that a file is not added twice.
 */
#include "customfontstore.h"

#include "customfontlookup.h"
#include "fontresolver.h"
#include "keyvaluestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QtEndian>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

struct FaceNames
{
    QString postScriptName;
    QString family;
    QString styleName;
};

// The names of the file's first face, as FreeType reads them.
std::optional<FaceNames> firstFaceNames(const QString& path)
{
    // Each call uses its own FreeType instance, and once that exists every path below reaches its
    // release.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return std::nullopt;
    std::optional<FaceNames> names;
    FT_Face face = nullptr;
    if (FT_New_Face(library, QFile::encodeName(path).constData(), 0, &face) == 0) {
        // The name can be null or empty, and either counts as no name. The strings belong to the
        // face, so they are copied into QStrings before the face is closed.
        if (const char* postScript = FT_Get_Postscript_Name(face); postScript && *postScript) {
            names = FaceNames { QString::fromLatin1(postScript),
                face->family_name ? QString::fromUtf8(face->family_name) : QString(),
                face->style_name ? QString::fromUtf8(face->style_name) : QString() };
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return names;
}

} // namespace

CustomFontStore::CustomFontStore(KeyValueStore& defaults, const QString& fontsFolder, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_fontsFolder(fontsFolder)
{
    if (const auto bytes = m_defaults.bytes(QString::fromLatin1(defaultsKey))) {
        // Every record that reads is kept; what did not read is backed up before the list is next stored.
        PartlyRead<QList<ImportedWebFont>> read = ImportedWebFont::decodeList(*bytes);
        m_fonts = std::move(read.value);
        if (!read.complete)
            m_unreadable.remember(*bytes);
    }
    // Two records may name the same file, which is then registered once. A file that is missing or
    // fails to register does not remove its record from the list.
    for (const ImportedWebFont& font : std::as_const(m_fonts)) {
        const auto path = filePath(font.fileName);
        if (path && !m_registered.contains(*path) && QFileInfo::exists(*path))
            (void)registerFile(*path);
    }
    rebuildLookup();
}

CustomFontStore::~CustomFontStore()
{
    // The keys are copied first because unregisterFile erases from m_registered during the loop.
    const QStringList paths = m_registered.keys();
    for (const QString& path : paths)
        unregisterFile(path);
    CustomFontLookup::replaceFontLookup({});
}

QString CustomFontStore::fontsFolder() const
{
    QDir().mkpath(m_fontsFolder);
    return m_fontsFolder;
}

std::optional<QString> CustomFontStore::filePath(const QString& fileName) const
{
    // Names come from the stored list, which may have been edited by hand: never leave the folder.
    if (fileName.isEmpty() || fileName == u"." || fileName == u".." || fileName.contains(u'/')
        || fileName.contains(u'\\') || fileName.contains(QChar(0)))
        return std::nullopt;
    return fontsFolder() + u'/' + fileName;
}

CustomFontResult<QString> CustomFontStore::installFontFile(const QString& filePath)
{
    // Entries are keyed by path text, so this must equal what filePath() gives for the same file,
    // or isRegistered and removeFont will not find it.
    const QString path = QFileInfo(filePath).absoluteFilePath();
    if (const auto it = m_registered.constFind(path); it != m_registered.cend())
        return it->postScriptName;
    auto registration = registerFile(path);
    if (!registration)
        return registration.error();
    return registration->postScriptName;
}

std::optional<CustomFontError> CustomFontStore::checkFaceCount(QByteArrayView head)
{
    // The collection header: "ttcf", a version, then the number of faces as a big-endian 32-bit count.
    if (head.size() < 12 || head.first(4) != QByteArrayView("ttcf"))
        return std::nullopt;
    // Bytes 0 to 3 are the tag, 4 to 7 the version and 8 to 11 the count. A count of 00 00 00 40
    // is 64 and passes; 00 00 00 41 is 65 and is refused. A shorter head or another tag is not
    // treated as a collection and passes.
    const quint32 faces = qFromBigEndian<quint32>(head.data() + 8);
    if (faces <= maxCollectionFaces)
        return std::nullopt;
    return CustomFontError::registerFailed(
        QStringLiteral("the collection holds %1 fonts, more than %2.").arg(faces).arg(maxCollectionFaces));
}

CustomFontResult<CustomFontStore::Registration> CustomFontStore::registerFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CustomFontError::registerFailed(file.errorString());
    // Twelve bytes are all that checkFaceCount needs. The check comes before addApplicationFont,
    // since that call would already register all the faces.
    const QByteArray head = file.read(12);
    file.close();
    if (auto refused = checkFaceCount(head))
        return *refused;
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0)
        return CustomFontError::registerFailed(QStringLiteral("unknown error"));
    const auto names = firstFaceNames(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!names || families.isEmpty()) {
        // Registered but unnamed: it stays registered, as the font database keeps it for the process anyway.
        m_registered.insert(path, Registration { id, {}, {}, {} });
        return CustomFontError::registerFailed(QStringLiteral("Could not read font name."));
    }
    // The first family is only a fallback. Qt's list may hold several families, or spell the name
    // differently from FreeType, so the loop looks for the first face's family and keeps Qt's
    // spelling.
    Registration registration { id, names->postScriptName, families.first(), {} };
    for (const QString& family : families) {
        if (family.compare(names->family, Qt::CaseInsensitive) == 0) {
            registration.family = family;
            break;
        }
    }
    // A style the font database does not list is left empty, and fontForCustomID then asks for the
    // family alone.
    if (QFontDatabase::styles(registration.family).contains(names->styleName))
        registration.styleName = names->styleName;
    m_registered.insert(path, registration);
    FontResolver::registerPostScriptFace(registration.postScriptName, registration.family, registration.styleName);
    return registration;
}

void CustomFontStore::unregisterFile(const QString& path)
{
    const auto it = m_registered.find(path);
    if (it == m_registered.end())
        return;
    // Taken out before the erase, which invalidates the iterator; the name and the id are still
    // needed below.
    const Registration gone = std::move(*it);
    m_registered.erase(it);
    if (!gone.postScriptName.isEmpty()) {
        // The same font imported twice is two files under one PostScript name: keep drawing the other.
        const Registration* other = nullptr;
        // With a.ttf and b.ttf both named Foo-Bold, removing a.ttf points the name at b.ttf's
        // family and style. Removing b.ttf afterwards finds no other and drops the name.
        for (const Registration& r : std::as_const(m_registered)) {
            if (r.postScriptName == gone.postScriptName) {
                other = &r;
                break;
            }
        }
        if (other)
            FontResolver::registerPostScriptFace(other->postScriptName, other->family, other->styleName);
        else
            FontResolver::unregisterPostScriptFace(gone.postScriptName);
    }
    QFontDatabase::removeApplicationFont(gone.applicationFontId);
}

bool CustomFontStore::addImportedFont(const ImportedWebFont& font)
{
    // The longer list is built aside, so a failed store leaves m_fonts, the lookup and the
    // receivers of the signal untouched.
    QList<ImportedWebFont> next = m_fonts;
    next.prepend(font);
    if (!store(next))
        return false;
    m_fonts = std::move(next);
    rebuildLookup();
    Q_EMIT fontsChanged();
    return true;
}

bool CustomFontStore::removeFont(const QString& id)
{
    const auto it
        = std::find_if(m_fonts.cbegin(), m_fonts.cend(), [&](const ImportedWebFont& f) { return f.id == id; });
    // An unknown id counts as success, since the font is already absent.
    if (it == m_fonts.cend())
        return true;
    // Looked up before the list that holds the font goes.
    const std::optional<QString> path = filePath(it->fileName);
    QList<ImportedWebFont> next = m_fonts;
    next.removeAt(it - m_fonts.cbegin());
    if (!store(next))
        return false;
    m_fonts = std::move(next);
    // Without a valid path the record still goes, but no file is touched. Otherwise the file is
    // unregistered before it is deleted, so the font database is not left with a font whose file
    // is gone.
    if (path) {
        unregisterFile(*path);
        QFile::remove(*path);
    }
    rebuildLookup();
    Q_EMIT fontsChanged();
    return true;
}

bool CustomFontStore::isRegistered(const QString& fileName) const
{
    const auto path = filePath(fileName);
    return path && m_registered.contains(*path);
}

bool CustomFontStore::store(const QList<ImportedWebFont>& fonts)
{
    // The order of the conditions matters: a list that cannot be encoded writes nothing, and the
    // old bytes are overwritten only after the backup of unreadable records has succeeded.
    const auto bytes = ImportedWebFont::encodeList(fonts);
    return bytes && m_unreadable.keepBeforeOverwrite(m_defaults)
        && m_defaults.setBytes(QString::fromLatin1(defaultsKey), *bytes);
}

void CustomFontStore::rebuildLookup() const
{
    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(std::size_t(m_fonts.size()));
    // Records whose file did not register are included too. fontForCustomID then finds no face
    // under the name, unless an installed family happens to be called the same.
    for (const ImportedWebFont& font : m_fonts)
        pairs.emplace_back(font.id, font.postScriptName);
    CustomFontLookup::replaceFontLookup(pairs);
}
