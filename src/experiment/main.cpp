// orlenda-experiment: many runs of the lattice model without a window, with their statistics.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

#include "experiment/Ensemble.h"
#include "experiment/ExperimentOptions.h"
#include "experiment/ExperimentTables.h"
#include "experiment/ProcessGroup.h"
#include "experiment/ProgressReport.h"
#include "experiment/RunsRelay.h"
#include "experiment/StatisticsPlot.h"
#include "model/RandomSource.h"

namespace {

// Exit codes: 2 when options or output files are refused before any run, 1 for a failure after
// that, and 130 for an interruption, the shell's customary 128 + 2 for SIGINT; SIGTERM ends with
// 130 as well.
constexpr int ExitRefused = 2;
constexpr int ExitFailed = 1;
constexpr int ExitInterrupted = 130;

// Set by the signal handler and read at each report. A handler may touch an atomic only when it is
// lock-free, hence the assertion.
std::atomic<bool> Interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    Interrupted.store(true);
}

void CatchInterrupts()
{
    // Zeroed flags mean no SA_RESTART, so a blocking system call may return early with EINTR. The
    // handler stays installed, and a second signal merely sets the flag again.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Say(const QString& text)
{
    // Messages go to stderr because stdout may be carrying the table. The text is an argument, not
    // the format, so a percent sign in a path prints as it is.
    std::fprintf(stderr, "orlenda-experiment: %s\n", text.toLocal8Bit().constData());
}

std::uint64_t PhysicalMemory()
{
    // sysconf gives -1 for a value it cannot tell, and the result is then 0, meaning unknown. Both
    // factors are widened before the product: 4194304 pages of 4096 bytes make 17179869184.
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
        // With the fallback off, open fails where no temporary file can be made beside the target,
        // instead of writing straight into the target and losing the all-or-nothing promise.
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
        // A short count and the -1 of an error both fail the comparison. Data may still be
        // buffered, so commit has to be checked too.
        return File->write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
    }
};

