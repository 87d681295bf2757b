"""Times two commands in turn, one run of each after the other, each with
its own input, and prints the median wall time of each in milliseconds:

    time_pair.py RUNS CPU -- INPUT COMMAND... -- INPUT COMMAND...

Taking them in turn puts both under the same conditions on a machine shared
with other work, whose load moves from second to second. Every run is bound
to processor CPU (-1: any), which the children take from this process, and
writes to /dev/null. Two warm-up runs of each come first.
"""

import os
import statistics
import subprocess
import sys
import time


def split_runs(words):
    """[input, command...] for each run after a "--"."""
    runs = []
    for word in words:
        if word == "--":
            runs.append([])
        else:
            runs[-1].append(word)
    return runs


def one_run(run):
    input_path, command = run[0], run[1:]
    with open(input_path, "rb") as given, open(os.devnull, "wb") as shown:
        start = time.perf_counter()
        subprocess.run(command, stdin=given, stdout=shown, check=True)
        return time.perf_counter() - start


def main():
    usage = "usage: time_pair.py RUNS CPU -- INPUT COMMAND... -- INPUT COMMAND..."
    if len(sys.argv) < 4 or sys.argv[3] != "--":
        sys.exit(usage)
    count, cpu = int(sys.argv[1]), int(sys.argv[2])
    runs = split_runs(sys.argv[3:])
    if len(runs) != 2 or not all(len(run) >= 2 for run in runs):
        sys.exit(usage)
    if cpu >= 0:
        os.sched_setaffinity(0, {cpu})
    for _ in range(2):
        for run in runs:
            one_run(run)
    times = [[], []]
    for _ in range(count):
        for index, run in enumerate(runs):
            times[index].append(one_run(run))
    print(" ".join(f"{statistics.median(each) * 1000:.3f}" for each in times))


if __name__ == "__main__":
    main()
