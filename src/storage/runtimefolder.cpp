/*
 * Answers XDG_RUNTIME_DIR if it passes a check of type, owner and mode; otherwise prepares a
 * folder under the temporary path and exports it once it passes the same check.
 */
#include "runtimefolder.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RuntimeFolder {

namespace {

// `follow`: a runtime folder the system named may be a link; one made in the shared temporary folder may not.
bool isPrivateFolder(const QString& path, bool follow)
{
    struct stat info
    {
    };
    const QByteArray native = QFile::encodeName(path);
    const int found = follow ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info);
    // 077 covers the group and other bits: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and
    // fails.
    return !path.isEmpty() && found == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

} // namespace

QString ensure()
{
    QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(given, true))
        return given;
    const passwd* user = ::getpwuid(::geteuid());
    const QString name = user ? QFile::decodeName(user->pw_name) : QString::number(::geteuid());
    QString own = QDir::tempPath() + QStringLiteral("/runtime-") + name;
    const QByteArray native = QFile::encodeName(own);
    ::mkdir(native.constData(), 0700);
    struct stat info
    {
    };
    // mkdir() leaves an existing entry as it is, so the mode is tightened here, if lstat() finds a
    // real folder of this user.
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
        ::chmod(native.constData(), 0700);
    if (isPrivateFolder(own, false))
        qputenv("XDG_RUNTIME_DIR", native);
    return own;
}

} // namespace RuntimeFolder
