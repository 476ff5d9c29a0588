/*
 * Lays the option table out as text in three forms: the help for a terminal, a roff manual page
 * and a Markdown reference. All three go through the groups in one fixed order and keep the
 * table's order within a group. The help and the manual page pick the options of one command
 * through OptionsOf, while the reference lists each option once and marks those merge takes. Small
 * helpers wrap lines for the help and escape characters for roff and for table cells; the pages
 * are returned as strings and nothing is printed here.
 */
#include "experiment/options/OptionPages.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

constexpr std::string_view Program = "orlenda-experiment";
constexpr std::size_t LineWidth = 79;
// The order of the sections on every page. An option whose group is missing from this list would
// appear on none of them.
constexpr OptionGroup Groups[] = {OptionGroup::Run,         OptionGroup::Outputs,
                                  OptionGroup::LongStudies, OptionGroup::Percolation,
                                  OptionGroup::Performance, OptionGroup::General};

// The pointers lead into the option table itself, which lives as long as the program, so they may
// be kept. An empty result tells the caller to leave out the group's heading.
std::vector<const OptionDefinition*> OptionsOf(Command command, OptionGroup group)
{
    std::vector<const OptionDefinition*> found;
    for (const OptionDefinition& option : ExperimentOptionTable())
        if (option.Takes(command) && option.Group == group)
            found.push_back(&option);
    return found;
}

// "-h, --help", "--runs <N>": as a person types the option.
std::string Label(const OptionDefinition& option)
{
    std::string label;
    if (!option.ShortName.empty())
        label.append("-").append(option.ShortName).append(", ");
    label.append("--").append(option.Name);
    if (option.TakesValue())
        label.append(" <").append(option.ValueName).append(">");
    return label;
}

// The help sentence with its default: "Number of runs (100)."
std::string Sentence(const OptionDefinition& option)
{
    // The table's help texts end without a full stop, so that the default can be put in before it.
    std::string text(option.Help);
    if (!option.ShownDefault().empty())
        text += " (" + std::string(option.ShownDefault()) + ")";
    return text + ".";
}

// Words laid into lines of at most LineWidth, each after `indent` spaces; the first line's
// indent is already written by the caller when `first` is given.
void Wrap(std::ostringstream& out, std::string_view text, std::size_t indent, std::size_t first)
{
    // Column is where the next character will go. A word moves to a new line when it and the space
    // before it would pass the width: at column 74 a word of 4 ends at 79 and stays, one of 5
    // would end at 80 and moves. A word too long for a whole line is written unbroken, because a
    // line is broken only after it has a word. Lengths are in bytes, so a character of several
    // bytes counts as several columns.
    std::size_t column = first;
    // Reading word by word turns any run of blanks or line breaks in the text into a single space.
    std::istringstream words{std::string(text)};
    std::string word;
    bool lineStarted = false;
    while (words >> word) {
        if (lineStarted && column + 1 + word.size() > LineWidth) {
            out << '\n' << std::string(indent, ' ');
            column = indent;
            lineStarted = false;
        }
        if (lineStarted) {
            out << ' ';
            ++column;
        }
        out << word;
        column += word.size();
        lineStarted = true;
    }
    out << '\n';
}

void Paragraph(std::ostringstream& out, std::string_view text) { Wrap(out, text, 0, 0); }

void Listed(std::ostringstream& out, std::string_view name, std::string_view says,
            std::size_t column)
{
    out << "  " << name;
    std::size_t at = 2 + name.size();
    // At least two spaces must stand between the name and its text, or the text starts on the next
    // line. With column 32, "--passage-fractions <P,...>" has 27 characters and fits, while
    // "--cluster-size-fractions <F,...>" has 32 and does not. The test also keeps the unsigned
    // subtraction below from wrapping round.
    if (at + 2 > column) {
        out << '\n' << std::string(column, ' ');
        at = column;
    } else {
        out << std::string(column - at, ' ');
        at = column;
    }
    Wrap(out, says, column, at);
}

// roff's text: backslashes and hyphens as roff wants them, no line taken for a request.
std::string Roff(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // Roff takes a line starting with a dot or an apostrophe for a request; the zero-width mark
    // put before it prevents that. It is added after the loop so that its own backslash is not
    // escaped. Only the start of the text is guarded, so a text passed in should hold no line
    // breaks.
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

// Markdown's table cell: a bar would end the cell.
std::string Cell(std::string_view text)
{
    // The value name of plot, FILE.png|FILE.svg, is one that needs this; the escape works inside a
    // cell's code quotes as well.
    std::string out;
    for (const char c : text) {
        if (c == '|')
            out += "\\|";
        else
            out += c;
    }
    return out;
}

// An option without details gets its help alone, with no space left at the end.
std::string Joined(std::string_view help, std::string_view details)
{
    return details.empty() ? std::string(help) : std::string(help) + " " + std::string(details);
}

}  // namespace

