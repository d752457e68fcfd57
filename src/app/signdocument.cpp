/*
 * Holds the edited look, its two pictures and the saved creations in memory and mirrors each to
 * the key-value store. Loading fills the members directly, without signals or writes. Later
 * changes pass through the setters, which ignore an equal value, then assign, store and signal in
 * that order. The invokable actions and the QVariant accessors for QML go through the same
 * setters.
 */
#include "signdocument.h"

#include "keyvaluestore.h"
#include "lookjson.h"
#include "savedcreationjson.h"

namespace {

QString key(const char* name)
{
    return QLatin1String(name);
}

// A null from QML can arrive as a valid variant that holds a null pointer, so both tests are
// needed to map undefined and null to no picture.
std::optional<QByteArray> bytesFromVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toByteArray();
}

} // namespace

SignDocument::SignDocument(KeyValueStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    load();
}

SignDocument::~SignDocument() = default;

void SignDocument::load()
{
    // A look that is absent or does not decode leaves m_look as constructed; the stored bytes stay
    // untouched until the look is next changed.
    if (const auto bytes = m_store.bytes(key(lookKey))) {
        auto decoded = LookJson::decodeBytes(*bytes);
        if (decoded)
            m_look = *std::move(decoded);
    }
    if (const auto bytes = m_store.bytes(key(savedKey))) {
        // Every creation that reads is kept; what did not read is backed up before the list is next stored.
        PartlyRead<QList<SavedCreation>> read = SavedCreationJson::decodeList(*bytes);
        m_saved = std::move(read.value);
        if (!read.complete)
            m_unreadableSaved.remember(*bytes);
    }
    // The stored bytes are what would be written back, so loading writes nothing.
    m_overlayImageData = m_store.bytes(key(overlayImageKey));
    m_backgroundImageData = m_store.bytes(key(backgroundImageKey));
}

// When the look cannot be encoded the store keeps its previous value, while m_look already holds
// the new one.
void SignDocument::persistLook()
{
    if (const auto bytes = LookJson::encodeBytes(m_look))
        m_store.setBytes(key(lookKey), *bytes);
}

void SignDocument::persistSaved()
{
    const auto bytes = SavedCreationJson::encodeList(m_saved);
    // The order matters: encoding comes first, then the backup of unreadable bytes, and only when
    // both succeed is the old list overwritten. If the backup fails, the new list lives in memory
    // only.
    if (bytes && m_unreadableSaved.keepBeforeOverwrite(m_store))
        m_store.setBytes(key(savedKey), *bytes);
}

// No picture removes the key, while an empty byte array is stored as a value, so load can tell the
// two apart.
void SignDocument::persistPicture(const char* name, const std::optional<QByteArray>& data)
{
    if (data)
        m_store.setBytes(key(name), *data);
    else
        m_store.remove(key(name));
}

// The signal comes last, so a listener that reads the document or the store finds the change
// already made. Equal values return early, which also stops a two-way binding from echoing.
void SignDocument::setLook(const SignLook& look)
{
    if (m_look == look)
        return;
    m_look = look;
    persistLook();
    Q_EMIT lookChanged();
}

void SignDocument::setSaved(const QList<SavedCreation>& saved)
{
    if (m_saved == saved)
        return;
    m_saved = saved;
    persistSaved();
    Q_EMIT savedChanged();
}

void SignDocument::setOverlayImageData(const std::optional<QByteArray>& data)
{
    if (m_overlayImageData == data)
        return;
    m_overlayImageData = data;
    persistPicture(overlayImageKey, m_overlayImageData);
    Q_EMIT overlayImageDataChanged();
}

void SignDocument::setBackgroundImageData(const std::optional<QByteArray>& data)
{
    if (m_backgroundImageData == data)
        return;
    m_backgroundImageData = data;
    persistPicture(backgroundImageKey, m_backgroundImageData);
    Q_EMIT backgroundImageDataChanged();
}

QVariant SignDocument::overlayImageDataVariant() const
{
    return m_overlayImageData ? QVariant(*m_overlayImageData) : QVariant();
}

void SignDocument::setOverlayImageDataVariant(const QVariant& data)
{
    setOverlayImageData(bytesFromVariant(data));
}

QVariant SignDocument::backgroundImageDataVariant() const
{
    return m_backgroundImageData ? QVariant(*m_backgroundImageData) : QVariant();
}

void SignDocument::setBackgroundImageDataVariant(const QVariant& data)
{
    setBackgroundImageData(bytesFromVariant(data));
}

void SignDocument::saveCurrentLook()
{
    // Works on a copy, because setSaved compares with m_saved and would see no change if that were
    // edited in place.
    QList<SavedCreation> list = m_saved;
    list.prepend(SavedCreation::make(m_look, SavedCreation::titleForSaving(m_look.text)));
    setSaved(list);
}

// Each setter compares for itself, so only the parts that really change are stored and signalled.
void SignDocument::resetLook()
{
    setLook(SignLook::defaultLook());
    setOverlayImageData(std::nullopt);
    setBackgroundImageData(std::nullopt);
}

// Positions refer to the list as it is before the call. They are marked first and the rest copied
// afterwards, as removing one by one would shift later positions: from A, B, C the positions 0, 1,
// 1 leave C. If none is valid, setSaved sees an equal list and does nothing.
void SignDocument::deleteCreations(const QList<int>& positions)
{
    QList<bool> doomed(m_saved.size(), false);
    for (const int position : positions) {
        if (position >= 0 && position < m_saved.size())
            doomed[position] = true;
    }
    QList<SavedCreation> kept;
    kept.reserve(m_saved.size());
    for (qsizetype i = 0; i < m_saved.size(); ++i) {
        if (!doomed[i])
            kept.append(m_saved[i]);
    }
    setSaved(kept);
}
