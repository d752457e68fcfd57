/*
 * Creates users and finds out which user a credential belongs to. registerDevice makes a random
 * credential and a user name, stores the name with the credential's hash and returns both;
 * authenticate hashes what it is given and looks for that hash. ensureUser adds a row for a name
 * chosen by the caller, and localUser keeps one generated name in the meta table and has
 * ensureUser make its row.
 */
#include "cloudstorage.h"

#include "storerows.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <array>

using namespace StoreRows;

namespace {

// Only the hash is kept: a stolen database holds no usable credential.
QString hashCredential(const QString& credential)
{
    // No salt is added: authenticate finds the row by the hash alone, so equal credentials must
    // give equal hashes.
    return QString::fromLatin1(QCryptographicHash::hash(credential.toLatin1(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// The returned value is the only copy of the credential; it cannot be read back from the row
// later.
CloudResult<CloudRegistration> CloudStorage::registerDevice()
{
    CloudResult<QSqlDatabase> c = readyConnection();
    if (!c)
        return c.error();
    QSqlDatabase db = *c;

    std::array<quint32, 8> secret;
    QRandomGenerator::system()->fillRange(secret.data(), secret.size());
    CloudRegistration out;
    // 32 random bytes make 44 Base64 characters, the last one a "=". Without it 43 remain, the
    // length authenticate insists on, so the two must change together.
    out.credential = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(secret.data()), sizeof(secret))
                                             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Id128 leaves out braces and hyphens: 32 hex digits, 33 characters with the underscore.
    out.userRecordName = u'_' + QUuid::createUuid().toString(QUuid::Id128);

    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO users (user_name, secret_hash, created_ms) VALUES (?, ?, ?)"));
    q.addBindValue(out.userRecordName);
    q.addBindValue(hashCredential(out.credential));
    q.addBindValue(nowMs());
    if (!q.exec())
        return storageFailure(db, QStringLiteral("registering a device"), q.lastError());
    return out;
}

CloudResult<QString> CloudStorage::authenticate(const QString& credential)
{
    CloudError refused { CloudError::Kind::notAuthenticated,
        QStringLiteral("This request needs a valid device credential.") };
    // A wrong length is refused before a connection is needed, with the same error as an unknown
    // credential.
    if (credential.size() != 43)
        return refused;
    CloudResult<QSqlDatabase> c = readyConnection();
    if (!c)
        return c.error();
    QSqlDatabase db = *c;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT user_name FROM users WHERE secret_hash = ?"));
    q.addBindValue(hashCredential(credential));
    // A failing database is reported as such, so a client does not take it for a refused
    // credential.
    if (!q.exec())
        return storageFailure(db, QStringLiteral("checking a credential"), q.lastError());
    if (!q.next())
        return refused;
    return q.value(0).toString();
}

// Can be called again for the same name: an existing row keeps its hash, so a registered device's
// credential goes on working.
CloudResult<Done> CloudStorage::ensureUser(const QString& userName)
{
    if (!CloudNames::isValidRecordName(userName))
        return invalid(QStringLiteral("User names are 1 to 255 printable ASCII characters."));
    CloudResult<QSqlDatabase> c = readyConnection();
    if (!c)
        return c.error();
    QSqlDatabase db = *c;
    std::array<quint32, 8> secret;
    QRandomGenerator::system()->fillRange(secret.data(), secret.size());
    QSqlQuery q(db);
    // The hash of a secret nobody was given: no credential ever authenticates as this user.
    q.prepare(QStringLiteral(
        "INSERT INTO users (user_name, secret_hash, created_ms) VALUES (?, ?, ?) ON CONFLICT (user_name) DO NOTHING"));
    q.addBindValue(userName);
    // This secret is 64 hex characters long, and authenticate turns away everything but 43.
    q.addBindValue(hashCredential(
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(secret.data()), sizeof(secret)).toHex())));
    q.addBindValue(nowMs());
    if (!q.exec())
        return storageFailure(db, QStringLiteral("making a user"), q.lastError());
    return Done {};
}

// INSERT OR IGNORE is SQLite syntax, so this needs a SQLite database.
CloudResult<QString> CloudStorage::localUser()
{
    CloudResult<QSqlDatabase> c = readyConnection();
    if (!c)
        return c.error();
    QSqlDatabase db = *c;
    QSqlQuery q(db);
    // OR IGNORE: the first instance to get here makes the name, every later one reads it.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO meta (key, value) VALUES ('userRecordName', ?)"));
    q.addBindValue(u'_' + QUuid::createUuid().toString(QUuid::Id128));
    // The name is read back even after an insert, because the stored one may come from another
    // instance and differ from the one just generated.
    if (!q.exec() || !q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'userRecordName'")) || !q.next())
        return storageFailure(db, QStringLiteral("making the local user"), q.lastError());
    QString name = q.value(0).toString();
    // Ends the SELECT, so that it holds no read lock while ensureUser writes.
    q.finish();
    // Runs on each call, so a name kept in meta gets its users row even if an earlier call stopped
    // in between.
    if (CloudResult<Done> made = ensureUser(name); !made)
        return made.error();
    return name;
}
