/*
 * Turns kiosk autostart on and off by writing or deleting one desktop entry. The file's presence
 * is the whole state: isEnabled() looks for it, and nothing is cached but the last error.
 * filePath() derives the name from the data folder alone, so any object built for the same folder
 * finds the same entry, whichever program it names. setEnabled() writes what contents() composes.
 */
#include "autostartentry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Desktop entries quote an argument that holds a reserved character in double quotes, escaping `"`, `` ` ``,
// `$` and `\` with a backslash; `%` is doubled in any case, since Exec expands field codes.
QString quoted(const QString& argument)
{
    QString escaped = argument;
    // Done before the quoting test, and '%' alone asks for no quotes: "50%" becomes 50%% while "my
    // sign" becomes "my sign" in double quotes.
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (std::none_of(escaped.cbegin(), escaped.cend(), [](QChar c) { return reserved.contains(c); }))
        return escaped;
    QString out = QStringLiteral("\"");
    for (const QChar c : escaped) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

// The path is made absolute and cleaned because its text is hashed for the file name: "/srv/sign/"
// and "/srv/sign" must give one entry.
AutostartEntry::AutostartEntry(QString program, const QString& dataDirectory)
    : m_program(std::move(program))
    , m_dataDirectory(QDir::cleanPath(QDir(dataDirectory).absolutePath()))
{ }

QString AutostartEntry::filePath() const
{
    // Twelve hex digits give a short name of fixed length, free of the path's slashes.
    const QByteArray tag
        = QCryptographicHash::hash(m_dataDirectory.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    return folder + QStringLiteral("/app.tavio.Tavio-kiosk-") + QString::fromLatin1(tag) + QStringLiteral(".desktop");
}

bool AutostartEntry::isEnabled() const
{
    return QFile::exists(filePath());
}

QString AutostartEntry::contents() const
{
    // The folder is passed explicitly, so the kiosk started at login opens the one this entry was
    // made for.
    const QStringList arguments { m_program, QStringLiteral("--kiosk"), QStringLiteral("--data-dir"), m_dataDirectory };
    QStringList exec;
    for (const QString& argument : arguments)
        exec.append(quoted(argument));
    // A single arg() call fills %1, so percent signs inside the inserted command are not taken for
    // further placeholders.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tavio (kiosk)\n"
                          "Comment=Plays the sign full screen when the session starts\n"
                          "Exec=%1\n"
                          "Icon=app.tavio.Tavio\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec.join(QLatin1Char(' ')));
}

bool AutostartEntry::setEnabled(bool enabled)
{
    m_error.clear();
    const QString path = filePath();
    if (!enabled) {
        // Removing an entry that is not there counts as success.
        if (QFile::exists(path) && !QFile::remove(path)) {
            m_error = QStringLiteral("Could not remove %1.").arg(path);
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        m_error = QStringLiteral("Could not make the folder %1.").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(), so a failed open or write leaves an earlier
    // entry as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents().toUtf8()) < 0 || !file.commit()) {
        m_error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
