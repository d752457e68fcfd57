#pragma once

#include "testpostgres.h"

#include <QCoreApplication>
#include <QTest>

//! A test main: runs `Test(backend, &postgres)` once with SQLite and once with PostgreSQL on one throwaway cluster.
template <typename Test> int runOnEveryBackend(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TestPostgres postgres;
    QString error;
    if (!postgres.start(&error)) {
        qCritical("cannot start PostgreSQL for the tests: %s", qPrintable(error));
        return 1;
    }
    int status = 0;
    for (const QString& backend : { QStringLiteral("sqlite"), QStringLiteral("postgresql") }) {
        Test test(backend, &postgres);
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}
