#pragma once

#include <QSqlDatabase>
#include <QSqlError>

//! The embedded gallery's layout of earlier releases (schema 1 of gallery.sqlite: one `records` table of typed
//! bodies and a `meta` table), brought into the record store's schema on first open.
namespace LegacyGallery {

//! Renames the earlier records table, indexes dropped, out of the way of the new one; nothing on other files.
bool setAside(QSqlDatabase& db, QSqlError& failed);
//! Moves every earlier record the store's rules accept into the new tables, owned by its author or viewer (else
//! the local user), with exact counters; rows it cannot take stay in the set-aside table, never lost.
bool convert(QSqlDatabase& db, QSqlError& failed);
//! Records every earlier use as its viewer's one raise of the counter it counted, so nobody counts twice.
bool recordRaisers(QSqlDatabase& db, QSqlError& failed);

inline constexpr const char* setAsideTable = "gallery_v1_records";

} // namespace LegacyGallery
