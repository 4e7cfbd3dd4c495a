#!/usr/bin/env python3
"""Times korvel-recover on a database whose newest data sits in its
write-ahead log against the same content checkpointed into the file.

The database (page size 4096) is written in WAL mode with automatic
checkpoints off: a checkpointed base of rows, then small transactions of
inserts, updates and deletes until the log holds --frames frames (100,000
by default, about 410 MB). Its file and log are copied while the writing
connection is still open (wal.db, wal.db-wal); a further copy is then
checkpointed by the library into checkpointed.db, the same content without
a log. Both are recovered --runs times; prints the median wall times and
the ratio (goal <= 1.2), and checks that both repaired databases hold the
same rows of events.

Usage: run_wal_bench.py --tool PATH/korvel-recover [--work FOLDER]
                        [--frames N] [--runs N]
"""
import argparse
import os
import random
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


def timed(command):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, command,
                                          done.stderr.decode(errors="replace")[-2000:]))
    return seconds


def rows(path):
    c = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    out = c.execute("SELECT count(*), total(id), total(amount), total(length(body)) "
                    "FROM events").fetchone()
    c.close()
    return out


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
    times = {"with its WAL": [], "checkpointed": []}
    outputs = {"with its WAL": os.path.join(args.work, "Repaired_wal.db"),
               "checkpointed": os.path.join(args.work, "Repaired_checkpointed.db")}
    inputs = {"with its WAL": wal, "checkpointed": checkpointed}
    for run in range(args.runs):
        for name in times:
            if os.path.exists(outputs[name]):
                os.remove(outputs[name])
            times[name].append(timed([args.tool, "-y", "-q", "-o", outputs[name], inputs[name]]))
        print("run %d done" % (run + 1), file=sys.stderr)
    got, want = rows(outputs["with its WAL"]), rows(outputs["checkpointed"])
    if got != want:
        sys.exit("the recovery with the WAL differs from that of the checkpointed file: %s vs %s"
                 % (got, want))
    median = {name: statistics.median(values) for name, values in times.items()}
    print("WAL of %d frames (%.0f MB) beside a %.0f MB file; checkpointed file %.0f MB; "
          "%d runs, load average %.1f, median wall time:"
          % (frames(wal), os.path.getsize(wal + "-wal") / 1e6, os.path.getsize(wal) / 1e6,
             os.path.getsize(checkpointed) / 1e6, args.runs, os.getloadavg()[0]))
    for name, value in median.items():
        print("  %-14s %7.2f s" % (name, value))
    ratio = median["with its WAL"] / median["checkpointed"]
    print("with its WAL / checkpointed: %.2f   (goal <= 1.2)" % ratio)
    print("goals met" if ratio <= 1.2 else "goals NOT met")


if __name__ == "__main__":
    main()
