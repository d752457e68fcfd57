/*
 * Handles the template options ahead of the ordinary command line. extract() splits the arguments
 * into its own options and a remainder; run() then takes both and either produces the listing or
 * the contact sheet with an exit status, or steps aside by returning nothing. startingLook() turns
 * a chosen id into the look a render begins with. Errors travel back as CliError values, except in
 * run(), which prints them and returns their status.
 */
#include "templateoptions.h"

#include "contactsheet.h"
#include "imageoutput.h"
#include "lookjson.h"
#include "referencetime.h"
#include "renderoptions.h"
#include "templatecatalog.h"

#include <cstdio>

namespace TemplateCli {

// `arguments` is replaced only at the very end, so on an error the caller's list is as it was. The
// template options may stand anywhere among the others, which keep their order.
CliResult<TemplateOptions> extract(QStringList& arguments)
{
    TemplateOptions options;
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        QString name = argument;
        std::optional<QString> value;
        // Splits at the first '=' only, so a later one stays in the value: "--template=a=b" gives
        // "--template" and "a=b". An argument without leading dashes, such as "scroll=true", is
        // not split.
        if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        const bool takesValue = name == u"--template" || name == u"--contact-sheet";
        if (!takesValue && name != u"--list-templates") {
            // The untouched argument is passed on, since `name` may have lost its "=value" part.
            rest.append(argument);
            continue;
        }
        if (!takesValue) {
            if (value)
                return CliError { QStringLiteral("--list-templates takes no value") };
            options.listTemplates = true;
            continue;
        }
        if (!value) {
            if (i + 1 >= arguments.size())
                return CliError {
                    QStringLiteral("%1 needs a value: %1 %2").arg(name, name == u"--template" ? u"ID" : u"FILE.png")
                };
            // Stepping i here keeps the value from being read as an option on the next pass, even
            // if it starts with dashes.
            value = arguments.at(++i);
        }
        if (name == u"--template") {
            // Presence is tested, not content, so an empty id still counts as given.
            if (options.templateID)
                return CliError { QStringLiteral("--template is given twice") };
            options.templateID = *value;
        } else {
            if (value->isEmpty())
                return CliError { QStringLiteral("--contact-sheet needs a file name") };
            options.contactSheet = *value;
        }
    }
    if (options.listTemplates && !options.contactSheet.isEmpty())
        return CliError { QStringLiteral("--list-templates and --contact-sheet exclude each other") };
    if (options.templateID && (options.listTemplates || !options.contactSheet.isEmpty()))
        return CliError { QStringLiteral("--template does not go with --list-templates or --contact-sheet") };
    arguments = rest;
    return options;
}

CliResult<SignLook> startingLook(const TemplateOptions& options)
{
    if (!options.templateID)
        return SignLook::defaultLook();
    if (const SignTemplate* t = TemplateCatalog::find(*options.templateID))
        return t->look;
    return CliError {
        QStringLiteral("unknown template \"%1\" (--list-templates shows every id)").arg(*options.templateID)
    };
}

QByteArray listing()
{
    QByteArray out;
    for (const SignTemplate& t : TemplateCatalog::all()) {
        nlohmann::ordered_json line;
        line["id"] = t.id.toStdString();
        line["title"] = t.title.toStdString();
        line["category"] = t.category.toStdString();
        line["text"] = t.text.toStdString();
        // Catalog looks hold only finite numbers, so the stored form always exists.
        line["look"] = LookJson::encode(t.look).value_or(nlohmann::ordered_json::object());
        // dump() without an indent writes no line breaks and escapes those inside strings, so one
        // template stays on one line; ordered_json keeps the keys in the order they were set.
        const std::string text = line.dump();
        out.append(text.data(), qsizetype(text.size()));
        out.append('\n');
    }
    return out;
}

namespace {

int fail(const CliError& error)
{
    // Error text goes to standard error, so it does not mix with a listing on standard output.
    std::fprintf(stderr, "tavio-render: %s\n", error.message.toUtf8().constData());
    return error.status;
}

} // namespace

std::optional<int> run(const TemplateOptions& options, const QStringList& rest)
{
    if (!options.listTemplates && options.contactSheet.isEmpty())
        return std::nullopt;
    const QString command
        = options.listTemplates ? QStringLiteral("--list-templates") : QStringLiteral("--contact-sheet");
    std::optional<double> time;
    double scale = 1;
    QStringList overrides;
    // The whole of `rest` is checked before either output starts; the texts given to --set are
    // only collected here and handed on.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        QString name = rest.at(i);
        std::optional<QString> value;
        if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        // The listing accepts no further arguments, so even --time is refused with it.
        const bool known
            = !options.contactSheet.isEmpty() && (name == u"--time" || name == u"--scale" || name == u"--set");
        if (!known)
            return fail({ QStringLiteral("\"%1\" does not go with %2").arg(rest.at(i), command) });
        if (!value) {
            if (i + 1 >= rest.size())
                return fail({ QStringLiteral("%1 needs a value").arg(name) });
            value = rest.at(++i);
        }
        if (name == u"--set") {
            // Overrides pile up in the order given, whereas a repeated --time or --scale replaces
            // the earlier value.
            overrides.append(*value);
        } else if (name == u"--time") {
            auto parsed = RenderCli::parseTime(name, *value);
            if (!parsed)
                return fail(parsed.error());
            time = *parsed;
        } else {
            auto parsed = RenderCli::parsePositive(name, *value, 4);
            if (!parsed)
                return fail(parsed.error());
            scale = *parsed;
        }
    }
    if (options.listTemplates) {
        if (auto error = ImageOutput::toStandardOutput(listing()))
            return fail(*error);
        return 0;
    }
    // Without --time the sheet is drawn for the current moment.
    if (auto error = ContactSheet::write(options.contactSheet, time.value_or(ReferenceTime::now()), scale, overrides))
        return fail(*error);
    return 0;
}

QString usage()
{
    const auto line = [](const QString& head, const QString& help) {
        // The negative width pads on the right: "--template ID" has 13 characters and gets 9
        // spaces, so the help texts line up.
        return QStringLiteral("  %1  %2\n").arg(head, -22).arg(help);
    };
    return line(QStringLiteral("--template ID"),
               QStringLiteral("start from a built-in template's look; --look and --set apply on top"))
        + line(QStringLiteral("--list-templates"), QStringLiteral("print every template as one JSON object per line"))
        + line(QStringLiteral("--contact-sheet FILE"),
            QStringLiteral("draw all templates at --time as a labelled grid, each at rest with its text in view; "
                           "--set applies to every template, e.g. --set scroll=true"));
}

} // namespace TemplateCli
