"""Commands timed in turns: each case once a round, side by side, so that the ratios of one round
hold while this machine's speed wanders from one round to the next."""
import subprocess
import time


def timed(command, environment=None):
    """The wall-clock seconds a command takes (it must succeed), in `environment` if given."""
    started = time.monotonic()
    subprocess.run(command, check=True, env=environment)
    return time.monotonic() - started


def in_turns(program, common, cases, rounds):
    """Each case's times, {name: [seconds per round]}, printing every round as it ends:
    `program` with `common` and then the case's arguments."""
    times = {name: [] for name in cases}
    for round in range(rounds):
        for name, arguments in cases.items():
            times[name].append(timed([program, *common, *arguments]))
        print(f"round {round + 1}: " +
              ", ".join(f"{name} {times[name][-1]:.2f} s" for name in cases), flush=True)
    return times
