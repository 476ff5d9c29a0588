// Costs of one step's parts on the 135 × 135 lattice, and of one whole tick of the window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "window/LatticePicture.h"
#include "window/ModelWindow.h"
#include "model/EnsembleLattice.h"
#include "model/VectorKernels.h"
#include "model/VectorLattice.h"
#include "model/Lattice.h"
#include "window/ModelApplication.h"
#include "window/LineChart.h"

namespace {

constexpr int Side = 135;
constexpr int PicturePixels = 404;

// A lattice with a few steps behind it and a bitmap to paint on, as the window has them.
struct Lattice {
    Lattice() : Pixels(PicturePixels * PicturePixels), Canvas(Pixels.data(), PicturePixels,
                                                              PicturePixels, PicturePixels)
    {
        RandomiseCells(Cells, Random);
        PaintCells(Canvas, Cells);
        for (int i = 0; i < 50; ++i) {
            SumsPass(Cells, Sums);
            UpdatePass(Cells, Sums, Random);
        }
    }
    CellGrid Cells{Side, Side};
    SumGrid Sums{Side, Side};
    RandomSource Random{[] { return std::uint64_t{12345}; }};
    std::vector<std::uint32_t> Pixels;
    PixelCanvas Canvas;
    TurnedWhite Turned;

    // A step of the cells, and its painting, as the window does them.
    Extended Step()
    {
        Turned.clear();
        const Extended largest = StepLattice(Cells, Random, 4.5, &Turned);
        PaintTurnedWhite(Canvas, Cells, Turned);
        return largest;
    }
};

void BM_SumsPass(benchmark::State& state)
{
    Lattice lattice;
    for (auto _ : state) {
        SumsPass(lattice.Cells, lattice.Sums);
        benchmark::DoNotOptimize(lattice.Sums(7, 7));
    }
}
BENCHMARK(BM_SumsPass);

void BM_UpdatePass(benchmark::State& state)
{
    Lattice lattice;
    SumsPass(lattice.Cells, lattice.Sums);
    for (auto _ : state)
        benchmark::DoNotOptimize(UpdatePass(lattice.Cells, lattice.Sums, lattice.Random));
}
BENCHMARK(BM_UpdatePass);

void BM_WhitePass(benchmark::State& state)
{
    Lattice lattice;
    TurnedWhite turned;
    for (auto _ : state) {
        turned.clear();
        WhitePass(lattice.Cells, 4.5, &turned);
        PaintTurnedWhite(lattice.Canvas, lattice.Cells, turned);
        benchmark::DoNotOptimize(lattice.Pixels.data());
    }
}
BENCHMARK(BM_WhitePass);

// The three passes one after the other, as the single sweep of a step replaces them.
void BM_ThreePasses(benchmark::State& state)
{
    Lattice lattice;
    TurnedWhite turned;
    for (auto _ : state) {
        SumsPass(lattice.Cells, lattice.Sums);
        const long double maxState = UpdatePass(lattice.Cells, lattice.Sums, lattice.Random);
        turned.clear();
        WhitePass(lattice.Cells, 4.5, &turned);
        PaintTurnedWhite(lattice.Canvas, lattice.Cells, turned);
        benchmark::DoNotOptimize(maxState);
    }
}
BENCHMARK(BM_ThreePasses);

// The arithmetic and pixel writes of one step, with nothing of the window around them.
void BM_BareStep(benchmark::State& state)
{
    Lattice lattice;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lattice.Step());
    }
}
BENCHMARK(BM_BareStep);

