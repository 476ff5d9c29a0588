"""Signs that a process of the tests has come where a test needs it, read from /proc: a test
waits for one of these, never for a fixed time, so that it holds on a busy machine."""
import os
import signal
import time


def catches(pid, number=signal.SIGINT):
    """Whether the process has its own handler of that signal in place."""
    return bool(_signal_set(pid, "SigCgt") & (1 << (number - 1)))


def ignores(pid, number):
    """Whether the process ignores that signal."""
    return bool(_signal_set(pid, "SigIgn") & (1 << (number - 1)))


def _signal_set(pid, field):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1], 16)
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    """The processor time the process has used so far (user and system), or None once it is
    gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def temporaries(folder):
    """The temporary files the program writes its outputs into before renaming them."""
    return [name for name in os.listdir(folder) if name.startswith(".")]


def await_sign(sign, what, limit=120, look_every=0.01):
    """Waits until sign() gives a value other than None or False and returns it, looking every
    `look_every` seconds. Fails after `limit` seconds, far more than a loaded machine needs,
    saying what never came."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = sign()
        if value is not None and value is not False:
            return value
        time.sleep(look_every)
    raise AssertionError(f"{what} never came")


def await_work(process, seconds, what="the runs"):
    """Waits until the process (a Popen) has used `seconds` more processor time than it had
    used when asked: it is then well into its work."""
    start = cpu_seconds(process.pid) or 0.0
    await_sign(lambda: process.poll() is not None or
               (cpu_seconds(process.pid) or 0.0) >= start + seconds, what)


def await_running(process, folder=None):
    """Waits until the program of a Popen catches interrupts and, where `folder` is given, has
    made its temporary files there (it is past its start and into the runs)."""
    await_sign(lambda: process.poll() is not None or catches(process.pid),
               "the program's handler of interrupts")
    if folder is not None:
        await_sign(lambda: process.poll() is not None or temporaries(folder),
                   "the program's temporary files")
