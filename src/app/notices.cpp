/*
 * Holds one optional status message and turns the store's save errors into it. The constructor and
 * the store's saveErrorChanged signal both lead to noticeSaveError, which posts through
 * setStatusMessage, where a new message replaces the pending one.
 */
#include "notices.h"

#include "keyvaluestore.h"

Notices::Notices(KeyValueStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    connect(&m_store, &KeyValueStore::saveErrorChanged, this, &Notices::noticeSaveError);
    // An error set before the connection sends no signal here, so the present state is read once.
    noticeSaveError();
}

Notices::~Notices() = default;

QString Notices::saveFailureNotice(const QString& reason)
{
    QString why = reason.trimmed();
    // The sentence below brings its own full stop, so "Disk full.." goes in as "Disk full".
    while (why.endsWith(u'.'))
        why.chop(1);
    return QStringLiteral("Tavio cannot save your changes: %1. They are kept while Tavio runs.").arg(why);
}

void Notices::noticeSaveError()
{
    const auto& error = m_store.saveError();
    if (!error) {
        m_saveFailureNoticed = false;
        return;
    }
    if (m_saveFailureNoticed)
        return;
    m_saveFailureNoticed = true;
    setStatusMessage(saveFailureNotice(*error));
}

void Notices::setStatusMessage(const std::optional<QString>& message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
}

QVariant Notices::statusMessageVariant() const
{
    return m_statusMessage ? QVariant(*m_statusMessage) : QVariant();
}

void Notices::setStatusMessageVariant(const QVariant& message)
{
    if (!message.isValid() || message.isNull())
        setStatusMessage(std::nullopt);
    else
        setStatusMessage(message.toString());
}
