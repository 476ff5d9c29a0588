// orlenda-experiment: many runs of the lattice model without a window, with their statistics.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QStringList>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

#include "Ensemble.h"
#include "ExperimentOptions.h"
#include "ExperimentTables.h"
#include "ProgressReport.h"
#include "StatisticsPlot.h"
#include "platform/RandomSource.h"

namespace {

constexpr int ExitRefused = 2;
constexpr int ExitFailed = 1;
constexpr int ExitInterrupted = 130;

std::atomic<bool> Interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    Interrupted.store(true);
}

void CatchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Say(const QString& text)
{
    std::fprintf(stderr, "orlenda-experiment: %s\n", text.toLocal8Bit().constData());
}

std::uint64_t PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
}

// An output file that appears whole under its name when committed, and not at all otherwise:
// it is written beside its target under another name and renamed at the end.
struct Output {
    QString Option;
    std::unique_ptr<QSaveFile> File;

    bool Open(const QString& option, const QString& path)
    {
        Option = option;
        File = std::make_unique<QSaveFile>(path);
        File->setDirectWriteFallback(false);
        return File->open(QIODevice::WriteOnly);
    }
    QString Problem() const
    {
        return QStringLiteral("--%1: cannot write '%2': %3")
            .arg(Option, File->fileName(), File->errorString());
    }
    bool Write(const std::string& text)
    {
        return File->write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
    }
};

// Qt's own chatter while it sets up a screen that is never shown.
void Silent(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv)
{
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    const MachineFacts machine{ClockSeed(), std::thread::hardware_concurrency(), PhysicalMemory()};
    const OptionsReading reading = ReadExperimentOptions(QCoreApplication::arguments(), machine);
    switch (reading.Result) {
    case OptionsReading::Outcome::Help:
    case OptionsReading::Outcome::Version:
        std::fputs(reading.Text.toLocal8Bit().constData(), stdout);
        return 0;
    case OptionsReading::Outcome::Refused:
        Say(reading.Text);
        return ExitRefused;
    case OptionsReading::Outcome::Run:
        break;
    }
    const ExperimentOptions& options = reading.Options;

    // The picture needs fonts, which need a GUI application; no display is used.
    if (!options.Plot.isEmpty()) {
        application.reset();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QtMessageHandler previous = qInstallMessageHandler(Silent);
        application = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(previous);
    }

    Output out, runsOut, plot;
    if (options.Out != QStringLiteral("-") && !out.Open(QStringLiteral("out"), options.Out)) {
        Say(out.Problem());
        return ExitRefused;
    }
    if (!options.RunsOut.isEmpty() && !runsOut.Open(QStringLiteral("runs-out"), options.RunsOut)) {
        Say(runsOut.Problem());
        return ExitRefused;
    }
    if (!options.Plot.isEmpty() && !plot.Open(QStringLiteral("plot"), options.Plot)) {
        Say(plot.Problem());
        return ExitRefused;
    }
    CatchInterrupts();

    try {
        const ExperimentHeader header{ORLENDA_VERSION, options.Run.Seed, options.Runs,
                                      options.Run};
        const std::uint64_t cells = static_cast<std::uint64_t>(options.Run.Columns) *
                                    static_cast<std::uint64_t>(options.Run.Rows);
        Ensemble ensemble(options.Run, {options.Runs, 0, 1, options.Threads});
        Ensemble::RunConsumer consumer;
        if (runsOut.File) {
            if (!runsOut.Write(RunsTableHeader(header))) {
                Say(runsOut.Problem());
                return ExitFailed;
            }
            consumer = [&](std::uint64_t run, const std::vector<StepRecord>& trace) {
                if (!runsOut.Write(RunRows(run, trace, cells)))
                    throw std::runtime_error(runsOut.Problem().toStdString());
            };
        }
        const ProgressReport::Style style = options.Quiet         ? ProgressReport::Style::Quiet
                                            : isatty(STDERR_FILENO) ? ProgressReport::Style::Bar
                                                                    : ProgressReport::Style::Lines;
        ProgressReport progress(style, options.Runs);
        const bool complete = ensemble.Run(Interrupted, consumer, [&](const auto& now) {
            progress.Update(now);
        });
        progress.Finish();
        if (!complete) {
            Say(QStringLiteral("interrupted; no file written"));
            return ExitInterrupted;
        }

        const std::string table = StatisticsTable(header, ensemble.Statistics());
        if (plot.File) {
            const QImage picture = PlotStatistics(ensemble.Statistics(), header);
            if (!picture.save(plot.File.get(), "PNG") || !plot.File->commit()) {
                Say(plot.Problem());
                return ExitFailed;
            }
        }
        if (runsOut.File && !runsOut.File->commit()) {
            Say(runsOut.Problem());
            return ExitFailed;
        }
        if (out.File) {
            if (!out.Write(table) || !out.File->commit()) {
                Say(out.Problem());
                return ExitFailed;
            }
        } else if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() ||
                   std::fflush(stdout) != 0) {
            Say(QStringLiteral("--out: cannot write to standard output"));
            return ExitFailed;
        }
    } catch (const std::exception& error) {
        Say(QString::fromLocal8Bit(error.what()));
        return ExitFailed;
    }
    return 0;
}
