#pragma once

#include <QLoggingCategory>

//! The gallery service's own lines: start-up, shutdown, one per request and unexpected failures.
Q_DECLARE_LOGGING_CATEGORY(cloudLog)
