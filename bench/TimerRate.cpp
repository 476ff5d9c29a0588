// Ticks per second in a real window: either the program's own window running its simulation,
// or an idle window whose 1 ms timer does nothing. Prints one line:
//   <mode> ticks=<n> seconds=<s> rate=<ticks per second> cpu_per_tick_ms=<ms>
// or, in the mode "startup", the wall-clock time of the program's first step:
//   startup first_tick_ns=<CLOCK_REALTIME nanoseconds>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "window/ModelWindow.h"
#include "window/ModelApplication.h"

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Starts as the program starts and reports when its first step is done.
int FirstTick(int argc, char** argv)
{
    ModelApplication application(argc, argv);
    ModelWindow window;
    window.show();
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (window.StepCount() < 1)
            return;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::printf("startup first_tick_ns=%lld\n",
                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        QApplication::quit();
    });
    watch.start(0);
    return application.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "startup") == 0)
        return FirstTick(argc, argv);
    if (argc < 3 || (std::strcmp(argv[1], "idle") != 0 && std::strcmp(argv[1], "model") != 0)) {
        std::fprintf(stderr, "usage: %s idle|model <seconds> | startup\n", argv[0]);
        return 2;
    }
    const bool model = std::strcmp(argv[1], "model") == 0;
    const double seconds = std::atof(argv[2]);
    ModelApplication application(argc, argv);

    std::unique_ptr<QWidget> window;
    ModelWindow* modelWindow = nullptr;
    long long idleTicks = 0;
    if (model) {
        auto made = std::make_unique<ModelWindow>();
        modelWindow = made.get();
        window = std::move(made);
    } else {
        window = std::make_unique<QWidget>();
        window->resize(800, 440);
        auto* timer = new QTimer(window.get());
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, [&idleTicks] { ++idleTicks; });
        timer->start();
    }
    window->show();

    // Measure after a short warm-up, while the window is up.
    long long startTicks = 0;
    double startCpu = 0;
    QElapsedTimer clock;
    auto ticks = [&] { return model ? modelWindow->StepCount() : idleTicks; };
    QTimer::singleShot(500, [&] {
        startTicks = ticks();
        startCpu = CpuSeconds();
        clock.start();
        QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
            const double elapsed = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
            const long long counted = ticks() - startTicks;
            const double cpu = CpuSeconds() - startCpu;
            std::printf("%s ticks=%lld seconds=%.3f rate=%.1f cpu_per_tick_ms=%.4f\n", argv[1],
                        counted, elapsed, static_cast<double>(counted) / elapsed,
                        counted > 0 ? cpu * 1000.0 / static_cast<double>(counted) : 0.0);
            QApplication::quit();
        });
    });
    return application.exec();
}
