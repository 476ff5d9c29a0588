#include "experiment/output/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

namespace StandardStreams {
namespace {

bool Closed[3] = {false, false, false};

}  // namespace

void GuardClosed()
{
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1)
            continue;
        Closed[descriptor] = true;
        // The lowest free number: this very descriptor, the ones below it being open by now.
        const int stand = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (stand >= 0 && stand != descriptor)
            close(stand);
    }
}

bool WasClosed(int descriptor)
{
    return descriptor >= 0 && descriptor < 3 && Closed[descriptor];
}

}  // namespace StandardStreams
