/*
 * Connects the font list and the web font import to the document's look. The look holds the chosen
 * font; the picker keeps only the last seen tag, to tell font changes from other edits. The
 * registry and the hosts are either set directly or found on the QML engine, and the importer is
 * built from both when first needed and dropped when either is replaced. An import runs as a
 * coroutine that may outlast the picker, so it writes its result through guarded pointers.
 */
#include "fontpicker.h"

#include "customfontstore.h"
#include "editorrules.h"
#include "notices.h"
#include "qmlinstances.h"
#include "signdocument.h"
#include "webfontimport.h"

#include <QQmlEngine>

FontPicker::FontPicker(QObject* parent)
    : QObject(parent)
{
    // canImportFont is computed from the link and the busy flag, and the current index from the
    // entries, so their change signals are chained here instead of being emitted in each setter.
    connect(this, &FontPicker::fontURLChanged, this, &FontPicker::canImportFontChanged);
    connect(this, &FontPicker::isImportingFontChanged, this, &FontPicker::canImportFontChanged);
    connect(this, &FontPicker::fontEntriesChanged, this, &FontPicker::currentFontIndexChanged);
}

FontPicker::~FontPicker() = default;

void FontPicker::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    // Without this, edits to the previous document would go on reaching followFont.
    if (m_settings)
        disconnect(&m_settings->document(), nullptr, this, nullptr);
    m_settings = settings;
    // The tag is taken from the new document at once, so followFont compares its next change with
    // the right font.
    m_fontTag = m_settings ? EditorRules::fontTag(m_settings->document().look()) : QString();
    if (m_settings)
        connect(&m_settings->document(), &SignDocument::lookChanged, this, &FontPicker::followFont);
    Q_EMIT settingsChanged();
    Q_EMIT currentFontIndexChanged();
}

// The picker's place depends on the font alone, so typing does not look the font list up again.
void FontPicker::followFont()
{
    if (!m_settings)
        return;
    QString tag = EditorRules::fontTag(m_settings->document().look());
    if (tag == m_fontTag)
        return;
    m_fontTag = std::move(tag);
    Q_EMIT currentFontIndexChanged();
}

CustomFontStore* FontPicker::fontStore() const
{
    // A picker made by QML takes the registry the application provided on its engine.
    if (!m_fontStore) {
        // Adopted without emitting a change signal, because this runs inside getters and a signal
        // would make QML bindings evaluate again while they are being read.
        if (CustomFontStore* provided = QmlInstances::find<CustomFontStore>(qmlEngine(this)))
            const_cast<FontPicker*>(this)->adoptFontStore(provided);
    }
    return m_fontStore;
}

void FontPicker::setFontStore(CustomFontStore* store)
{
    if (m_fontStore == store)
        return;
    adoptFontStore(store);
    Q_EMIT fontStoreChanged();
    Q_EMIT fontEntriesChanged();
}

void FontPicker::adoptFontStore(CustomFontStore* store)
{
    if (m_fontStore)
        disconnect(m_fontStore, nullptr, this, nullptr);
    m_fontStore = store;
    // The importer was built on the old registry, so it is dropped and importer() makes a new one
    // on demand.
    m_importer.reset();
    if (m_fontStore)
        connect(m_fontStore, &CustomFontStore::fontsChanged, this, &FontPicker::fontEntriesChanged);
}

void FontPicker::setWebFontHosts(const WebFontHosts& hosts)
{
    m_hosts = hosts;
    m_importer.reset();
}

void FontPicker::setFontURL(const QString& url)
{
    if (m_fontURL == url)
        return;
    m_fontURL = url;
    Q_EMIT fontURLChanged();
}

bool FontPicker::canImportFont() const
{
    // A link of spaces alone counts as empty, matching the trimming in importFont.
    return !m_isImportingFont && !m_fontURL.trimmed().isEmpty();
}

void FontPicker::setIsImportingFont(bool importing)
{
    if (m_isImportingFont == importing)
        return;
    m_isImportingFont = importing;
    Q_EMIT isImportingFontChanged();
}