// The floor of a step's own arithmetic: per cell only what the rule demands (one random sign,
// the five old states loaded, added, divided by 5, the sign added, the new state stored), on
// two flat arrays of states taking turns, with nothing else: no cells, no marking, no maximum.
// In the x87's long double, and in the program's own extended real (what the processors without
// an x87 unit, and the web page's WebAssembly, compute with).
template <typename Real>
void ArithmeticFloor(benchmark::State& state)
{
    constexpr int n = Side;
    std::vector<Real> a(static_cast<std::size_t>(n * n)), b(a.size());
    SplitMix64 engine{12345};
    for (Real& x : a)
        x = Real(engine.Sign());
    for (auto _ : state) {
        for (int r = 0; r < n; ++r) {
            const Real* row = &a[static_cast<std::size_t>(r * n)];
            const Real* lower = &a[static_cast<std::size_t>((r + 1) % n * n)];
            const Real* upper = &a[static_cast<std::size_t>((r + n - 1) % n * n)];
            Real* out = &b[static_cast<std::size_t>(r * n)];
            for (int c = 0; c < n; ++c) {
                const int left = c == 0 ? n - 1 : c - 1;
                const int right = c == n - 1 ? 0 : c + 1;
                Real sum = row[c];
                sum += row[left];
                sum += row[right];
                sum += lower[c];
                sum += upper[c];
                out[c] = Real(engine.Sign()) + sum / Real(5.0);
            }
        }
        std::swap(a, b);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(ArithmeticFloor<long double>)->Name("BM_ArithmeticFloor");
BENCHMARK(ArithmeticFloor<SoftExtended>)->Name("BM_ArithmeticFloor/SoftExtended");

// The step orlenda-experiment took before its own kernel: the window's step on its cells, with
// turning white but no picture, on a lattice a few steps into a run.
void BM_CellStep(benchmark::State& state)
{
    Lattice lattice;
    for (auto _ : state)
        benchmark::DoNotOptimize(StepLattice(lattice.Cells, lattice.Random, 4.5));
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_CellStep);

// An ensemble kernel's step, largest state and peaks included, after 50 steps.
template <typename Kernel, typename... Choice>
void KernelStep(benchmark::State& state, Choice... choice)
{
    Kernel lattice(Side, Side, choice...);
    SplitMix64 engine{12345};
    lattice.Randomise(engine);
    lattice.SetThreshold(4.5);
    for (int i = 0; i < 50; ++i)
        lattice.Step(engine);
    for (auto _ : state)
        benchmark::DoNotOptimize(lattice.Step(engine));
    state.SetItemsProcessed(state.iterations() * Side * Side);
}

// An ensemble kernel through whole runs of 999 steps from their setups, as orlenda-experiment
// runs it: early steps raise many cells' peaks. Time per step.
template <typename Kernel, typename... Choice>
void KernelRun(benchmark::State& state, Choice... choice)
{
    Kernel lattice(Side, Side, choice...);
    SplitMix64 engine{12345};
    lattice.SetThreshold(4.5);
    constexpr int steps = 999;
    for (auto _ : state) {
        lattice.Randomise(engine);
        for (int i = 0; i < steps; ++i)
            benchmark::DoNotOptimize(lattice.Step(engine));
    }
    state.SetItemsProcessed(state.iterations() * steps * Side * Side);
    state.counters["step_us"] = benchmark::Counter(
        static_cast<double>(state.iterations() * steps),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The x87 kernel: the step on pairs of doubles.
void BM_EnsembleStep(benchmark::State& state)
{
    KernelStep<EnsembleLattice>(state);
}
BENCHMARK(BM_EnsembleStep);

void BM_EnsembleRun(benchmark::State& state)
{
    KernelRun<EnsembleLattice>(state);
}
BENCHMARK(BM_EnsembleRun)->Unit(benchmark::kMillisecond);

// Each vector kernel this processor runs (BM_VectorStep/avx2 …), registered in main.
void RegisterVectorKernels()
{
    for (const VectorKernel* kernel : VectorKernelsHere()) {
        const std::string name = kernel->Name;
        benchmark::RegisterBenchmark(("BM_VectorStep/" + name).c_str(),
                                     [kernel](benchmark::State& state) {
                                         KernelStep<VectorLattice>(state, kernel);
                                     });
        benchmark::RegisterBenchmark(("BM_VectorRun/" + name).c_str(),
                                     [kernel](benchmark::State& state) {
                                         KernelRun<VectorLattice>(state, kernel);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

// The floor of the kernel: per cell only its unavoidable work in its own layout: the five old
// states loaded from their pairs and added, one division, a sign added (a fixed one), the new
// state stored as a pair; no generator, no largest state, no peaks.
void BM_EnsembleFloor(benchmark::State& state)
{
    constexpr int n = Side;
    const auto cells = static_cast<std::size_t>(n * n);
    std::vector<double> hiA(cells), loA(cells, 0.0), hiB(cells), loB(cells);
    SplitMix64 engine{12345};
    for (double& x : hiA)
        x = engine.Sign();
    for (auto _ : state) {
        for (int r = 0; r < n; ++r) {
            const std::size_t at = static_cast<std::size_t>(r * n);
            const std::size_t lower = static_cast<std::size_t>((r + 1) % n * n);
            const std::size_t upper = static_cast<std::size_t>((r + n - 1) % n * n);
            for (int c = 0; c < n; ++c) {
                const int left = c == 0 ? n - 1 : c - 1;
                const int right = c == n - 1 ? 0 : c + 1;
                long double sum = JoinState(hiA[at + c], loA[at + c]);
                sum += JoinState(hiA[at + left], loA[at + left]);
                sum += JoinState(hiA[at + right], loA[at + right]);
                sum += JoinState(hiA[lower + c], loA[lower + c]);
                sum += JoinState(hiA[upper + c], loA[upper + c]);
                const StatePair pair = SplitState(((c & 1) ? 1.0L : -1.0L) + sum / 5.0L);
                hiB[at + c] = pair.Hi;
                loB[at + c] = pair.Lo;
            }
        }
        std::swap(hiA, hiB);
        std::swap(loA, loB);
        benchmark::DoNotOptimize(hiA.data());
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_EnsembleFloor);

// What a cell's arithmetic costs on its own: the four additions of the sum, the division by 5
// and the sign's addition, on doubles from the nearest cache (each joins the sum in one
// instruction), the result then dropped, stored as an 80-bit value, or stored as a pair.
enum class CostStore { Dropped, Extended, Pair };

template <CostStore Store>
void CostOfACell(benchmark::State& state)
{
    constexpr int width = 64;
    std::array<double, width + 4> in{};
    for (int i = 0; i < width + 4; ++i)
        in[static_cast<std::size_t>(i)] = 1.0 + i / 7.0;
    std::array<long double, width> extended{};
    std::array<double, width> hi{}, lo{};
    for (auto _ : state) {
        for (int i = 0; i < Side * Side; ++i) {
            const auto k = static_cast<std::size_t>(i & (width - 1));
            long double sum = in[k];
            sum += in[k + 1];
            sum += in[k + 2];
            sum += in[k + 3];
            sum += in[k + 4];
            const long double x = ((i & 1) ? 1.0L : -1.0L) + sum / 5.0L;
            if constexpr (Store == CostStore::Dropped) {
                asm volatile("" : : "t"(x));
            } else if constexpr (Store == CostStore::Extended) {
                extended[k] = x;
            } else {
                const StatePair pair = SplitState(x);
                hi[k] = pair.Hi;
                lo[k] = pair.Lo;
            }
        }
        benchmark::DoNotOptimize(extended.data());
        benchmark::DoNotOptimize(hi.data());
        benchmark::DoNotOptimize(lo.data());
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
void BM_CostAdditions(benchmark::State& state)
{
    CostOfACell<CostStore::Dropped>(state);
}
void BM_CostStoreExtended(benchmark::State& state)
{
    CostOfACell<CostStore::Extended>(state);
}
void BM_CostStorePair(benchmark::State& state)
{
    CostOfACell<CostStore::Pair>(state);
}
BENCHMARK(BM_CostAdditions);
BENCHMARK(BM_CostStoreExtended);
BENCHMARK(BM_CostStorePair);

// A chain of dependent integer additions, one a cycle: its rate is the clock, so that times
// measured in the same run convert to cycles (this machine has no cycle counter to read).
void BM_ClockChain(benchmark::State& state)
{
    constexpr std::int64_t additions = 1 << 20;
    for (auto _ : state) {
        std::uint64_t x = 1;
        for (std::int64_t i = 0; i < additions; ++i)
            asm volatile("add $1, %0" : "+r"(x));
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations() * additions);
}
BENCHMARK(BM_ClockChain);

// The same, one step a millisecond with the thread asleep in between, as a 1 ms timer runs
// it: only the step is timed, but the caches hold what the idle spell left of the lattice.
void BM_BareStepAtTimerPace(benchmark::State& state)
{
    Lattice lattice;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        state.PauseTiming();
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        state.ResumeTiming();
        benchmark::DoNotOptimize(lattice.Step());
    }
}
BENCHMARK(BM_BareStepAtTimerPace)->Iterations(2000);

// Rendering the chart's drawing list at its longest: one move and 999 lines.
void BM_ChartRender1000(benchmark::State& state)
{
    LineChart chart;
    chart.resize(369, 320);
    chart.XScale.SetRangeHigh(1000);
    chart.YScale.SetRangeHigh(10);
    chart.ClearDrawing();
    chart.MovePenTo(0, 0);
    RandomSource random([] { return std::uint64_t{5}; });
    for (int step = 1; step < 1000; ++step)
        chart.DrawLineTo(step, 4.0 + static_cast<double>(random.Next() % 1000) / 500.0);
    for (auto _ : state) {
        chart.RenderDrawing();
        benchmark::DoNotOptimize(chart.PlotImage().constBits());
    }
}
BENCHMARK(BM_ChartRender1000);

void BM_ChartRenderEmpty(benchmark::State& state)
{
    LineChart chart;
    chart.resize(369, 320);
    chart.ClearDrawing();
    for (auto _ : state) {
        chart.RenderDrawing();
        benchmark::DoNotOptimize(chart.PlotImage().constBits());
    }
}
BENCHMARK(BM_ChartRenderEmpty);

// One whole tick of the window: convert, step, paint, label, chart.
void BM_WindowTick(benchmark::State& state)
{
    ModelWindow window([] { return std::uint64_t{777}; });
    window.show();
    window.Stop();
    for (auto _ : state) {
        // Stay among the plotted steps, where a tick does the most.
        if (window.StepCount() >= 998) {
            state.PauseTiming();
            window.NewSetup();
            state.ResumeTiming();
        }
        window.Step();
    }
}
BENCHMARK(BM_WindowTick);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ModelApplication application(argc, argv);
    RegisterVectorKernels();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
