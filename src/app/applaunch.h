#pragma once

#include "appconfig.h"
#include "singleinstance.h"

#include <QStringList>

#include <memory>
#include <optional>

//! The start of `tavio` before its window: the command line read, --help and --version answered, the settings
//! resolved, and the arguments handed to an instance already running on the same data folder.
struct AppLaunch
{
    //! Set when the process is done (help shown, bad option, arguments handed over): its exit status.
    std::optional<int> exitCode;
    AppConfig config;
    //! Links as given and files as file: URLs, to open in this order.
    QStringList arguments;
    //! `--kiosk`: straight into play, with no editor window.
    struct Kiosk
    {
        bool enabled = false;
        //! `--playlist NAME`: played when there is no schedule.
        QString playlist;
        //! `--screen N`: the index in the platform's screen list; nothing for the primary screen.
        std::optional<int> screen;
    };
    Kiosk kiosk;
    //! Claimed for this process, to listen once the app runs; null when the process is done.
    std::unique_ptr<SingleInstance> instance;

    //! Names the application (tavio, its version, its desktop file). Call once the application object exists.
    static void nameApplication();
    //! Whether the command line only asks for text (help, version), which needs no display.
    [[nodiscard]] static bool answersWithoutWindow(int argc, char** argv);
    //! Reads `arguments` (the application's, program name first) and claims the instance or hands over.
    [[nodiscard]] static AppLaunch begin(const QStringList& arguments);

    //! A link as given; anything else a file, as the file: URL of its absolute path from `currentFolder`.
    [[nodiscard]] static QString openTarget(const QString& argument, const QString& currentFolder);
};
