#!/usr/bin/env python3
"""Measures the deleted-record carver of korvel-recover.

Builds databases with the SQLite library (secure_delete off) whose deleted
rows are known: tables of several shapes (first column an integer key, a
text, a real, a blob; NOT NULL columns; columns without a type; texts that
spill onto overflow pages; UTF-16), random deletes, then random inserts that
overwrite part of the freed space; a table dropped beside a live one and one
dropped alone. Runs korvel-recover -y -q on each and compares the rows of
every "<table>_deleted" table with the deleted rows:

  found      rows equal to a deleted row of the table (a lost INTEGER PRIMARY
             KEY may read NULL)
  cut short  rows flagged "(cut short)" (their overflow chain is broken)
             whose values begin a deleted row's
  surviving  deleted rows whose longest text or blob (8 bytes or more; its
             first 64 bytes) is still in the file, plus those without one
  live       rows equal to a live row (copies the carver should have left out)
  phantoms   rows equal to no row the table ever held

and prints recall = found / surviving (goal >= 95 %) and phantoms (goal 0).

With --big it also builds the 1,000,000-row file of bench/recovery, deletes
every second row of its items table and times korvel-recover with and
without the deleted pass (--no-deleted), with the peak memory of each
(goals: at most 1.5 x, under 200 MB).

Usage: run_deleted_bench.py --tool PATH/korvel-recover [--work FOLDER]
                            [--seed S] [--big] [--case NAME]
"""
import argparse
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WORDS = ("amber basil cedar delta ember fjord grove harbor indigo juniper kestrel lumen "
         "meadow nectar opal prairie quartz raven saffron tundra umber violet willow "
         "xenon yarrow zephyr").split()
LOCATION = ("page", "offset", "source", "confidence")


def token(rng, n=2):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def value(declared, tag, i, rng, nullable):
    declared = (declared or "").upper()
    if nullable and rng.random() < 0.15:
        return None
    if "INT" in declared:
        return rng.choice((rng.randrange(0, 2), rng.randrange(0, 100), rng.randrange(0, 10 ** 6),
                           rng.randrange(-2 ** 40, 2 ** 40)))
    if "REAL" in declared:
        return round(rng.uniform(-1e4, 1e4), rng.randrange(1, 6))
    if "BLOB" in declared:
        return rng.randbytes(rng.randrange(8, 40))
    if "TEXT" in declared:
        return "%s-%05d %s" % (tag, i, token(rng, rng.randrange(1, 4)))
    return rng.choice((rng.randrange(-50, 50), rng.uniform(0, 1), "%s-%05d" % (tag, i),
                       rng.randbytes(9)))


# name, statement, rows, page size, encoding, long texts
SHAPES = [
    ("int_key", "CREATE TABLE int_key (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)", 600, 4096,
     "UTF-8", False),
    ("text_first", "CREATE TABLE text_first (name TEXT, qty INTEGER, note TEXT)", 600, 4096,
     "UTF-8", False),
    ("real_first", "CREATE TABLE real_first (r REAL, name TEXT, flag INTEGER)", 600, 1024,
     "UTF-8", False),
    ("blob_first", "CREATE TABLE blob_first (b BLOB, name TEXT, at REAL)", 600, 4096, "UTF-8",
     False),
    ("wide", "CREATE TABLE wide (id INTEGER PRIMARY KEY, a TEXT NOT NULL, b INTEGER NOT NULL,"
             " c REAL, d TEXT, e BLOB, f INTEGER)", 500, 1024, "UTF-8", False),
    ("untyped", "CREATE TABLE untyped (x, y, z)", 500, 4096, "UTF-8", False),
    ("big_rowid", "CREATE TABLE big_rowid (id INTEGER PRIMARY KEY, name TEXT, score REAL)", 600,
     4096, "UTF-8", False),
    ("overflow", "CREATE TABLE overflow (id INTEGER PRIMARY KEY, title TEXT, body TEXT)", 120,
     1024, "UTF-8", True),
    ("utf16", "CREATE TABLE utf16 (name TEXT, qty INTEGER, note TEXT)", 500, 4096, "UTF-16le",
     False),
]


