/*
 * Writes the remembered bytes to the backup key at most once, and forgets them only after the
 * store has accepted them, so a failed attempt is repeated on the next call.
 */
#include "unreadablebackup.h"

#include "keyvaluestore.h"

bool UnreadableBackup::keepBeforeOverwrite(KeyValueStore& store)
{
    if (!m_bytes)
        return true;
    if (!store.setBytes(backupKey(m_key), *m_bytes))
        return false;
    m_bytes.reset();
    return true;
}
