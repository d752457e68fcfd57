#pragma once

#include <QString>
#include <QStringList>

//! "Start with this computer": an entry in the XDG autostart folder ($XDG_CONFIG_HOME/autostart, else
//! ~/.config/autostart) that starts `tavio --kiosk` for one data folder when the user's session starts.
class AutostartEntry
{
public:
    //! `program`: the executable to start; `dataDirectory`: the data folder the entry is for.
    AutostartEntry(QString program, const QString& dataDirectory);

    //! The entry's file: one per data folder, so two folders' kiosks can both start.
    [[nodiscard]] QString filePath() const;
    [[nodiscard]] bool isEnabled() const;
    //! Writes the entry (atomically) or removes it; false with `error()` set when the folder cannot be written.
    bool setEnabled(bool enabled);
    [[nodiscard]] const QString& error() const { return m_error; }

    //! The entry's text: the program and its arguments quoted as the desktop entry format asks.
    [[nodiscard]] QString contents() const;

private:
    QString m_program;
    QString m_dataDirectory;
    QString m_error;
};
