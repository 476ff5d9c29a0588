// Runs the window for many steps, as it runs for a user, and watches its resident memory:
// after a warm-up it must stay flat. Prints a sample every tenth of the run.
//   orlenda-long-run [steps]      (default 100000)
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "window/ModelWindow.h"
#include "window/ModelApplication.h"

namespace {

long ResidentKilobytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const long long steps = argc > 1 ? std::atoll(argv[1]) : 100000;
    ModelApplication application(argc, argv);
    ModelWindow window;
    window.show();

    const long long sampleEvery = std::max(1LL, steps / 10);
    long long nextSample = sampleEvery;
    long afterWarmUp = 0;
    long highest = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (window.StepCount() < nextSample)
            return;
        const long resident = ResidentKilobytes();
        std::printf("step %lld: resident %ld kB\n", static_cast<long long>(window.StepCount()),
                    resident);
        std::fflush(stdout);
        if (afterWarmUp == 0)
            afterWarmUp = resident;
        highest = std::max(highest, resident);
        nextSample += sampleEvery;
        if (window.StepCount() >= steps)
            window.close();
    });
    watch.start(10);
    application.exec();

    const long growth = highest - afterWarmUp;
    std::printf("after warm-up %ld kB, highest %ld kB, growth %ld kB\n", afterWarmUp, highest,
                growth);
    // Allocator noise stays well below this; a leak of a few bytes a step does not.
    return growth < 2048 ? 0 : 1;
}
