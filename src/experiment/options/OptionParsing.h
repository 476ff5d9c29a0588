#pragma once

#include <QCommandLineParser>
#include <QString>

#include "experiment/options/OptionTable.h"

// The command line's parser for a command, made from the option table, and the checks that apply
// to every option alike.

// Adds every option of `command` in the table to the parser.
void AddTableOptions(QCommandLineParser& parser, Command command);
// The value given to the option of this name, or the table's default where it was not given (an
// option whose default the program works out, such as --threads, is read by the caller).
QString ValueOrDefault(const QCommandLineParser& parser, std::string_view name);
// The first option of `command` that takes a value and was given more than once:
// "--OPTION: given more than once", or an empty text.
QString RepeatedOption(const QCommandLineParser& parser, Command command);
// The first option of `command` that names a file and was given an empty name:
// "--OPTION: the file name is empty", or an empty text.
QString EmptyFileName(const QCommandLineParser& parser, Command command);
