/*
 * Turns the counts of finished runs into text for the user, in one of three styles. Update is
 * called again and again and decides by itself whether anything is due: TenthsShown holds back
 * repeated lines, LastDrawn holds back the bar. StartSize moves on to the next lattice size, and
 * Finish closes the bar's line so that later output starts on its own.
 */
#include "experiment/run/ProgressReport.h"

#include <chrono>

namespace {

// Writes 75 seconds as 1:15 and 3675 as 1:01:15; hours appear only from 3600 seconds on.
std::string Clock(std::uint64_t seconds)
{
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

}  // namespace

ProgressReport::ProgressReport(Style style, std::uint64_t runs, std::size_t sizes,
                               std::FILE* to)
    : Kind(style), Runs(runs), Sizes(sizes), To(to)
{
}

void ProgressReport::StartSize(std::size_t index)
{
    // A repeated call for the same size must not reset the tenths, or lines already written would
    // come again.
    if (index == Size)
        return;
    Size = index;
    TenthsShown = 0;
}

std::string ProgressReport::SizeShown() const
{
    return Sizes > 1 ? "size " + std::to_string(Size + 1) + " of " + std::to_string(Sizes) + ": "
                     : std::string();
}

std::string ProgressReport::Describe(const Ensemble::Progress& progress, std::uint64_t runs,
                                     double done)
{
    const double seconds = std::chrono::duration<double>(progress.Elapsed).count();
    std::string text = std::to_string(progress.RunsDone) + " of " + std::to_string(runs) +
                       " runs";
    if (seconds > 0.0)
        text += ", " + std::to_string(static_cast<std::uint64_t>(progress.StepsDone / seconds)) +
                " steps/s";
    // No estimate before the first run is finished, as there is nothing to go by. With 50 of 200
    // runs done in 30 seconds and no `done` given, the part done is 0.25 and the time left 30 /
    // 0.25 * 0.75 = 90 seconds, shown as 1:30.
    if (progress.RunsDone > 0 && progress.RunsDone < runs) {
        if (done < 0.0)
            done = static_cast<double>(progress.RunsDone) / static_cast<double>(runs);
        const double left = done > 0.0 ? seconds / done * (1.0 - done) : 0.0;
        text += ", " + Clock(static_cast<std::uint64_t>(left + 0.5)) + " left";
    } else if (progress.RunsDone >= runs) {
        text += " in " + Clock(static_cast<std::uint64_t>(seconds + 0.5));
    }
    return text;
}

void ProgressReport::Update(const Ensemble::Progress& progress, double done)
{
    switch (Kind) {
    case Style::Quiet:
        return;
    case Style::Lines: {
        // Rounded down: of 200 runs, 39 done give 1 and 40 give 2. Several tenths passed between
        // two calls make one line, and a set of no runs counts as complete.
        const std::uint64_t tenths = Runs == 0 ? 10 : progress.RunsDone * 10 / Runs;
        if (tenths <= TenthsShown)
            return;
        TenthsShown = tenths;
        std::fprintf(To, "orlenda-experiment: %s%s\n", SizeShown().c_str(),
                     Describe(progress, Runs, done).c_str());
        break;
    }
    case Style::Bar: {
        // Redrawn at most ten times a second, and at the end.
        if (BarShown && progress.RunsDone < Runs && progress.Elapsed - LastDrawn < std::chrono::milliseconds(100))
            return;
        LastDrawn = progress.Elapsed;
        constexpr std::uint64_t width = 30;
        // RunsDone must not exceed Runs: the unsigned width - filled below would wrap. For
        // example, 50 of 200 runs fill 7 of the 30 places.
        const std::uint64_t filled = Runs == 0 ? width : progress.RunsDone * width / Runs;
        const std::string bar = std::string(filled, '#') + std::string(width - filled, '.');
        // The carriage return goes back to the start of the line, and the escape sequence at the
        // end clears what a longer earlier text left there.
        std::fprintf(To, "\r[%s] %s%s\033[K", bar.c_str(), SizeShown().c_str(),
                     Describe(progress, Runs, done).c_str());
        BarShown = true;
        break;
    }
    }
    // The bar ends without a newline, so a buffered stream might hold it back.
    std::fflush(To);
}

void ProgressReport::Finish()
{
    if (BarShown)
        std::fputc('\n', To);
    BarShown = false;
}
