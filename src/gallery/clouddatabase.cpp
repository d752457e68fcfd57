/*
 * Counts records per field value by running one query for each value and taking the size of its
 * answer. Queries run one after another, and the first error ends the count without partial
 * results.
 */
#include "clouddatabase.h"

QCoro::Task<CloudResult<QHash<QString, qint64>>> CloudDatabase::countByField(QString recordType, QString field, QStringList values, int limit)
{
    QHash<QString, qint64> counts;
    for (const QString& value : values) {
        CloudQuery q;
        q.recordType = recordType;
        q.predicate = CloudPredicate { field, value };
        q.resultLimit = limit;
        const auto answer = co_await query(std::move(q));
        if (const auto* e = std::get_if<CloudError>(&answer))
            co_return *e;
        // A value without matches gets no entry, so callers must read a missing key as zero.
        // Counts stop at `limit`.
        if (const qsizetype n = std::get<QList<CloudRecordResult>>(answer).size())
            counts.insert(value, std::min<qint64>(n, limit));
    }
    co_return counts;
}
