#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvarro::bench {

// One "--name VALUE" option of a subcommand.
struct OptionSpec {
    QString name;      // without the leading "--"
    QString valueName; // shown in the usage text, e.g. "DIR"
    bool required = false;
    bool repeatable = false;
    QString help;
    // A switch: given alone, without a value.
    bool flag = false;
};

// The values given for one subcommand's options, by option name.
class ParsedOptions {
public:
    void add(const QString& name, const QString& value) { values_[name].append(value); }
    bool has(const QString& name) const { return values_.contains(name); }
    // The (last) value of a single-valued option; empty when absent.
    QString value(const QString& name) const;
    QStringList values(const QString& name) const { return values_.value(name); }

    bool helpRequested = false;

private:
    QHash<QString, QStringList> values_;
};

// A subcommand: its options and what it runs. `run` returns the process exit status.
struct Command {
    QString name;
    QString summary;
    QList<OptionSpec> options;
    std::function<int(const ParsedOptions&)> run;
};

// Parses `arguments` (everything after the subcommand's name) against `options`.
// Returns the values, or sets `error` to a one-line reason and returns nothing.
std::optional<ParsedOptions> parseOptions(const QList<OptionSpec>& options, const QStringList& arguments,
                                          QString& error);

// The usage text of the whole driver, or of one command when `command` is given.
QString usageText(const QString& program, const QList<Command>& commands, const Command* command = nullptr);

// Dispatches argv to the named command; handles "--help" and usage errors (exit status 2).
int runCommandLine(const QStringList& arguments, const QList<Command>& commands);

} // namespace kelvarro::bench
