#!/usr/bin/env python3
"""Times korvel-recover on a database whose newest data sits in its
write-ahead log against the same content checkpointed into the file.

The database (page size 4096) is written in WAL mode with automatic
checkpoints off: a checkpointed base of rows, then small transactions of
inserts, updates and deletes until the log holds --frames frames (100,000
by default, about 410 MB). Its file and log are copied while the writing
connection is still open (wal.db, wal.db-wal); a further copy is then
checkpointed by the library into checkpointed.db, the same content without
a log. Both are recovered --runs times with --no-deleted (the log applied,
nothing more: the cost of applying the log, goal <= 1.2 x the checkpointed
file) and as they come (the log's older frames then also give rows of
history, which the checkpointed file does not hold, and free space gives
deleted records: printed with the number of older rows, without a goal);
prints the median wall and CPU times and their ratios, and checks that both
repaired databases hold the same rows of events.

Usage: run_wal_bench.py --tool PATH/korvel-recover [--work FOLDER]
                        [--frames N] [--runs N]
"""
import argparse
import os
import random
import resource
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

PAGE = 4096
FRAME = 24 + PAGE


def frames(path):
    wal = path + "-wal"
    return (os.path.getsize(wal) - 32) // FRAME if os.path.exists(wal) else 0


def build(work, target_frames):
    live = os.path.join(work, "live.db")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(live + suffix):
            os.remove(live + suffix)
    rng = random.Random(20261213)
    db = sqlite3.connect(live, isolation_level=None)
    db.executescript("""
        PRAGMA page_size = 4096;
        PRAGMA journal_mode = WAL;
        PRAGMA wal_autocheckpoint = 0;
        PRAGMA synchronous = OFF;
        CREATE TABLE events (id INTEGER PRIMARY KEY, kind TEXT, body TEXT, amount REAL);
        CREATE INDEX events_kind ON events(kind);
    """)
    text = "".join(rng.choice("abcdefghij klmnopqrstuvwxyz") for _ in range(1 << 14))
    next_id = 1

    def insert(count):
        nonlocal next_id
        rows = []
        for _ in range(count):
            start = rng.randrange(len(text) - 300)
            rows.append((next_id, "kind%d" % rng.randrange(40),
                         text[start:start + rng.randrange(20, 300)], rng.random() * 1000))
            next_id += 1
        db.executemany("INSERT INTO events VALUES (?, ?, ?, ?)", rows)

    db.execute("BEGIN")
    insert(200_000)
    db.execute("COMMIT")
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    while frames(live) < target_frames:
        db.execute("BEGIN")
        choice = rng.random()
        if choice < 0.6:
            insert(400)
        elif choice < 0.85:
            low = rng.randrange(1, next_id)
            db.execute("UPDATE events SET amount = -amount, body = body || '!' "
                       "WHERE id BETWEEN ? AND ?", (low, low + 300))
        else:
            low = rng.randrange(1, next_id)
            db.execute("DELETE FROM events WHERE id BETWEEN ? AND ?", (low, low + 150))
        db.execute("COMMIT")
    wal = os.path.join(work, "wal.db")
    shutil.copyfile(live, wal)
    shutil.copyfile(live + "-wal", wal + "-wal")
    db.close()
    checkpointed = os.path.join(work, "checkpointed.db")
    scratch = os.path.join(work, "scratch.db")
    shutil.copyfile(wal, scratch)
    shutil.copyfile(wal + "-wal", scratch + "-wal")
    c = sqlite3.connect(scratch)
    c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    c.execute("PRAGMA journal_mode = DELETE")
    c.close()
    os.replace(scratch, checkpointed)
    for suffix in ("-wal", "-shm"):
        for path in (live + suffix, scratch + suffix):
            if os.path.exists(path):
                os.remove(path)
    os.remove(live)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command):
    start, cpu = time.perf_counter(), children_cpu()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    cpu = children_cpu() - cpu
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, command,
                                          done.stderr.decode(errors="replace")[-2000:]))
    return seconds, cpu


def rows(path):
    c = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    out = c.execute("SELECT count(*), total(id), total(amount), total(length(body)) "
                    "FROM events").fetchone()
    c.close()
    return out


def deleted_rows(path):
    """Rows of the repaired database's deleted tables (older versions and
    deleted records)."""
    c = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    names = [n for n, in c.execute(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '%\\_deleted' ESCAPE '\\'")]
    total = sum(c.execute('SELECT count(*) FROM "%s"' % n.replace('"', '""')).fetchone()[0]
                for n in names)
    c.close()
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default="bench-wal-work")
    parser.add_argument("--frames", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    wal = os.path.join(args.work, "wal.db")
    checkpointed = os.path.join(args.work, "checkpointed.db")
    if not (os.path.exists(wal) and os.path.exists(checkpointed)) or frames(wal) < args.frames:
        build(args.work, args.frames)
    inputs = {"with its WAL": wal, "checkpointed": checkpointed}
    modes = {"with --no-deleted": ["--no-deleted"], "as they come": []}
    older = {}
    times = {(mode, name): [] for mode in modes for name in inputs}
    for run in range(args.runs):
        for (mode, name) in times:
            output = os.path.join(args.work, "Repaired_%s.db" % name.split()[0])
            if os.path.exists(output):
                os.remove(output)
            times[(mode, name)].append(
                timed([args.tool, "-y", "-q"] + modes[mode] + ["-o", output, inputs[name]]))
            if name == "with its WAL" and not modes[mode]:
                older["rows"] = deleted_rows(output)
            if name == "checkpointed":
                got, want = rows(os.path.join(args.work, "Repaired_with.db")), rows(output)
                if got != want:
                    sys.exit("the recovery with the WAL differs from that of the checkpointed "
                             "file (%s): %s vs %s" % (mode, got, want))
        print("run %d done" % (run + 1), file=sys.stderr)
    print("WAL of %d frames (%.0f MB) beside a %.0f MB file; checkpointed file %.0f MB; "
          "%d runs, load average %.1f, median wall time and CPU time:"
          % (frames(wal), os.path.getsize(wal + "-wal") / 1e6, os.path.getsize(wal) / 1e6,
             os.path.getsize(checkpointed) / 1e6, args.runs, os.getloadavg()[0]))
    met = True
    for mode in modes:
        wall = {name: statistics.median(t[0] for t in times[(mode, name)]) for name in inputs}
        cpu = {name: statistics.median(t[1] for t in times[(mode, name)]) for name in inputs}
        print("  %s:" % mode)
        for name in inputs:
            print("    %-14s %7.2f s wall %7.2f s CPU" % (name, wall[name], cpu[name]))
        ratio = wall["with its WAL"] / wall["checkpointed"]
        cpu_ratio = cpu["with its WAL"] / cpu["checkpointed"]
        if modes[mode]:
            print("    with its WAL / checkpointed: %.2f wall, %.2f CPU   (goal <= 1.2: "
                  "the cost of applying the log)" % (ratio, cpu_ratio))
            met = met and ratio <= 1.2
        else:
            print("    with its WAL / checkpointed: %.2f wall, %.2f CPU   (no goal: the log also "
                  "gives %d older rows, which the checkpointed file does not hold)"
                  % (ratio, cpu_ratio, older.get("rows", 0)))
    print("goals met" if met else "goals NOT met")


if __name__ == "__main__":
    main()
