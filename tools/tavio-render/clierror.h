#pragma once

#include "result.h"

#include <QString>

//! A failure of the command line tool: one line for standard error and the exit status.
struct CliError
{
    QString message;
    int status = 2; //!< 2: bad input; 1: the work itself failed (e.g. a file could not be written)
};

//! A value of the tool, or the failure that took its place.
template <typename T> using CliResult = Result<T, CliError>;
