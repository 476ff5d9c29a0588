#pragma once

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "experiment/output/OutputFiles.h"
#include "experiment/output/ExperimentTables.h"
#include "experiment/output/StatisticsPlot.h"
#include "experiment/formats/TotalsFile.h"

// Where a study's files go (each empty where it is not written), and the fractions of the cells
// the wrap table has a row for.
struct OutputPaths {
    std::string Table = {};
    std::string Runs = {};
    std::string Passage = {};
    std::string Wrap = {};
    std::string ClusterSizes = {};
    std::string Plot = {};
    std::string Totals = {};
    std::vector<double> WrapFractions = {};
};

// The files a study ends with, written by the leader alone: opened before anything is run, so
// that a file that cannot be written stops the program first, and written all or nothing.
struct StudyOutputs {
    OutputFileSet Set;
    OutputFile* Table = nullptr;
    OutputFile* Runs = nullptr;
    OutputFile* Passage = nullptr;
    OutputFile* Wrap = nullptr;
    OutputFile* ClusterSizes = nullptr;
    OutputFile* Plot = nullptr;
    OutputFile* Totals = nullptr;
    PlotFormat PlotAs = PlotFormat::Png;
    std::vector<double> WrapFractions;

    // Opens the outputs whose names are not empty; throws OutputError.
    void Open(const OutputPaths& paths);
    // Checks that a checkpoint can be kept at `path`: a regular file or a new name (it is
    // rewritten whole, again and again), writable, and none of the outputs; throws OutputError.
    // The checkpoint is no part of the outputs: it is written on its own, before they are, and
    // stays whatever becomes of them.
    void CheckCheckpoint(const std::string& path) const;

    // The tables, the picture and the totals of a finished study, then every file put in place.
    void Finish(const ExperimentHeader& header, const StudyTotals& totals);
};

// Why the sizes of the totals cannot share tables ("the lattice sizes cover different runs
// (…)"), or "".
std::string RunsApart(const StudyTotals& totals);

// Writes one output whole at once, all or nothing (a checkpoint kept up to date); throws
// OutputError.
void WriteWholeFile(const std::string& option, const std::string& path,
                    const std::vector<unsigned char>& bytes);

// "orlenda-experiment: <text>" on standard error.
void Say(const std::string& text);

// Replaces the application by a GUI one on no screen: the picture needs fonts.
void UseGuiApplication(std::unique_ptr<QCoreApplication>& application, int& argc, char** argv);
