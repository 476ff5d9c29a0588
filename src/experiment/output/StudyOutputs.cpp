/*
 * Opens, fills and puts in place the files a study ends with. Open comes first: it adds a file to
 * Set for each path that is not empty and keeps a pointer to it, null meaning the output was not
 * asked for. Finish then writes to the files whose pointers are set and completes Set once, at the
 * end. WriteWholeFile works on a file of its own, outside Set.
 */
#include "experiment/output/StudyOutputs.h"

#include <QGuiApplication>
#include <cstdio>

namespace {

// Qt's own chatter while it sets up a screen that is never shown.
void Silent(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

void UseGuiApplication(std::unique_ptr<QCoreApplication>& application, int& argc, char** argv)
{
    // Qt allows one application object at a time, so the old one is destroyed before the new one
    // is made.
    application.reset();
    // Qt picks its platform while the application is constructed, so the variable has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QtMessageHandler previous = qInstallMessageHandler(Silent);
    application = std::make_unique<QGuiApplication>(argc, argv);
    qInstallMessageHandler(previous);
}

void Say(const std::string& text)
{
    std::fprintf(stderr, "orlenda-experiment: %s\n", text.c_str());
}

void StudyOutputs::Open(const OutputPaths& paths)
{
    const auto open = [&](const char* option, const std::string& path) -> OutputFile* {
        return path.empty() ? nullptr : &Set.Add(option, path);
    };
    Table = open("out", paths.Table);
    Runs = open("runs-out", paths.Runs);
    Passage = open("passage-out", paths.Passage);
    Wrap = open("wrap-out", paths.Wrap);
    ClusterSizes = open("cluster-sizes-out", paths.ClusterSizes);
    Plot = open("plot", paths.Plot);
    Totals = open("totals-out", paths.Totals);
    // Any extension PlotFormatOf does not know falls back to PNG.
    if (Plot != nullptr)
        PlotAs = PlotFormatOf(paths.Plot).value_or(PlotFormat::Png);
    WrapFractions = paths.WrapFractions;
}

void StudyOutputs::Finish(const ExperimentHeader& header, const StudyTotals& totals)
{
    // Four outputs share the summary, so it is worked out once, and only if one of them is wanted;
    // cluster sizes and totals are written from `totals` itself.
    const StudySummary summary =
        Table != nullptr || Passage != nullptr || Wrap != nullptr || Plot != nullptr
            ? Summarise(totals.Statistics)
            : StudySummary();
    if (Table != nullptr)
        WriteStatisticsTable(header, summary, [this](std::string_view text) { Table->Write(text); });
    if (Passage != nullptr)
        Passage->Write(PassageTable(header, summary));
    if (Wrap != nullptr)
        Wrap->Write(WrapTable(header, summary, WrapFractions));
    if (ClusterSizes != nullptr)
        ClusterSizes->Write(ClusterSizeTable(header, totals.Statistics));
    if (Plot != nullptr) {
        const QByteArray picture = PlotStatistics(summary, header, PlotAs);
        // The length is passed along because the bytes of a PNG may include zeros.
        Plot->Write(std::string_view(picture.constData(), static_cast<std::size_t>(picture.size())));
    }
    if (Totals != nullptr) {
        const std::vector<unsigned char> bytes = TotalsFileBytes(totals);
        Totals->Write(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // Comes after every write: an exception from one of them skips it.
    Set.Complete();
}

void StudyOutputs::CheckCheckpoint(const std::string& path) const
{
    if (path.empty())
        return;
    // A FIFO is refused before it is opened (which would wait for a reader).
    if (!OutputFile::RegularOrNew(path))
        throw OutputError("checkpoint", "'" + path +
                                            "' is not a regular file: a checkpoint is rewritten "
                                            "whole, again and again");
    // Opened and dropped: its temporary goes with it.
    const OutputFile probe("checkpoint", path);
    // Compares against the files already in Set, so Open has to run before this check.
    Set.CheckApart(probe);
}

void WriteWholeFile(const std::string& option, const std::string& path,
                    const std::vector<unsigned char>& bytes)
{
    OutputFile file(option, path);
    file.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    file.Finish();
    file.Commit();
}

std::string RunsApart(const StudyTotals& totals)
{
    // Each size is compared with the first, and the first that differs is reported; with no size
    // or just one the loop never runs.
    for (std::size_t s = 1; s < totals.Sizes.size(); ++s)
        if (totals.Done[s] != totals.Done[0])
            return "the lattice sizes cover different runs (" + totals.Done[0].Text() + " and " +
                   totals.Done[s].Text() + ")";
    return "";
}
