/*
 * Connects the option table with Qt's command line parser: AddTableOptions declares the options
 * before parsing, and the other functions question the parser afterwards, looking options up by
 * their long names. The checks go in table order and return the first problem found.
 */
#include "experiment/options/OptionParsing.h"
#include "experiment/options/OptionReaders.h"

namespace {

QString NameOf(const OptionDefinition& option)
{
    return QString::fromUtf8(option.Name.data(), static_cast<qsizetype>(option.Name.size()));
}

QString TextOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void AddTableOptions(QCommandLineParser& parser, Command command)
{
    for (const OptionDefinition& option : ExperimentOptionTable()) {
        if (!option.Takes(command))
            continue;
        QStringList names;
        if (!option.ShortName.empty())
            names.append(TextOf(option.ShortName));
        names.append(NameOf(option));
        // Qt expects a value only for an option whose value name is not empty, so an empty
        // ValueName makes a switch. The default is not given to Qt; it stays in the table.
        parser.addOption(QCommandLineOption(names, TextOf(option.Help), TextOf(option.ValueName)));
    }
}

QString ValueOrDefault(const QCommandLineParser& parser, std::string_view name)
{
    const OptionDefinition& option = OptionNamed(name);
    return parser.isSet(NameOf(option)) ? parser.value(NameOf(option)) : TextOf(option.Default);
}

QString RepeatedOption(const QCommandLineParser& parser, Command command)
{
    // Switches are passed over, so repeating one is accepted.
    for (const OptionDefinition& option : ExperimentOptionTable())
        if (option.Takes(command) && option.TakesValue() &&
            parser.values(NameOf(option)).size() > 1)
            return QStringLiteral("--%1: given more than once").arg(NameOf(option));
    return {};
}

QString EmptyFileName(const QCommandLineParser& parser, Command command)
{
    // isSet comes first because the parser gives an empty value for an option that was not given,
    // which would look like an empty name.
    for (const OptionDefinition& option : ExperimentOptionTable())
        if (option.Takes(command) && option.NamesAFile() && parser.isSet(NameOf(option)))
            if (const QString problem = FileNameProblem(parser.value(NameOf(option)));
                !problem.isEmpty())
                return QStringLiteral("--%1: %2").arg(NameOf(option), problem);
    return {};
}
