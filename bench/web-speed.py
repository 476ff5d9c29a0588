#!/usr/bin/env python3
"""The web page's step in headless Chromium, and the desktop window's beside it.

    bench/web-speed.py [web build directory] [rounds] [desktop build directory]

Serves the page of the web build (tools/build-web.sh), opens it in headless Chromium, stops its
timer and times ticks of 135 x 135 in the page (a step of the WebAssembly model with its picture
and chart kept up, as the timer's tick does it), 500 ticks a round; then lets the timer run for
two seconds and counts the steps it made. Where a desktop build is named, each round also times
its window step (orlenda-bench's BM_BareStep, the x87 kernel) so that both are measured in turns.
Prints the median of each and their ratio.
"""
import json
import os
import statistics
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
import browser  # noqa: E402

web_build = sys.argv[1] if len(sys.argv) > 1 else "build-web"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
desktop = sys.argv[3] if len(sys.argv) > 3 else None
TICKS = 500

TIME_TICKS = """
const page = window.orlendaPage;
page.timer.stop();
const start = performance.now();
for (let i = 0; i < arguments[0]; ++i) page.step();
return (performance.now() - start) / arguments[0];
"""

RATE = """
const done = arguments[arguments.length - 1];
const page = window.orlendaPage;
const first = page.steps, start = performance.now();
page.timer.start();
setTimeout(() => done((page.steps - first) / ((performance.now() - start) / 1000)), 2000);
"""


def desktop_step_ms():
    output = subprocess.run(
        [os.path.join(desktop, "orlenda-bench"), "--benchmark_filter=^BM_BareStep$",
         "--benchmark_format=json", "--benchmark_min_time=1"],
        capture_output=True, text=True, check=True).stdout
    result = json.loads(output)["benchmarks"][0]
    factor = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[result["time_unit"]]
    return result["real_time"] * factor


page_ms, rates, desktop_ms = [], [], []
with browser.browser() as driver, browser.served(os.path.join(web_build, "page")) as address:
    for round_ in range(rounds):
        browser.open_page(driver, address + "index.html?seed=1")
        page_ms.append(driver.execute_script(TIME_TICKS, TICKS))
        rates.append(driver.execute_async_script(RATE))
        if desktop:
            desktop_ms.append(desktop_step_ms())
        print(f"round {round_ + 1}: page {page_ms[-1]:.3f} ms a tick, timer {rates[-1]:.0f} "
              "steps a second" + (f", desktop {desktop_ms[-1]:.3f} ms a step" if desktop else ""),
              flush=True)

page = statistics.median(page_ms)
print(f"page, 135 x 135: {page:.3f} ms a tick (median of {rounds}), {1000 / page:.0f} ticks a "
      f"second; the running page's timer: {statistics.median(rates):.0f} steps a second")
if desktop:
    x87 = statistics.median(desktop_ms)
    print(f"desktop window step (x87): {x87:.3f} ms; the page takes {page / x87:.1f} x its time")
