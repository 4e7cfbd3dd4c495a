#!/usr/bin/env python3
"""Times the save of a healthy file of many small tables.

Builds (once) a database of --tables tables of --rows rows each, with an
index on every fourth table, then, in one run and on the same file:
  korvel-recover -y -q -o OUT FILE           (the recovery)
  sqlite3r FILE .recover | sqlite3 Y         (SQLite's recovery)
  sqlite3 FILE "VACUUM INTO 'X'"             (for reference: the library copying the
                                              healthy file, which also creates every
                                              table and index anew)
Prints each median wall time over --runs runs, their ratio (goal <= 1.0),
and how many fdatasync/fsync calls korvel-recover made (under strace, when
it is installed) for this file and for one of a tenth of the tables: the
count must not grow with the number of tables.

Usage: run_many_tables_bench.py --tool PATH/korvel-recover [--work FOLDER]
                                [--tables N] [--rows N] [--runs N]
                                [--sqlite3 sqlite3] [--recover-shell PATH]
"""
import argparse
import os
import re
import shutil
import sqlite3 as library
import statistics
import subprocess
import sys
import time

DEFAULT_RECOVER_SHELL = os.path.expanduser("~/.cache/korvel-eval/sqlite3-recover")


def make_database(path, tables, rows):
    if os.path.exists(path):
        os.remove(path)
    db = library.connect(path)
    db.execute("BEGIN")
    for t in range(tables):
        db.execute("CREATE TABLE t%d (id INTEGER PRIMARY KEY, name TEXT, amount REAL, note TEXT)" % t)
        db.executemany("INSERT INTO t%d VALUES (?, ?, ?, ?)" % t,
                       [(r + 1, "name %d/%d" % (t, r), r * 1.25, "x" * (r % 17))
                        for r in range(rows)])
        if t % 4 == 0:
            db.execute("CREATE INDEX t%d_name ON t%d (name)" % (t, t))
    db.commit()
    db.close()


def remove(path):
    for suffix in ("", "-journal", "-wal", "-shm", ".partial"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)


def timed(command, shell=False):
    start = time.perf_counter()
    result = subprocess.run(command, shell=shell, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (result.returncode, command,
                                          result.stderr.decode(errors="replace")[-2000:]))
    return seconds


def sync_calls(tool, database, out):
    """fdatasync and fsync calls of one recovery, or None without strace."""
    strace = shutil.which("strace")
    if strace is None:
        return None
    remove(out)
    log = out + ".strace"
    subprocess.run([strace, "-f", "-c", "-o", log, "-e", "trace=fsync,fdatasync",
                    tool, "-y", "-q", "-o", out, database],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    calls = 0
    with open(log) as f:
        for line in f:
            match = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(fsync|fdatasync)\s*$", line)
            if match:
                calls += int(match.group(1))
    os.remove(log)
    return calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default="bench-many-tables-work")
    parser.add_argument("--tables", type=int, default=2000)
    parser.add_argument("--rows", type=int, default=20)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sqlite3", default="sqlite3")
    parser.add_argument("--recover-shell", default=DEFAULT_RECOVER_SHELL)
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    database = os.path.join(args.work, "many-%d.db" % args.tables)
    small = os.path.join(args.work, "many-%d.db" % max(1, args.tables // 10))
    if not os.path.exists(database):
        make_database(database, args.tables, args.rows)
    if not os.path.exists(small):
        make_database(small, max(1, args.tables // 10), args.rows)
    out = os.path.join(args.work, "Repaired_many.db")
    recovered = os.path.join(args.work, "recovered.db")
    sqlite3 = shutil.which(args.sqlite3) or args.sqlite3
    have_recover = os.access(args.recover_shell, os.X_OK)

    vacuumed = os.path.join(args.work, "vacuum.db")
    ours, theirs, vacuum = [], [], []
    for run in range(args.runs):
        remove(out)
        ours.append(timed([args.tool, "-y", "-q", "-o", out, database]))
        remove(vacuumed)
        vacuum.append(timed([sqlite3, database, "VACUUM INTO '%s'" % vacuumed]))
        if have_recover:
            remove(recovered)
            theirs.append(timed("'%s' '%s' .recover | '%s' '%s'"
                                % (args.recover_shell, database, sqlite3, recovered), shell=True))
        print("run %d done" % (run + 1), file=sys.stderr)

    check = library.connect(out)
    tables = check.execute("SELECT count(*) FROM sqlite_master WHERE type='table'").fetchone()[0]
    indexes = check.execute("SELECT count(*) FROM sqlite_master WHERE type='index'").fetchone()[0]
    rows = sum(check.execute("SELECT count(*) FROM t%d" % t).fetchone()[0]
               for t in range(args.tables))
    check.close()
    expected_indexes = (args.tables + 3) // 4
    if tables != args.tables or rows != args.tables * args.rows or indexes != expected_indexes:
        sys.exit("korvel-recover saved %d tables, %d indexes, %d rows; expected %d, %d, %d"
                 % (tables, indexes, rows, args.tables, expected_indexes, args.tables * args.rows))

    print("database: %s (%d tables of %d rows, %.1f MB), %d runs, load average %.1f on %d CPUs"
          % (database, args.tables, args.rows, os.path.getsize(database) / 1e6, args.runs,
             os.getloadavg()[0], os.cpu_count()))
    print("  %-20s %7.3f s" % ("korvel-recover", statistics.median(ours)))
    print("  %-20s %7.3f s   (korvel-recover / VACUUM INTO: %.2f)"
          % ("VACUUM INTO", statistics.median(vacuum),
             statistics.median(ours) / statistics.median(vacuum)))
    ok = True
    if theirs:
        print("  %-20s %7.3f s" % (".recover | sqlite3", statistics.median(theirs)))
        ratio = statistics.median(ours) / statistics.median(theirs)
        print("korvel-recover / .recover pipeline: %.2f   (goal <= 1.0)" % ratio)
        ok = ratio <= 1.0
    else:
        print("  (no shell with .recover at %s; build one with "
              "/work/shared/tools/build-sqlite3-recover)" % args.recover_shell)
    many = sync_calls(args.tool, database, out)
    few = sync_calls(args.tool, small, out)
    if many is None:
        print("flush calls: strace is not installed")
    else:
        print("flush calls (fsync + fdatasync): %d for %d tables, %d for %d tables"
              % (many, args.tables, few, max(1, args.tables // 10)))
        ok = ok and many == few
    remove(out)
    remove(vacuumed)
    print("goals met" if ok else "goals NOT met")


if __name__ == "__main__":
    main()
