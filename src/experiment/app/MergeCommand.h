#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <memory>

// orlenda-experiment merge FILE… [--out FILE] [--passage-out FILE] [--plot FILE]
// [--totals-out FILE] [--quiet]: adds up totals files of the same study whose runs do not
// overlap, and writes what one command making all those runs would have written. Returns the
// exit code: 0, 1 for a failure to write, 2 for refused arguments or files.
int RunMerge(const QStringList& arguments, std::unique_ptr<QCoreApplication>& application,
             int& argc, char** argv);