// Qt's own chatter while it sets up a screen that is never shown.
void Silent(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv)
{
    // Under an MPI launcher every process runs this; the leader alone talks and writes.
    ProcessGroup group(argc, argv);
    // Held by pointer because Qt allows one application object at a time, and the leader may have
    // to replace this one to draw the plot.
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    // The seed is the leader's clock seed, the same everywhere, so that all processes work on one
    // study; the thread count and memory are those of each process's own machine.
    const MachineFacts machine{group.Broadcast(ClockSeed()), std::thread::hardware_concurrency(),
                               PhysicalMemory()};
    const OptionsReading reading = ReadExperimentOptions(QCoreApplication::arguments(), machine);
    switch (reading.Result) {
    case OptionsReading::Outcome::Help:
    case OptionsReading::Outcome::Version:
        if (group.Leader())
            std::fputs(reading.Text.toLocal8Bit().constData(), stdout);
        return 0;
    case OptionsReading::Outcome::Refused:
    case OptionsReading::Outcome::Run:
        break;
    }
    // Every process reads the same options; one that differs from the leader's verdict (its
    // machine has less memory, say) says so itself.
    const bool refused = reading.Result == OptionsReading::Outcome::Refused;
    // Both calls are collective and come before any process returns, so all leave together. If
    // only rank 3 refuses, Largest gives 1 everywhere and rank 3 alone speaks; if the leader
    // refuses, it speaks for all.
    const bool leaderRefused = group.Broadcast(refused ? 1 : 0) != 0;
    if (group.Largest(refused ? 1 : 0) != 0) {
        if (refused && (group.Leader() || !leaderRefused))
            Say(group.Leader() ? reading.Text
                               : QStringLiteral("process %1: %2").arg(group.Rank()).arg(reading.Text));
        return ExitRefused;
    }
    const ExperimentOptions& options = reading.Options;

    Output out, runsOut, plot;
    QString problem;
    if (group.Leader()) {
        // The picture needs fonts, which need a GUI application; no display is used.
        if (!options.Plot.isEmpty()) {
            // The old application must be gone before the new one is made, and the platform must
            // be set before the constructor reads it.
            application.reset();
            qputenv("QT_QPA_PLATFORM", "offscreen");
            const QtMessageHandler previous = qInstallMessageHandler(Silent);
            application = std::make_unique<QGuiApplication>(argc, argv);
            qInstallMessageHandler(previous);
        }
        // Files are opened before the runs, so that an unwritable path is refused at once and not
        // after hours of work. The first problem ends the chain, and a file already opened is
        // discarded uncommitted.
        if (options.Out != QStringLiteral("-") && !out.Open(QStringLiteral("out"), options.Out))
            problem = out.Problem();
        else if (!options.RunsOut.isEmpty() &&
                 !runsOut.Open(QStringLiteral("runs-out"), options.RunsOut))
            problem = runsOut.Problem();
        else if (!options.Plot.isEmpty() && !plot.Open(QStringLiteral("plot"), options.Plot))
            problem = plot.Problem();
    }
    // The leader alone opens files, so the others learn of its problem here; without this they
    // would go on to the runs without it.
    if (group.Largest(problem.isEmpty() ? 0 : 1) != 0) {
        if (group.Leader())
            Say(problem);
        return ExitRefused;
    }
    CatchInterrupts();

    try {
        const ExperimentHeader header{ORLENDA_VERSION, options.Run.Seed, options.Runs,
                                      options.Run};
        // Widened before multiplying, so that a large lattice does not overflow int: 100000 by
        // 100000 is 10000000000 cells.
        const std::uint64_t cells = static_cast<std::uint64_t>(options.Run.Columns) *
                                    static_cast<std::uint64_t>(options.Run.Rows);
        const Ensemble::Share share{options.Runs, static_cast<std::uint64_t>(group.Rank()),
                                    static_cast<std::uint64_t>(group.Size()), options.Threads};
        Ensemble ensemble(options.Run, share);
        const auto writeRows = [&](const std::string& rows) {
            if (!runsOut.Write(rows))
                throw std::runtime_error(runsOut.Problem().toStdString());
        };
        if (runsOut.File)
            writeRows(RunsTableHeader(header));
        // One process writes each run's rows as it is handed on; several bring them to the
        // leader, which writes them in the same order.
        const bool relaying = !options.RunsOut.isEmpty() && group.Size() > 1;
        RunsRelay relay(group, options.Runs, writeRows);
        Ensemble::RunConsumer consumer;
        // Relaying is decided by the option and not by runsOut.File, which is open on the leader
        // alone: by the file, the other processes would keep no rows and the leader would wait for
        // them. Without --runs-out the consumer stays empty.
        if (relaying)
            consumer = [&](std::uint64_t run, const std::vector<StepRecord>& trace) {
                relay.Keep(run, RunRows(run, trace, cells));
            };
        else if (runsOut.File)
            consumer = [&](std::uint64_t run, const std::vector<StepRecord>& trace) {
                writeRows(RunRows(run, trace, cells));
            };
        const ProgressReport::Style style = options.Quiet || !group.Leader()
                                                ? ProgressReport::Style::Quiet
                                            : isatty(STDERR_FILENO) ? ProgressReport::Style::Bar
                                                                    : ProgressReport::Style::Lines;
        ProgressReport progress(style, options.Runs);

        // Every process reports at the same pace, and all stop together: when one has been
        // interrupted, or when all are done.
        std::atomic<bool> stop{false};
        const std::uint64_t mine = Ensemble::RunsIn(share);
        ProcessGroup::Round round;
        const auto report = [&](const Ensemble::Progress& now) {
            // Done covers this process alone: its runs have finished and, when relaying, the relay
            // has nothing left. Move comes before Done so that rows which can go now are counted
            // as gone in this round.
            bool done = now.RunsDone == mine;
            if (relaying) {
                relay.Move();
                done = done && relay.Done();
            }
            // Collective, so the processes must make equally many reports. The round is kept
            // outside the lambda because the code after the runs decides by it.
            round = group.Exchange(now.RunsDone, now.StepsDone, Interrupted.load(), done);
            if (round.Stop)
                stop = true;
            progress.Update({round.RunsDone, round.StepsDone, now.Elapsed});
        };
        const auto started = std::chrono::steady_clock::now();
        // Rows on their way keep the processes' talks brisk.
        const std::chrono::milliseconds pace =
            relaying ? std::chrono::milliseconds(5) : Ensemble::ProgressInterval;
        ensemble.Run(stop, consumer, report, pace,
                     relaying ? std::function<bool()>([&] { return relay.MayStart(); })
                              : std::function<bool()>());
        // A process that finishes early must keep answering rounds, or the others would wait in
        // Exchange: if one needs 100 rounds and another 120, the first makes the last 20 here. The
        // same rounds carry the rows that were still waiting when the runs ended.
        while (!round.AllDone && !round.Stop) {
            std::this_thread::sleep_for(pace);
            report({mine, ensemble.Statistics().TotalSteps(),
                    std::chrono::steady_clock::now() - started});
        }
        progress.Finish();
        // Stop reaches every process in the same round, so none goes on to the gathering alone.
        // Returning uncommitted discards the leader's temporary files.
        if (round.Stop) {
            if (group.Leader())
                Say(QStringLiteral("interrupted; no file written"));
            return ExitInterrupted;
        }

        // Every process must take part before the others return; from here on the leader works
        // alone with the complete statistics.
        group.GatherOnLeader(ensemble.Statistics());
        if (!group.Leader())
            return 0;
        const std::string table = StatisticsTable(header, ensemble.Statistics());
        // The table goes out last, after the picture and the rows have been committed, so a
        // failure in either of those leaves no table.
        if (plot.File) {
            const QImage picture = PlotStatistics(ensemble.Statistics(), header);
            if (!picture.save(plot.File.get(), "PNG") || !plot.File->commit())
                throw std::runtime_error(plot.Problem().toStdString());
        }
        if (runsOut.File && !runsOut.File->commit())
            throw std::runtime_error(runsOut.Problem().toStdString());
        // out.File is null when --out is \"-\", and the table then goes to stdout. The flush is
        // checked because fwrite may only fill a buffer, and a full disk or closed pipe would show
        // up later.
        if (out.File) {
            if (!out.Write(table) || !out.File->commit())
                throw std::runtime_error(out.Problem().toStdString());
        } else if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() ||
                   std::fflush(stdout) != 0) {
            throw std::runtime_error("--out: cannot write to standard output");
        }
    } catch (const std::exception& error) {
        // Any process may speak here, not just the leader, since the failure may be known to it
        // alone. It speaks first because Abort does not come back.
        Say(QString::fromLocal8Bit(error.what()));
        // The other processes may be waiting for this one: end them all.
        if (group.Size() > 1)
            group.Abort(ExitFailed);
        return ExitFailed;
    }
    return 0;
}
