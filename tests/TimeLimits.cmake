# Every test's time limit, in seconds, set here and nowhere else: each far above the test's time
# on a loaded machine in the sanitizer build (both cores busy with another build), so that only a
# hang, or a fault that makes a test crawl, reaches it. Measured times are in docs/performance.md.

# One GoogleTest case (the slowest takes about 10 s in the sanitizer build; about 120 s of the
# model's, cross-built for Arm, under QEMU).
if(CMAKE_CROSSCOMPILING)
  set(ORLENDA_LIMIT_CASE 900)
else()
  set(ORLENDA_LIMIT_CASE 120)
endif()
# A program's own replay of saved inputs, layering and install checks.
set(ORLENDA_LIMIT_CHECK 300)
# A script of many cases against the real programs (each waits for its own signs).
set(ORLENDA_LIMIT_SCRIPT 600)
# Installing the Python module into a fresh environment (builds it once more).
set(ORLENDA_LIMIT_INSTALL 900)
# A build of its own, the fuzz targets' with clang (about 3 minutes on two quiet cores).
set(ORLENDA_LIMIT_BUILD 1500)
# Hours of use in a few minutes (not part of the default run).
set(ORLENDA_LIMIT_LONG 1800)