def build_shape(path, shape, rng):
    name, statement, rows, page_size, encoding, long_texts = shape
    conn = sqlite3.connect(path, isolation_level=None)
    conn.execute("PRAGMA page_size=%d" % page_size)
    conn.execute("PRAGMA encoding='%s'" % encoding)
    conn.execute("PRAGMA secure_delete=OFF")
    conn.execute(statement)
    info = conn.execute("PRAGMA table_info(%s)" % name).fetchall()
    big_ids = name == "big_rowid"

    def row(i, tag):
        out = []
        for _, column, declared, notnull, _, pk in info:
            if pk:
                out.append(rng.randrange(1, 1 << 40) if big_ids else None)
            elif long_texts and column == "body":
                out.append(("%s-%05d " % (tag, i)) + token(rng, 1) * rng.randrange(150, 900))
            else:
                out.append(value(declared, tag, i, rng, not notnull))
        return out

    conn.execute("BEGIN")
    for i in range(rows):
        conn.execute("INSERT INTO %s VALUES (%s)" % (name, ",".join("?" * len(info))), row(i, name))
    conn.execute("COMMIT")
    rowids = [r for r, in conn.execute("SELECT rowid FROM %s" % name)]
    gone = rng.sample(rowids, len(rowids) // 4)
    where = "WHERE rowid IN (%s)" % ",".join(map(str, gone))
    deleted = conn.execute("SELECT * FROM %s %s" % (name, where)).fetchall()
    conn.execute("DELETE FROM %s %s" % (name, where))
    conn.execute("BEGIN")
    for i in range(rows // 10):
        conn.execute("INSERT INTO %s VALUES (%s)" % (name, ",".join("?" * len(info))),
                     row(10000 + i, name + " new"))
    conn.execute("COMMIT")
    live = conn.execute("SELECT * FROM %s" % name).fetchall()
    alias = next((k for k, c in enumerate(info) if c[5] and "INT" in (c[2] or "").upper()), None)
    conn.close()
    return {name: {"deleted": deleted, "live": live, "alias": alias}}, encoding


def build_dropped(path, rng, kept):
    conn = sqlite3.connect(path, isolation_level=None)
    conn.execute("PRAGMA secure_delete=OFF")
    truth = {}
    if kept:
        conn.execute("CREATE TABLE kept (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)")
        conn.execute("BEGIN")
        for i in range(200):
            conn.execute("INSERT INTO kept VALUES (NULL, ?, ?)", ("kept-%05d %s" % (i, token(rng)),
                                                                  rng.randrange(1000)))
        conn.execute("COMMIT")
    conn.execute("CREATE TABLE gone (id INTEGER PRIMARY KEY, title TEXT NOT NULL, amount REAL,"
                 " code TEXT)")
    conn.execute("CREATE INDEX gone_title ON gone(title)")
    conn.execute("BEGIN")
    for i in range(300):
        conn.execute("INSERT INTO gone VALUES (NULL, ?, ?, ?)",
                     ("gone-%05d %s" % (i, token(rng)), round(rng.uniform(0, 1e5), 2),
                      rng.choice((None, "c%04d" % rng.randrange(10000)))))
    conn.execute("COMMIT")
    truth["gone"] = {"deleted": conn.execute("SELECT * FROM gone").fetchall(), "live": [],
                     "alias": 0}
    if kept:
        truth["kept"] = {"deleted": [], "live": conn.execute("SELECT * FROM kept").fetchall(),
                         "alias": 0}
    conn.execute("DROP TABLE gone")
    conn.close()
    return truth, "UTF-8"


def build_vacuumed(path, rng):
    truth, encoding = build_shape(path, SHAPES[0], rng)
    conn = sqlite3.connect(path, isolation_level=None)
    conn.execute("VACUUM")
    conn.close()
    for t in truth.values():
        t["vacuumed"] = True
    return truth, encoding


CASES = [(s[0], (lambda s: lambda path, rng: build_shape(path, s, rng))(s)) for s in SHAPES] + [
    ("dropped_beside", lambda path, rng: build_dropped(path, rng, True)),
    ("dropped_alone", lambda path, rng: build_dropped(path, rng, False)),
    ("vacuumed", build_vacuumed),
]


def marker(row, encoding):
    """The first 64 bytes of the row's longest text or blob (a value that
    spills onto overflow pages starts on its leaf)."""
    best = b""
    for v in row:
        if isinstance(v, str):
            b = v.encode("utf-16-le" if encoding == "UTF-16le" else "utf-8")
        elif isinstance(v, bytes):
            b = v
        else:
            continue
        if len(b) > len(best):
            best = b
    return best[:64] if len(best) >= 8 else None


def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        try:
            return float(a) == float(b)
        except (TypeError, ValueError):
            return False
    return a == b and type(a) == type(b)


def matches(found, row, alias):
    if len(found) != len(row):
        return False
    for k, (f, r) in enumerate(zip(found, row)):
        if k == alias and f is None:
            continue
        if not same(f, r):
            return False
    return True


def begins(found, row, alias):
    """The values of a row cut short begin those of the row."""
    for k, (f, r) in enumerate(zip(found, row)):
        if f is None or (k == alias and f is None):
            continue
        if isinstance(f, (str, bytes)) and isinstance(r, type(f)):
            if not r.startswith(f):
                return False
        elif not same(f, r):
            return False
    return True


def deleted_tables(out):
    """{table: rows without the location columns} of an output database."""
    tables = {}
    if not os.path.exists(out):
        return tables
    conn = sqlite3.connect("file:%s?mode=ro" % out, uri=True)
    for (name,) in conn.execute("SELECT name FROM sqlite_master WHERE type='table'"):
        if not name.endswith("_deleted"):
            continue
        columns = [c[1].lower() for c in conn.execute('PRAGMA table_info("%s")' % name)]
        keep = len(columns)
        for n in (4, 3):
            if tuple(columns[-n:]) == LOCATION[:n]:
                keep = len(columns) - n
                break
        rows = conn.execute('SELECT * FROM "%s"' % name).fetchall()
        source = columns.index("source") if "source" in columns[keep:] else None
        tables[name[:-len("_deleted")]] = [
            (r[:keep], source is not None and "cut short" in str(r[source])) for r in rows]
    conn.close()
    return tables


def measure(name, builder, args):
    folder = os.path.join(args.work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, name + ".db")
    rng = random.Random("%d %s" % (args.seed, name))
    truth, encoding = builder(path, rng)
    with open(path, "rb") as f:
        data = f.read()
    out = os.path.join(folder, "out.db")
    run = subprocess.run([args.tool, "-y", "-q", "-o", out, path], capture_output=True, text=True)
    found_tables = deleted_tables(out)
    result = {"deleted": 0, "surviving": 0, "found": 0, "cut": 0, "live": 0, "phantoms": 0,
              "status": run.returncode}
    for table, t in truth.items():
        vacuumed = t.get("vacuumed", False)
        result["deleted"] += len(t["deleted"])
        if not vacuumed:
            for row in t["deleted"]:
                m = marker(row, encoding)
                if m is None or m in data:
                    result["surviving"] += 1
        unclaimed = list(t["deleted"])
        for row, cut in found_tables.get(table, []):
            hit = next((k for k, d in enumerate(unclaimed) if matches(row, d, t["alias"])), None)
            if hit is not None and not vacuumed:
                result["found"] += 1
                unclaimed.pop(hit)
            elif cut and any(begins(row, d, t["alias"]) for d in t["deleted"]):
                result["cut"] += 1
            elif any(matches(row, live, t["alias"]) for live in t["live"]):
                result["live"] += 1
            else:
                result["phantoms"] += 1
    return result


def peak_run(command):
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.stderr.close()
    return seconds, usage.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status)


def big(args):
    folder = os.path.join(args.work, "big")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "half_deleted.db")
    if not os.path.exists(path):
        source = os.path.join(folder, "bench.db")
        if not os.path.exists(source):
            subprocess.run([sys.executable, os.path.join(HERE, "..", "recovery",
                                                         "make_bench_database.py"), source],
                           check=True)
        shutil.copyfile(source, path + ".tmp")
        conn = sqlite3.connect(path + ".tmp", isolation_level=None)
        conn.execute("PRAGMA secure_delete=OFF")
        conn.execute("PRAGMA journal_mode=OFF")
        conn.execute("DELETE FROM items WHERE id % 2 = 0")
        conn.close()
        os.rename(path + ".tmp", path)
    out = os.path.join(folder, "out.db")
    times = {"with": [], "without": []}
    peaks = {"with": [], "without": []}
    for _ in range(args.runs):
        for kind, extra in (("with", []), ("without", ["--no-deleted"])):
            if os.path.exists(out):
                os.remove(out)
            seconds, peak, status = peak_run([args.tool, "-y", "-q"] + extra + ["-o", out, path])
            if status != 0:
                sys.exit("korvel-recover failed (%d) on %s" % (status, path))
            times[kind].append(seconds)
            peaks[kind].append(peak)
            if kind == "with":
                conn = sqlite3.connect(out)
                found = conn.execute("SELECT count(*) FROM items_deleted").fetchone()[0] \
                    if conn.execute("SELECT count(*) FROM sqlite_master WHERE name='items_deleted'"
                                    ).fetchone()[0] else 0
                conn.close()
    with_s, without_s = min(times["with"]), min(times["without"])
    ratio = with_s / without_s
    peak = max(peaks["with"])
    print("1,000,000 rows, every second deleted: %d deleted rows found of 500000" % found)
    print("  with the deleted pass    %6.2f s  peak %6.1f MB" % (with_s, peak))
    print("  without it (--no-deleted) %6.2f s  peak %6.1f MB" % (without_s, max(peaks["without"])))
    print("  with / without: %.2f (goal <= 1.5); peak memory %.1f MB (goal < 200 MB)"
          % (ratio, peak))
    return ratio <= 1.5 and peak < 200


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default="bench-deleted-work")
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("--case")
    parser.add_argument("--big", action="store_true")
    parser.add_argument("--runs", type=int, default=2)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    total = {"deleted": 0, "surviving": 0, "found": 0, "cut": 0, "live": 0, "phantoms": 0}
    print("%-16s %8s %10s %7s %6s %6s %9s %6s" % ("case", "deleted", "surviving", "found",
                                                 "cut", "live", "phantoms", "exit"))
    for name, builder in CASES:
        if args.case and name != args.case:
            continue
        r = measure(name, builder, args)
        for k in total:
            total[k] += r[k]
        print("%-16s %8d %10d %7d %6d %6d %9d %6d" % (name, r["deleted"], r["surviving"],
                                                      r["found"], r["cut"], r["live"],
                                                      r["phantoms"], r["status"]))
    recall = 100.0 * total["found"] / total["surviving"] if total["surviving"] else 100.0
    print("%-16s %8d %10d %7d %6d %6d %9d" % ("total", total["deleted"], total["surviving"],
                                              total["found"], total["cut"], total["live"],
                                              total["phantoms"]))
    print("recall %.1f %% of surviving deleted rows (goal >= 95 %%), phantoms %d (goal 0),"
          " cut short %d, live copies %d" % (recall, total["phantoms"], total["cut"],
                                            total["live"]))
    ok = recall >= 95 and total["phantoms"] == 0
    if args.big:
        ok = big(args) and ok
    print("goals met" if ok else "goals NOT met")


if __name__ == "__main__":
    main()