QVariantList FontPicker::fontEntries() const
{
    QVariantList entries;
    for (const auto& entry : EditorRules::fontEntries(importedFonts()))
        entries.append(QVariantMap { { QStringLiteral("label"), entry.label }, { QStringLiteral("tag"), entry.tag } });
    return entries;
}

// The index is the row in fontEntries, built from the same list so the two agree. It is -1 without
// settings, or when the look names a custom font that the registry does not list.
int FontPicker::currentFontIndex() const
{
    if (!m_settings)
        return -1;
    const QString tag = EditorRules::fontTag(m_settings->document().look());
    const auto entries = EditorRules::fontEntries(importedFonts());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].tag == tag)
            return int(i);
    }
    return -1;
}

QString FontPicker::fontURLPlaceholder() const
{
    return WebFontHosts::displayName(webFontHosts().cssHost) + QStringLiteral("/css2?family=\u2026");
}

void FontPicker::chooseFont(const QString& tag)
{
    if (!m_settings)
        return;
    SignDocument& document = m_settings->document();
    // An unknown tag yields no look, and the document is left as it was.
    if (const auto look = EditorRules::choosingFont(document.look(), tag))
        document.setLook(*look);
}

void FontPicker::removeCustomFont()
{
    if (!m_settings || !m_settings->document().look().customFontID)
        return;
    SignDocument& document = m_settings->document();
    if (CustomFontStore* store = fontStore())
        store->removeFont(*document.look().customFontID);
    // The look is read again after the removal, so any change made to it meanwhile is kept.
    // Clearing the id brings back the built-in font stored beneath it.
    SignLook look = document.look();
    look.customFontID.reset();
    document.setLook(look);
}

std::shared_ptr<WebFontImporter> FontPicker::importer()
{
    // Without a registry this stays null, which importFont treats as nothing to do.
    if (!m_importer && fontStore())
        m_importer = std::make_shared<WebFontImporter>(*fontStore(), webFontHosts());
    return m_importer;
}

QList<ImportedWebFont> FontPicker::importedFonts() const
{
    const CustomFontStore* store = fontStore();
    return store ? store->fonts() : QList<ImportedWebFont>();
}

// Hosts set on the picker come first, then those provided on the engine, then the defaults.
WebFontHosts FontPicker::webFontHosts() const
{
    if (m_hosts)
        return *m_hosts;
    const WebFontHosts* provided = QmlInstances::find<WebFontHosts>(qmlEngine(this));
    return provided ? *provided : WebFontHosts();
}

QCoro::Task<> FontPicker::importFont()
{
    const QString link = m_fontURL.trimmed();
    if (link.isEmpty() || m_isImportingFont || !importer())
        co_return;
    // Set before the first suspension, so a second call made while the import is waiting returns
    // early.
    setIsImportingFont(true);
    // The importer and the settings outlive this task even when the tab goes while it runs.
    const std::shared_ptr<WebFontImporter> importer = this->importer();
    const QPointer<SignSettings> settings = m_settings;
    // The picker can be destroyed during the co_await, so after it members are reached only
    // through this pointer.
    const QPointer<FontPicker> self(this);
    const CustomFontResult<ImportedWebFont> result = co_await importer->importFont(link);
    if (result) {
        if (settings) {
            // Read after the wait, not before it, so edits made during the import are not
            // overwritten.
            SignLook look = settings->document().look();
            look.customFontID = result->id;
            settings->document().setLook(look);
            settings->notices().setStatusMessage(
                QStringLiteral("Imported font \u201C%1\u201D.").arg(result->displayName));
        }
        // The link is cleared only on success; after a failure it stays in the field to be
        // corrected.
        if (self)
            self->setFontURL(QString());
    } else if (settings) {
        settings->notices().setStatusMessage(result.error().message(importer->hosts()));
    }
    // Runs after success and failure alike; otherwise the import button would stay disabled.
    if (self)
        self->setIsImportingFont(false);
}

// Wraps the coroutine in a type QML can call and wait on.
QCoro::QmlTask FontPicker::startImportFont()
{
    return importFont();
}
