#pragma once

// How long a GUI test waits for a sign it looks for (a paint, a step), in milliseconds. The wait
// ends as soon as the sign comes, so the limit is far above what a loaded machine needs and
// costs a passing test nothing.
constexpr int SignLimit = 30000;
