#pragma once

#include "cloudrecord.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QStringList>

//! Whether the signed-in user can use the cloud.
enum class CloudAccountStatus { couldNotDetermine, available, restricted, noAccount, temporarilyUnavailable };

//! The public database of the application's cloud container. Field and sort keys are plain names
//! (a letter, then letters, digits or '_'); anything else is an invalidArguments error.
//! Each task completes on the thread that started it, which must run a Qt event loop; one instance
//! serves one calling thread at a time (the gallery store's executor).
class CloudDatabase
{
public:
    virtual ~CloudDatabase() = default;

    //! Ends every call still waiting with an error before returning, and fails later calls at once; the owner calls it
    //! on the calling thread before letting go. A database whose calls never wait has nothing to do.
    virtual void close() { }

    //! Whether `key` is usable as a field or sort key.
    [[nodiscard]] static bool isValidFieldKey(const QString& key) { return CloudNames::isValidFieldKey(key); }
    //! Whether `name` is usable as a record name: 1...255 printable ASCII characters.
    [[nodiscard]] static bool isValidRecordName(const QString& name) { return CloudNames::isValidRecordName(name); }

    //! The signed-in user's account status.
    virtual QCoro::Task<CloudResult<CloudAccountStatus>> accountStatus() = 0;
    //! The record name of the current user's user record.
    virtual QCoro::Task<CloudResult<QString>> currentUserRecordName() = 0;
    //! Stores the record (insert or replace as its change tag allows); answers the stored record with its new tag.
    virtual QCoro::Task<CloudResult<CloudRecord>> save(CloudRecord record) = 0;
    //! The record with this name; a notFound error when there is none.
    virtual QCoro::Task<CloudResult<CloudRecord>> fetch(QString recordName) = 0;
    //! Runs the query; the outer error means the query as a whole failed.
    virtual QCoro::Task<CloudResult<QList<CloudRecordResult>>> query(CloudQuery query) = 0;
};
