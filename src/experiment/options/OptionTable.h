#pragma once

#include <span>
#include <string>
#include <string_view>

#include "experiment/options/OptionReaders.h"

// Every option of orlenda-experiment, defined once: the parser, the checks that apply to every
// option alike, --help, merge --help, the manual page, the documentation's reference and the
// Python module's argument names are all made from this table.

// The commands an option belongs to.
enum class Command : unsigned { Study = 1, Merge = 2 };
constexpr unsigned StudyOnly = static_cast<unsigned>(Command::Study);
constexpr unsigned StudyAndMerge =
    static_cast<unsigned>(Command::Study) | static_cast<unsigned>(Command::Merge);

// The headings --help and the manual group options under, in their order.
enum class OptionGroup { Run, Outputs, LongStudies, Percolation, Performance, General };

struct OptionDefinition {
    std::string_view Name = {};       // the long name, without "--"
    std::string_view ShortName = {};  // one letter, or empty
    std::string_view ValueName = {};  // empty for a switch
    OptionGroup Group = OptionGroup::General;
    // One or two sentences for --help, without the default.
    std::string_view Help = {};
    // What the manual and the reference add to the help, or empty.
    std::string_view Details = {};
    // The text read where the option is not given, or empty where there is none.
    std::string_view Default = {};
    // The default as a person reads it, where the program works it out ("every core").
    std::string_view DefaultSays = {};
    unsigned Commands = StudyOnly;
    // The argument of orlenda.study (or of Study.write) that stands for it, or empty.
    std::string_view PythonName = {};
    // Where a study's reading keeps a file's name (an empty one is refused), or null.
    std::string ExperimentOptions::*File = nullptr;
    // How a study's reading takes the text (after the file's name is kept), or null.
    OptionReader Read = nullptr;

    bool Takes(Command command) const { return (Commands & static_cast<unsigned>(command)) != 0; }
    bool TakesValue() const { return !ValueName.empty(); }
    bool NamesAFile() const { return File != nullptr; }
    std::string_view ShownDefault() const { return DefaultSays.empty() ? Default : DefaultSays; }
};

std::span<const OptionDefinition> ExperimentOptionTable();
// The definition of the option of this long name; the name must be in the table.
const OptionDefinition& OptionNamed(std::string_view name);
// The heading of a group, as --help and the manual write it.
std::string_view GroupHeading(OptionGroup group);

// What the program's help and manual say beside the options, each defined once here.
struct Example {
    std::string_view Command;
    std::string_view Says;
};
std::span<const Example> CommandExamples();

struct Described {
    std::string_view Name = {};
    std::string_view Says;
};
// Exit codes, as text (0, 1, 2, 129, 130, 143) and what each means.
std::span<const Described> ExitStatuses();
// The environment variables the program reads.
std::span<const Described> EnvironmentVariables();

// The one-line descriptions of the two commands.
std::string_view StudyDescription();
std::string_view MergeDescription();
// How the processes of an MPI job or a batch system's array share a study.
std::string_view ProcessesDescription();
