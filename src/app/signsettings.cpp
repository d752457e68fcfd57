/*
 * Keeps the state of the screens and signals each real change once, since every setter returns
 * early on an equal value. Taking a template or creation into the editor sets the document's look,
 * which the document stores itself, and then switches to the create tab.
 */
#include "signsettings.h"

#include "gallerysession.h"
#include "keyvaluestore.h"
#include "signdocument.h"

SignSettings::SignSettings(
    KeyValueStore& store, SignDocument& document, Notices& notices, GallerySession& gallery, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_document(document)
    , m_notices(notices)
    , m_gallery(gallery)
{
    m_hasSeenLockHint = m_store.boolean(QLatin1String(lockHintKey));
}

SignSettings::~SignSettings() = default;

void SignSettings::setSelectedTab(RootTab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void SignSettings::setEditorSection(EditorSection section)
{
    if (m_editorSection == section)
        return;
    m_editorSection = section;
    Q_EMIT editorSectionChanged();
}

void SignSettings::setIsShowingSign(bool showing)
{
    if (m_isShowingSign == showing)
        return;
    m_isShowingSign = showing;
    Q_EMIT isShowingSignChanged();
}

void SignSettings::setIsProjecting(bool projecting)
{
    if (m_isProjecting == projecting)
        return;
    m_isProjecting = projecting;
    Q_EMIT isProjectingChanged();
}

// A request, not a state: it is signalled on each call while a sign is showing and dropped
// otherwise, not kept for later.
void SignSettings::bringSignToFront()
{
    if (m_isShowingSign)
        Q_EMIT signToFrontRequested();
}

void SignSettings::setHasSeenLockHint(bool seen)
{
    if (m_hasSeenLockHint == seen)
        return;
    m_hasSeenLockHint = seen;
    // Stored before the signal, so listeners find the store up to date.
    m_store.setBoolean(QLatin1String(lockHintKey), seen);
    Q_EMIT hasSeenLockHintChanged();
}

// The tab switches and the use is recorded even when the look already equals the template's.
void SignSettings::applyTemplate(const SignTemplate& signTemplate)
{
    m_document.setLook(signTemplate.look);
    setSelectedTab(RootTab::create);
    m_gallery.recordTemplateUse(signTemplate.id);
}

void SignSettings::openCreation(const SavedCreation& creation)
{
    m_document.setLook(creation.look);
    setSelectedTab(RootTab::create);
}
