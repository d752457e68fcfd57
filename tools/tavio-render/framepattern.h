#pragma once

#include "clierror.h"

#include <QString>

//! An output file pattern with exactly one printf-style integer field (%d, %4d, %04d or %i); "%%" is a percent
//! sign. The pattern is never handed to printf: the field is filled in here.
class FramePattern
{
public:
    [[nodiscard]] static CliResult<FramePattern> parse(const QString& pattern);

    //! The file name of frame `index`.
    [[nodiscard]] QString fileName(int index) const;

private:
    QString m_prefix;
    QString m_suffix;
    int m_width = 0;
    bool m_zeroPad = false;
};
