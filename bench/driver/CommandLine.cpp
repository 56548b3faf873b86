/*
 * Parses the driver's command line and dispatches it. runCommandLine matches the leading words
 * with a command name, gives the remaining arguments to parseOptions together with that command's
 * options, and calls run with the values. Parse errors come back as text with an empty optional,
 * and runCommandLine prints them with the usage text on standard error. Requested help goes to
 * standard output with status 0.
 */
#include "CommandLine.h"

#include <QTextStream>

namespace kelvarro::bench {
namespace {

// The pointer refers into the given list, so it is good only while that list exists unchanged.
const OptionSpec* findOption(const QList<OptionSpec>& options, const QString& name)
{
    for (const OptionSpec& option : options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

bool isHelp(const QString& argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

QString optionSynopsis(const OptionSpec& option)
{
    if (option.flag)
        return option.required ? QStringLiteral("--%1").arg(option.name) : QStringLiteral("[--%1]").arg(option.name);
    // A required, repeatable folder option with value name PATH gives --folder PATH [--folder PATH
    // ...], while the optional mp4 gives [--mp4 DIR].
    QString text = QStringLiteral("--%1 %2").arg(option.name, option.valueName);
    if (option.repeatable)
        text += QStringLiteral(" [--%1 %2 ...]").arg(option.name, option.valueName);
    return option.required ? text : QStringLiteral("[%1]").arg(text);
}

} // namespace

QString ParsedOptions::value(const QString& name) const
{
    // Looking up a missing key yields an empty list and inserts nothing, so has() still reports
    // the option as absent afterwards.
    const QStringList all = values_.value(name);
    return all.isEmpty() ? QString() : all.last();
}

std::optional<ParsedOptions> parseOptions(const QList<OptionSpec>& options, const QStringList& arguments,
                                          QString& error)
{
    ParsedOptions parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Returns before the check for required options, so help works on an incomplete line. It
        // is recognized only where an option may stand: in --home --help, the second word is taken
        // as the folder.
        if (isHelp(argument)) {
            parsed.helpRequested = true;
            return parsed;
        }
        if (!argument.startsWith(QLatin1String("--"))) {
            error = QStringLiteral("unexpected argument: %1").arg(argument);
            return std::nullopt;
        }
        const QString name = argument.mid(2);
        const OptionSpec* option = findOption(options, name);
        if (!option) {
            error = QStringLiteral("unknown option: %1").arg(argument);
            return std::nullopt;
        }
        if (option->flag) {
            if (parsed.has(name)) {
                error = QStringLiteral("%1 may be given only once").arg(argument);
                return std::nullopt;
            }
            // A switch is stored with empty text, so has() is the way to ask for it; value() looks
            // the same whether it was given or not.
            parsed.add(name, QString());
            continue;
        }
        if (i + 1 >= arguments.size()) {
            error = QStringLiteral("%1 needs a value").arg(argument);
            return std::nullopt;
        }
        if (parsed.has(name) && !option->repeatable) {
            error = QStringLiteral("%1 may be given only once").arg(argument);
            return std::nullopt;
        }
        // Steps over the value as well: for --serial X1 --mp4 out, index 0 stores X1 and moves to
        // 1, and the loop goes on at 2. Values are not inspected, so one may begin with a dash.
        parsed.add(name, arguments[++i]);
    }
    // Done after all arguments are read, so options may come in any order. The first missing one
    // in declaration order is named.
    for (const OptionSpec& option : options) {
        if (option.required && !parsed.has(option.name)) {
            error = QStringLiteral("missing --%1").arg(option.name);
            return std::nullopt;
        }
    }
    return parsed;
}

QString usageText(const QString& program, const QList<Command>& commands, const Command* command)
{
    QString text;
    QTextStream out(&text);
    if (!command) {
        out << "Usage: " << program << " COMMAND [OPTIONS]\n"
            << "Runs the real engine for benchmarks; prints one line per progress report and a final\n"
            << "line \"RESULT {json}\".\n\nCommands:\n";
        // Padding does not shorten longer names. The 17 characters of authorize youtube leave a
        // single space before the summary.
        for (const Command& each : commands)
            out << "  " << each.name.leftJustified(18) << each.summary << "\n";
        out << "\nRun \"" << program << " COMMAND --help\" for the options of a command.\n";
        return text;
    }
    out << "Usage: " << program << " " << command->name;
    for (const OptionSpec& option : command->options)
        out << "\n    " << optionSynopsis(option);
    out << "\n\n" << command->summary << "\n\nOptions:\n";
    for (const OptionSpec& option : command->options) {
        const QString head = option.flag ? QStringLiteral("--%1").arg(option.name)
                                         : QStringLiteral("--%1 %2").arg(option.name, option.valueName);
        out << "  " << head.leftJustified(30) << option.help << "\n";
    }
    return text;
}

int runCommandLine(const QStringList& arguments, const QList<Command>& commands)
{
    QTextStream err(stderr);
    QTextStream out(stdout);
    const QString program = QStringLiteral("kelvarro-bench");
    // The first argument is the program itself, so fewer than two means no command was given:
    // usage goes to standard error with status 2.
    if (arguments.size() < 2 || isHelp(arguments[1])) {
        (arguments.size() < 2 ? err : out) << usageText(program, commands);
        return arguments.size() < 2 ? 2 : 0;
    }
    // A command's name may be several words ("authorize google"): all of them must lead.
    const Command* command = nullptr;
    qsizetype nameWords = 0;
    for (const Command& each : commands) {
        const QStringList words = each.name.split(QLatin1Char(' '));
        // For authorize google --home d, the two words from index 1 match, and the options start
        // at index 3. The loop does not stop at a match, so if two names both led, the later one
        // in the list would win.
        if (arguments.mid(1, words.size()) == words) {
            command = &each;
            nameWords = words.size();
        }
    }
    if (!command) {
        err << program << ": unknown command: " << arguments[1] << "\n" << usageText(program, commands);
        return 2;
    }
    QString error;
    const std::optional<ParsedOptions> parsed = parseOptions(command->options, arguments.mid(1 + nameWords), error);
    if (!parsed) {
        err << program << " " << command->name << ": " << error << "\n" << usageText(program, commands, command);
        return 2;
    }
    // Must come before run, because a help request skips the check that required options are
    // there.
    if (parsed->helpRequested) {
        out << usageText(program, commands, command);
        return 0;
    }
    return command->run(*parsed);
}

} // namespace kelvarro::bench