std::string HelpText(Command command)
{
    std::ostringstream out;
    const bool study = command == Command::Study;
    // The study's usage has two lines, the second indented by seven spaces to stand under the
    // first one's program name; merge has only its own line.
    out << "Usage: " << Program << (study ? " [options]\n       orlenda-experiment merge" : " merge")
        << " FILE... [options]\n\n";
    Paragraph(out, study ? StudyDescription() : MergeDescription());
    constexpr std::size_t column = 32;
    // "  FILE..." is 9 characters wide, so 23 spaces bring its text to column 32, in line with the
    // options below.
    if (!study)
        out << "\nArguments:\n  FILE..." << std::string(column - 9, ' ') << "Totals files.\n";
    for (const OptionGroup group : Groups) {
        const auto options = OptionsOf(command, group);
        // Merge takes no option of the groups Run, Percolation and Performance, so its help has no
        // such headings.
        if (options.empty())
            continue;
        out << '\n' << GroupHeading(group) << ":\n";
        for (const OptionDefinition* option : options)
            Listed(out, Label(*option), Sentence(*option), column);
    }
    if (!study)
        return out.str();
    out << "\nExamples:\n";
    for (const Example& example : CommandExamples()) {
        out << "  # " << example.Says << '\n';
        out << "  " << example.Command << '\n';
    }
    out << "\nProcesses:\n";
    Paragraph(out, ProcessesDescription());
    out << "\nEnvironment:\n";
    for (const Described& variable : EnvironmentVariables())
        Listed(out, variable.Name, variable.Says, 24);
    out << "\nExit codes:\n";
    // Column 17 is just wide enough for the longest name, "129, 130, 143": 2 + 13 + 2 = 17. A
    // longer name would push its text to the next line.
    for (const Described& status : ExitStatuses())
        Listed(out, status.Name, status.Says, 17);
    out << "\nSee man orlenda-experiment and the user guide for more.\n";
    return out.str();
}

std::string ManualPage(std::string_view version)
{
    std::ostringstream out;
    out << ".TH ORLENDA\\-EXPERIMENT 1 \"\" \"" << Program << ' ' << version
        << "\" \"User Commands\"\n"
        << ".SH NAME\n" << Roff(Program) << " \\- runs the Orlenda lattice model many times and "
        << "writes exact statistics\n"
        << ".SH SYNOPSIS\n.B " << Roff(Program) << "\n[\\fIoptions\\fR]\n.br\n.B " << Roff(Program)
        << " merge\n\\fIFILE\\fR... [\\fIoptions\\fR]\n"
        << ".SH DESCRIPTION\n" << Roff(StudyDescription()) << "\n.PP\n.B " << Roff(Program)
        << " merge\n" << Roff(MergeDescription()) << "\n";
    // Called once for each command, so an option both take is described in both sections. After
    // .TP roff takes the next line as the tag and what follows as its indented text, so the names
    // and the sentence must stay on separate lines.
    const auto options = [&](Command command) {
        for (const OptionGroup group : Groups) {
            const auto listed = OptionsOf(command, group);
            if (listed.empty())
                continue;
            out << ".SS " << Roff(GroupHeading(group)) << '\n';
            for (const OptionDefinition* option : listed) {
                out << ".TP\n";
                if (!option->ShortName.empty())
                    out << "\\fB\\-" << option->ShortName << "\\fR, ";
                out << "\\fB" << Roff("--" + std::string(option->Name)) << "\\fR";
                if (option->TakesValue())
                    out << " \\fI" << Roff(option->ValueName) << "\\fR";
                out << '\n'
                    << Roff(Joined(Sentence(*option), option->Details)) << '\n';
            }
        }
    };
    out << ".SH OPTIONS\n";
    options(Command::Study);
    out << ".SH MERGE OPTIONS\n";
    options(Command::Merge);
    out << ".SH PROCESSES\n" << Roff(ProcessesDescription()) << '\n';
    out << ".SH EXAMPLES\n";
    // .nf and .fi turn line filling off and on again, which keeps each command as it was written.
    for (const Example& example : CommandExamples())
        out << ".PP\n" << Roff(example.Says) << ":\n.RS\n.nf\n" << Roff(example.Command)
            << "\n.fi\n.RE\n";
    out << ".SH ENVIRONMENT\n";
    for (const Described& variable : EnvironmentVariables())
        out << ".TP\n.B " << Roff(variable.Name) << '\n' << Roff(variable.Says) << '\n';
    out << ".SH EXIT STATUS\n";
    for (const Described& status : ExitStatuses())
        out << ".TP\n.B " << Roff(status.Name) << '\n' << Roff(status.Says) << '\n';
    out << ".SH SEE ALSO\n.BR orlenda\\-model (1),\n.BR mpirun (1)\n";
    return out.str();
}

std::string ReferencePage()
{
    std::ostringstream out;
    out << "# The command line\n\n"
        << "```text\n" << Program << " [options]\n" << Program << " merge FILE... [options]\n```\n\n"
        << StudyDescription() << "\n\n" << MergeDescription() << "\n";
    for (const OptionGroup group : Groups) {
        out << "\n## " << GroupHeading(group) << "\n\n| option | default | merge | |\n|---|---|---|---|\n";
        // Goes over the whole table and not OptionsOf, since one row serves both commands. The
        // help is used without Sentence because the default has a column of its own.
        for (const OptionDefinition& option : ExperimentOptionTable())
            if (option.Group == group)
                out << "| `" << Cell(Label(option)) << "` | " << Cell(option.ShownDefault()) << " | "
                    << (option.Takes(Command::Merge) ? "yes" : "") << " | "
                    << Cell(Joined(std::string(option.Help) + ".", option.Details)) << " |\n";
    }
    out << "\n## Processes\n\n" << ProcessesDescription() << "\n\n## Examples\n\n";
    for (const Example& example : CommandExamples())
        out << example.Says << ":\n\n```sh\n" << example.Command << "\n```\n\n";
    out << "## Environment\n\n";
    for (const Described& variable : EnvironmentVariables())
        out << "`" << variable.Name << "`\n: " << variable.Says << "\n\n";
    out << "## Exit codes\n\n| code | |\n|---|---|\n";
    for (const Described& status : ExitStatuses())
        out << "| " << status.Name << " | " << Cell(status.Says) << " |\n";
    return out.str();
}
