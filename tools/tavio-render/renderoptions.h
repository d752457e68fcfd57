#pragma once

#include "clierror.h"
#include "ledlayout.h"
#include "panelpicture.h"
#include "signlook.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

//! What one run of tavio-render was asked to do.
struct RenderOptions
{
    enum class Command { writeFrame, writeFrames, printMask, measure, show, exportFile, ledOut, ledPicture, help };

    Command command = Command::help;
    QString lookFile; //!< empty: the default look; "-": standard input
    std::optional<SignLook> startLook; //!< --template: used in place of the default look
    QStringList overrides; //!< KEY=VALUE, applied in order
    QSize size { 844, 390 };
    double scale = 1;
    std::optional<double> time; //!< absent: now
    std::optional<double> clock; //!< absent: the same as time
    double inset = 0;
    QString overlayFile;
    QString backgroundFile;
    QString dataDir; //!< empty: the data-dir setting (TAVIO_DATA_DIR, tavio.conf) or the platform's data folder
    QString out;
    std::optional<int> frames;
    std::optional<double> fps; //!< absent: the mode's own frame rate
    bool mask = false;
    bool points = false;
    std::optional<int> measureFrames;
    bool show = false;
    bool fullscreen = false;
    std::optional<int> screen;
    QString exportFile;
    std::optional<double> duration; //!< absent: one pass of a scrolling text, else 4 s
    bool loop = false;
    std::optional<int> quality; //!< --quality 0...100
    bool lossless = false; //!< --quality lossless
    QString ledOut;
    LedLayout ledLayout;
    LedFrameStyle ledFrame = LedFrameStyle::automatic;
    QString ledPicture;
    bool help = false;
};

//! One command line option: its name, whether it takes a value, and what it does to the options.
struct OptionDefinition
{
    QString name;
    QString valueName; //!< empty for a flag
    QString help;
    std::function<std::optional<CliError>(RenderOptions&, const QString& value)> apply;
};

namespace RenderCli {

//! The options tavio-render understands; new ones are added to this table.
[[nodiscard]] std::vector<OptionDefinition> optionTable();

//! Reads `arguments` (without the program name) into options and checks that they make one command.
[[nodiscard]] CliResult<RenderOptions> parseArguments(
    const QStringList& arguments, const std::vector<OptionDefinition>& table = optionTable());

[[nodiscard]] QString usage(const std::vector<OptionDefinition>& table = optionTable());

//! Strict readers for option values; each error names the option.
[[nodiscard]] CliResult<QSize> parseSize(const QString& option, const QString& value);
[[nodiscard]] CliResult<double> parseTime(const QString& option, const QString& value);
[[nodiscard]] CliResult<double> parsePositive(const QString& option, const QString& value, double max);
[[nodiscard]] CliResult<int> parseCount(const QString& option, const QString& value, int min, int max);

} // namespace RenderCli
