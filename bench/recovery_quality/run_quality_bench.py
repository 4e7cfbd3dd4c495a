#!/usr/bin/env python3
"""Measures what a recovery gives back, as a user would check it.

Builds, with a fixed seed, a set of cases in a work folder: an original
database made with the SQLite library, and a damaged copy of it (or the
healthy file itself, or a copy taken with its -wal while commits were not yet
checkpointed). Runs korvel-recover and SQLite's own .recover pipeline on each
damaged file and compares their outputs with the original:

  live exact  rows of a table that come back whole, in the table of the same
              name (a multiset match of whole rows; values compared with their
              storage class, so 1, 1.0 and '1' differ; blobs bytewise)
  lost        live rows found only in lost_and_found (both tools' layouts)
  elsewhere   live rows found only in another table
  phantoms    rows of any output table, lost_and_found and the deleted tables
              included, that match no row, live or deleted, of any table
  deleted     deleted rows found (in "<table>_deleted" tables or in
              lost_and_found) / deleted rows whose bytes survive in the
              damaged file / deleted rows. "Survive" is an approximation: the
              row's longest text or blob (at least 8 bytes) still occurs
              somewhere in the damaged file (and its -wal).
  stale       deleted rows (or, with a WAL, older row versions) that came
              back among the live rows
  integrity   PRAGMA integrity_check of the output

Prints one line per case and tool, the totals and the goals; --json writes
the per-case results, so that runs before and after a change can be diffed.
The bench measures: it exits 0 whether or not the goals are met.

Usage: run_quality_bench.py --tool PATH/korvel-recover [--work FOLDER]
                            [--case NAME] [--keep] [--json OUT.json]
                            [--recover-shell PATH] [--sqlite3 sqlite3]
                            [--seed N]
"""
import argparse
import json
import os
import random
import shutil
import sqlite3
import struct
import subprocess
import sys
import time

DEFAULT_RECOVER_SHELL = os.path.expanduser("~/.cache/korvel-eval/sqlite3-recover")
BUILD_RECOVER_SHELL = "/work/shared/tools/build-sqlite3-recover"
TOOL_TIMEOUT = 120  # seconds per recovery run
OURS, RECOVER = "korvel", ".recover"


def qi(name):
    """An identifier in double quotes."""
    return '"' + name.replace('"', '""') + '"'


# ----------------------------------------------------------------------------
# The file format: just enough of the b-tree layout to find the bytes to damage.

LEAF_TABLE, INTERIOR_TABLE, LEAF_INDEX, INTERIOR_INDEX = 13, 5, 10, 2


def varint(buf, pos):
    """A SQLite varint at pos: (value, length)."""
    value = 0
    for i in range(8):
        byte = buf[pos + i]
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, i + 1
    return (value << 8) | buf[pos + 8], 9


def serial_size(serial):
    if serial < 12:
        return (0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0)[serial]
    return (serial - 12) // 2 if serial % 2 == 0 else (serial - 13) // 2


class DbImage:
    """The bytes of a database file, with the b-tree walking this bench needs
    to place its damage: page headers, cell pointer arrays, table cells with
    their overflow pointers, records and the schema table."""

    def __init__(self, data):
        self.data = bytearray(data)
        size = struct.unpack(">H", self.data[16:18])[0]
        self.page_size = 65536 if size == 1 else size
        self.usable = self.page_size - self.data[20]

    def page_count(self):
        return len(self.data) // self.page_size

    def page_start(self, page):
        return (page - 1) * self.page_size

    def header_at(self, page):
        """File offset of the b-tree page header (after the file header on page 1)."""
        return self.page_start(page) + (100 if page == 1 else 0)

    def u16(self, offset):
        return struct.unpack(">H", self.data[offset:offset + 2])[0]

    def u32(self, offset):
        return struct.unpack(">I", self.data[offset:offset + 4])[0]

    def put_u16(self, offset, value):
        self.data[offset:offset + 2] = struct.pack(">H", value)

    def put_u32(self, offset, value):
        self.data[offset:offset + 4] = struct.pack(">I", value)

    def page_type(self, page):
        return self.data[self.header_at(page)]

    def cell_offsets(self, page):
        """File offsets of a page's cells, in cell pointer order."""
        header = self.header_at(page)
        kind = self.data[header]
        array = header + (12 if kind in (INTERIOR_TABLE, INTERIOR_INDEX) else 8)
        count = self.u16(header + 3)
        return [self.page_start(page) + self.u16(array + 2 * i) for i in range(count)]

    def children(self, page):
        header = self.header_at(page)
        if self.data[header] not in (INTERIOR_TABLE, INTERIOR_INDEX):
            return []
        return [self.u32(cell) for cell in self.cell_offsets(page)] + [self.u32(header + 8)]

    def tree(self, root):
        """The pages of a b-tree, breadth first: [(page, depth, type)]."""
        pages, seen, level = [], set(), [(root, 0)]
        while level:
            following = []
            for page, depth in level:
                if page in seen or not 1 <= page <= self.page_count():
                    continue
                seen.add(page)
                pages.append((page, depth, self.page_type(page)))
                following += [(child, depth + 1) for child in self.children(page)]
            level = following
        return pages

    def leaves(self, root):
        return [p for p, _, kind in self.tree(root) if kind in (LEAF_TABLE, LEAF_INDEX)]

    def rows_under(self, page):
        return sum(len(self.cell_offsets(p)) for p, _, kind in self.tree(page) if kind == LEAF_TABLE)

    def local_size(self, payload, index=False):
        """How much of a payload stays on its b-tree page."""
        usable = self.usable
        most = usable - 35 if not index else (usable - 12) * 64 // 255 - 23
        least = (usable - 12) * 32 // 255 - 23
        if payload <= most:
            return payload
        local = least + (payload - least) % (usable - 4)
        return local if local <= most else least

    def table_cell(self, offset):
        """A table-leaf cell: payload size, rowid, where the payload starts,
        its local size and where the overflow page number sits (or None)."""
        payload, n = varint(self.data, offset)
        rowid, m = varint(self.data, offset + n)
        start = offset + n + m
        local = self.local_size(payload)
        overflow = start + local if payload > local else None
        return {"payload": payload, "rowid": rowid, "start": start, "local": local,
                "overflow_at": overflow}

    def record_fields(self, start):
        """The fields of a record whose header lies on the page: [(serial type,
        file offset of the serial type, file offset of the value, size)]."""
        header_size, n = varint(self.data, start)
        fields, pos, value_at = [], start + n, start + header_size
        while pos < start + header_size:
            serial, n = varint(self.data, pos)
            fields.append((serial, pos, value_at, serial_size(serial)))
            pos += n
            value_at += serial_size(serial)
        return fields

    def schema_fields(self, name):
        """The fields (type, name, tbl_name, rootpage, sql) of the schema
        record of an object, found by walking the schema b-tree from page 1."""
        for page in self.leaves(1):
            for cell in self.cell_offsets(page):
                fields = self.record_fields(self.table_cell(cell)["start"])
                _, _, at, size = fields[1]
                if bytes(self.data[at:at + size]).decode("utf-8", "replace") == name:
                    return fields
        raise LookupError("no schema record for " + name)

    def read_int(self, offset, size):
        return int.from_bytes(self.data[offset:offset + size], "big", signed=True)

    def write_int(self, offset, size, value):
        if not -(1 << (8 * size - 1)) <= value < (1 << (8 * size - 1)):
            raise ValueError("%d does not fit in %d bytes" % (value, size))
        self.data[offset:offset + size] = value.to_bytes(size, "big", signed=True)

    def root_field(self, name):
        """(file offset, size) of the rootpage value of an object's schema record."""
        serial, _, at, size = self.schema_fields(name)[3]
        if not 1 <= serial <= 6:
            raise ValueError("rootpage of %s is not an integer" % name)
        return at, size


# ----------------------------------------------------------------------------
# Content: rows with distinctive values, made with a seeded generator.

WORDS = ("amber", "basalt", "cedar", "delta", "ember", "fjord", "garnet", "harbor",
         "indigo", "juniper", "kestrel", "lumen", "mistral", "nectar", "onyx", "pylon",
         "quartz", "riven", "sable", "tundra", "umber", "vesper", "willow", "zephyr",
         "Ökosystem", "café", "naïve", "数据库", "Привет", "ελληνικά")


def token(rng, words=2):
    return " ".join(rng.choice(WORDS) for _ in range(words))


def connect(path, page_size=None):
    conn = sqlite3.connect(path, isolation_level=None)
    if page_size:
        conn.execute("PRAGMA page_size=%d" % page_size)
    conn.execute("PRAGMA secure_delete=OFF")
    return conn


def value_for(declared, tag, i, rng):
    """A value for a column of the declared type; texts carry the table tag and
    the row number, so that every row is distinctive."""
    declared = (declared or "").upper()
    if "INT" in declared:
        return rng.choice((rng.randrange(0, 100), rng.randrange(0, 10 ** 6), rng.randrange(0, 1 << 40)))
    if "REAL" in declared or "FLOA" in declared or "DOUB" in declared:
        return round(rng.uniform(-1e4, 1e4), rng.randrange(0, 6))
    if "BLOB" in declared:
        return rng.randbytes(rng.randrange(1, 40))
    if "TEXT" in declared or "CHAR" in declared:
        return "%s-%05d %s" % (tag, i, token(rng))
    # No declared type: any storage class.
    return rng.choice((None, rng.randrange(-50, 50), rng.uniform(0, 1), "%s-%05d" % (tag, i),
                       rng.randbytes(5)))


def fill_generic(conn, table, n, rng, tag=None):
    """Inserts n rows into a table, choosing each value from the column's
    declared type; primary key columns get distinct sparse integers or texts."""
    info = conn.execute("PRAGMA table_info(%s)" % qi(table)).fetchall()
    tag = tag or table[:12]
    ids = rng.sample(range(1, 1 << 40), n)
    rows = []
    for i in range(n):
        row = []
        for _, _, declared, _, _, pk in info:
            if pk and "INT" in (declared or "").upper():
                row.append(ids[i] + pk)
            elif pk:
                row.append("%s-key-%05d-%d" % (tag, i, pk))
            else:
                row.append(value_for(declared, tag, i, rng))
        rows.append(row)
    marks = ", ".join("?" * len(info))
    conn.execute("BEGIN")
    conn.executemany("INSERT INTO %s VALUES (%s)" % (qi(table), marks), rows)
    conn.execute("COMMIT")


def item_row(rng, i, tag):
    note = None if rng.random() < 0.2 else "%s note %d %s" % (tag, i, token(rng, rng.randrange(1, 8)))
    data = None if rng.random() < 0.3 else rng.randbytes(rng.randrange(0, 40))
    return (None, "%s:%06d:%s" % (tag, i, token(rng)), rng.randrange(-1000, 1 << 33),
            round(rng.uniform(0, 5000), 2), note, data)


ITEMS_SQL = ("CREATE TABLE %s (id INTEGER PRIMARY KEY, label TEXT NOT NULL, qty INTEGER, "
             "price REAL, note TEXT, data BLOB)")


def fill_items(conn, table, n, rng, first=0):
    conn.execute("BEGIN")
    conn.executemany("INSERT INTO %s VALUES (?,?,?,?,?,?)" % qi(table),
                     [item_row(rng, first + i, table) for i in range(n)])
    conn.execute("COMMIT")


def select_rows(conn, table, where=""):
    return conn.execute("SELECT * FROM %s %s" % (qi(table), where)).fetchall()


# ----------------------------------------------------------------------------
# Builders: each makes an original database at path and returns what the
# library cannot tell afterwards: {"deleted": {table: [rows]}} for deleted
# rows, "before" (the truth read before a table was dropped, for its shape),
# "truth" when the truth had to be read while a connection was open, "files"
# when the damaged input is more than one file, and "note".

def build_hard_names(path, rng):
    long_table, long_column = "t" * 80, "Column_" + "x" * 73
    statements = [
        'CREATE TABLE "(" ("a" INTEGER, "b" TEXT)',
        'CREATE TABLE "x (Management Review)" (id INTEGER PRIMARY KEY, "reviewer (lead)" TEXT, score REAL)',
        'CREATE TABLE [users] (id INTEGER PRIMARY KEY, ["name" NOT NULL,] TEXT, [e-mail] TEXT)',
        'CREATE TABLE `back``tick` (`col``1` INTEGER, `select` TEXT)',
        "CREATE TABLE 'single quoted' ('it''s' TEXT, 'x y' INTEGER)",
        'CREATE TABLE "dq""name" ("a""b" TEXT, "c,d" INTEGER, "e)" REAL)',
        'CREATE TABLE "prix €" ("prix €" REAL, "Ünïcødé 表" TEXT, "ключ" INTEGER)',
        'CREATE TABLE "order" ("group" INTEGER, "from" TEXT, "where" TEXT, "table" INTEGER, "primary" BLOB)',
        'CREATE TABLE %s (%s INTEGER, "%s" TEXT)' % (qi(long_table), qi(long_column), "y" * 80),
        'CREATE TABLE "  blanks  " ("  lead" TEXT, "trail  " TEXT, "in side" INTEGER)',
        """CREATE TABLE commented ( -- the first column, with a comma
             id INTEGER PRIMARY KEY, /* a, b, c ) */ label TEXT -- (and parentheses
             , qty INTEGER /* trailing, ) */ )""",
        """CREATE TABLE constrained (id INTEGER, code TEXT NOT NULL,
             qty INTEGER CONSTRAINT qty_positive CHECK (qty >= 0),
             CONSTRAINT pk PRIMARY KEY (id), CONSTRAINT code_unique UNIQUE (code),
             CONSTRAINT "odd, check" CHECK (length(code) > 0))""",
        'CREATE TABLE "Mixed Case ""Quoted"" [Name]" ([a b] TEXT, "c`d" TEXT, `e[f]` INTEGER)',
    ]
    conn = connect(path)
    for sql in statements:
        conn.execute(sql)
    for name, in conn.execute("SELECT name FROM sqlite_schema WHERE type='table'").fetchall():
        fill_generic(conn, name, 300, rng)
    conn.close()
    return {"note": "%d tables with hard names (quotes, blanks, parentheses, keywords, "
                    "comments, CONSTRAINT clauses), 300 rows each" % len(statements)}


def build_rowid_alias(path, rng):
    statements = {
        "pk_constraint": "CREATE TABLE pk_constraint (id INTEGER, name TEXT, PRIMARY KEY (id))",
        "pk_constraint_desc": "CREATE TABLE pk_constraint_desc (id INTEGER, name TEXT, PRIMARY KEY (id DESC))",
        "pk_named": 'CREATE TABLE pk_named (id integer NOT NULL, name TEXT, CONSTRAINT pk_named_pk PRIMARY KEY ("id"))',
        "plain_ipk": "CREATE TABLE plain_ipk (id INTEGER PRIMARY KEY, name TEXT)",
        "int_pk": "CREATE TABLE int_pk (id INT PRIMARY KEY, name TEXT)",
        "integer_pk_desc": "CREATE TABLE integer_pk_desc (id INTEGER PRIMARY KEY DESC, name TEXT)",
        "two_column_pk": "CREATE TABLE two_column_pk (id INTEGER, k INTEGER, name TEXT, PRIMARY KEY (id, k))",
    }
    conn = connect(path)
    conn.execute("BEGIN")
    for table, sql in statements.items():
        conn.execute(sql)
        width = len(conn.execute("PRAGMA table_info(%s)" % table).fetchall())
        # Sparse ids in random order: the non-alias tables get rowids 1, 2, 3 ...
        for i, ident in enumerate(rng.sample(range(2, 1 << 45), 300)):
            row = (ident, "%s-%04d %s" % (table, i, token(rng)))
            if width == 3:
                row = (ident, rng.randrange(5), row[1])
            conn.execute("INSERT INTO %s VALUES (%s)" % (table, ",".join("?" * width)), row)
    conn.execute("COMMIT")
    conn.close()
    return {"note": "rowid aliases by table constraint; INT / INTEGER DESC / two-column keys "
                    "that are not aliases; sparse ids"}


def build_short_records(path, rng):
    """Records shorter than their table (ALTER TABLE ... ADD COLUMN after rows
    exist) and records with the reserved serial types 10 and 11, which SQLite
    reads as NULL."""
    conn = connect(path)
    conn.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)")
    conn.execute("BEGIN")
    for i in range(200):
        conn.execute("INSERT INTO notes VALUES (NULL, ?)", ("note %d %s" % (i, token(rng, 4)),))
    conn.execute("COMMIT")
    conn.execute("ALTER TABLE notes ADD COLUMN tag TEXT DEFAULT 'd'")
    conn.execute("ALTER TABLE notes ADD COLUMN n INTEGER DEFAULT 7")
    conn.execute("ALTER TABLE notes ADD COLUMN z REAL")
    conn.execute("BEGIN")
    for i in range(200, 300):
        conn.execute("INSERT INTO notes VALUES (NULL, ?, ?, ?, ?)",
                     ("note %d %s" % (i, token(rng, 4)), rng.choice(("x", "d", None)),
                      rng.randrange(100), rng.uniform(0, 1)))
    conn.execute("UPDATE notes SET body = body || ' (edited)' WHERE id % 40 = 0 AND id <= 200")
    conn.execute("CREATE TABLE reserved (id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c BLOB, d TEXT)")
    for i in range(300):
        conn.execute("INSERT INTO reserved VALUES (NULL, ?, ?, ?, ?)",
                     (None if i % 3 == 0 else "r%d" % i, None if i % 4 == 0 else i * 3,
                      None if i % 2 == 0 else bytes([i % 256]) * 3, "reserved row %d" % i))
    conn.execute("COMMIT")
    root = conn.execute("SELECT rootpage FROM sqlite_schema WHERE name='reserved'").fetchone()[0]
    conn.close()
    with open(path, "rb") as f:
        image = DbImage(f.read())
    changed = 0
    for page in image.leaves(root):
        for cell in image.cell_offsets(page):
            fields = image.record_fields(image.table_cell(cell)["start"])
            for serial, serial_at, _, _ in fields[1:]:  # field 0 is the rowid alias
                if serial == 0:
                    image.data[serial_at] = 10 + changed % 2
                    changed += 1
    with open(path, "wb") as f:
        f.write(image.data)
    return {"note": "notes: 200 rows before 3 x ADD COLUMN; reserved: %d NULL serial types "
                    "rewritten as 10 or 11" % changed}


def build_shapes(path, rng):
    conn = connect(path)
    conn.execute("CREATE TABLE wr_text (code TEXT PRIMARY KEY, name TEXT, qty INTEGER) WITHOUT ROWID")
    conn.execute("CREATE TABLE wr_pair (a INTEGER, b TEXT, v REAL, PRIMARY KEY (b, a)) WITHOUT ROWID")
    conn.execute("CREATE TABLE wr_big (k TEXT PRIMARY KEY, body TEXT) WITHOUT ROWID")
    conn.execute("CREATE TABLE big (id INTEGER PRIMARY KEY, title TEXT, body TEXT, image BLOB)")
    fill_generic(conn, "wr_text", 400, rng)
    fill_generic(conn, "wr_pair", 400, rng)
    conn.execute("BEGIN")
    for i in range(12):
        conn.execute("INSERT INTO wr_big VALUES (?, ?)",
                     ("key %02d" % i, ("wr_big %d " % i) + token(rng, 1) * rng.randrange(300, 3000)))
    for i in range(30):
        conn.execute("INSERT INTO big VALUES (NULL, ?, ?, ?)",
                     ("big %d" % i, ("body %d " % i) + token(rng, 3) * rng.randrange(50, 3000),
                      rng.randbytes(rng.randrange(0, 30000))))
    for t in range(150):
        conn.execute("CREATE TABLE small_%03d (id INTEGER PRIMARY KEY, v TEXT)" % t)
        for i in range(3):
            conn.execute("INSERT INTO small_%03d VALUES (NULL, ?)" % t, ("small %d.%d" % (t, i),))
    conn.execute("COMMIT")
    conn.close()
    return {"note": "3 WITHOUT ROWID tables (one spilling), rows up to 70 KB on overflow pages, "
                    "150 small tables"}


def virtual_modules():
    """The virtual-table modules this Python's SQLite library has."""
    found = []
    conn = sqlite3.connect(":memory:")
    for module, args in (("fts5", "(a)"), ("fts4", "(a)"), ("rtree", "(id, x0, x1)")):
        try:
            conn.execute("CREATE VIRTUAL TABLE probe_%s USING %s%s" % (module, module, args))
            found.append(module)
        except sqlite3.Error:
            pass
    conn.close()
    return found


def build_virtual(path, rng):
    modules = virtual_modules()
    conn = connect(path)
    conn.execute("CREATE TABLE plain (id INTEGER PRIMARY KEY, v TEXT)")
    fill_generic(conn, "plain", 50, rng)
    conn.execute("BEGIN")
    if "fts5" in modules:
        conn.execute("CREATE VIRTUAL TABLE docs_fts5 USING fts5(title, body)")
        for i in range(100):
            conn.execute("INSERT INTO docs_fts5 VALUES (?, ?)", ("doc %d" % i, token(rng, 12)))
    if "fts4" in modules:
        conn.execute("CREATE VIRTUAL TABLE notes_fts4 USING fts4(subject, text)")
        for i in range(100):
            conn.execute("INSERT INTO notes_fts4 VALUES (?, ?)", ("subject %d" % i, token(rng, 10)))
    if "rtree" in modules:
        conn.execute("CREATE VIRTUAL TABLE boxes USING rtree(id, minX, maxX, minY, maxY)")
        for i in range(120):
            x, y = rng.uniform(-180, 170), rng.uniform(-90, 80)
            conn.execute("INSERT INTO boxes VALUES (?, ?, ?, ?, ?)",
                         (i + 1, x, x + rng.uniform(0, 10), y, y + rng.uniform(0, 10)))
    conn.execute("COMMIT")
    conn.close()
    missing = [m for m in ("fts5", "fts4", "rtree") if m not in modules]
    return {"note": "modules: %s%s" % (", ".join(modules) or "none",
                                       "; skipped (not in this Python's SQLite): " + ", ".join(missing)
                                       if missing else "")}


def build_damage_base(path, rng):
    """The database every damage case starts from: 1024-byte pages, so that
    the trees are deep, and tables of several shapes, two of them alike."""
    conn = connect(path, page_size=1024)
    conn.execute(ITEMS_SQL % "items")
    conn.execute("CREATE INDEX items_label ON items (label)")
    conn.execute("CREATE TRIGGER items_touch AFTER UPDATE ON items BEGIN "
                 "UPDATE items SET qty = qty WHERE 0; END")
    conn.execute("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT, since INTEGER)")
    conn.execute("CREATE TABLE orders (order_no INTEGER PRIMARY KEY, customer INTEGER, total REAL, "
                 "placed TEXT, status TEXT)")
    conn.execute("CREATE TABLE docs (id INTEGER PRIMARY KEY, title TEXT, body TEXT, image BLOB)")
    for twin in ("twin_a", "twin_b"):
        conn.execute("CREATE TABLE %s (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)" % twin)
        conn.execute("CREATE INDEX %s_name ON %s (name)" % (twin, twin))
    fill_items(conn, "items", 3000, rng)
    fill_generic(conn, "customers", 300, rng)
    fill_generic(conn, "orders", 400, rng)
    conn.execute("BEGIN")
    for i in range(40):
        conn.execute("INSERT INTO docs VALUES (NULL, ?, ?, ?)",
                     ("doc %d" % i, ("doc body %d " % i) + token(rng, 2) * rng.randrange(100, 900),
                      rng.randbytes(rng.randrange(0, 5000))))
    # Interleaved, so that the two tables' leaves alternate in the file.
    for i in range(600):
        for twin in ("twin_a", "twin_b"):
            conn.execute("INSERT INTO %s VALUES (NULL, ?, ?)" % twin,
                         ("%s %04d %s" % (twin, i, token(rng)), rng.randrange(1000)))
    conn.execute("COMMIT")
    conn.close()
    return {"note": "1024-byte pages: items (3000 rows, index, trigger), customers, orders, docs "
                    "(overflow), twin_a and twin_b (same shape, indexed)"}


def build_deleted_rows(path, rng):
    """Rows deleted with secure_delete off, from tables whose first column is
    an integer key, a text, a real and a blob; then new rows that overwrite
    part of the freed space."""
    conn = connect(path)
    conn.execute("CREATE TABLE del_int (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)")
    conn.execute("CREATE TABLE del_text (name TEXT, qty INTEGER, note TEXT)")
    conn.execute("CREATE TABLE del_real (r REAL, name TEXT, flag INTEGER)")
    conn.execute("CREATE TABLE del_blob (b BLOB, name TEXT, at REAL)")
    deleted = {}
    for table in ("del_int", "del_text", "del_real", "del_blob"):
        fill_generic(conn, table, 400, rng, tag=table)
        rowids = rng.sample([r for r, in conn.execute("SELECT rowid FROM %s ORDER BY rowid" % table)], 100)
        where = "WHERE rowid IN (%s)" % ",".join(map(str, rowids))
        deleted[table] = select_rows(conn, table, where)
        conn.execute("DELETE FROM %s %s" % (table, where))
        info = conn.execute("PRAGMA table_info(%s)" % table).fetchall()
        conn.execute("BEGIN")
        for i in range(30):
            row = [value_for(declared, table + " new", 1000 + i, rng) for _, _, declared, _, _, _ in info]
            if table == "del_int":
                row[0] = None
            conn.execute("INSERT INTO %s VALUES (%s)" % (table, ",".join("?" * len(row))), row)
        conn.execute("COMMIT")
    conn.close()
    return {"deleted": deleted, "note": "100 of 400 rows deleted from each of 4 tables (first column "
                                        "integer key, text, real, blob), then 30 new rows each"}


def drop_table(path, rng, kept_rows):
    """A table of 300 rows dropped, beside a table kept (if kept_rows)."""
    conn = connect(path)
    if kept_rows:
        conn.execute("CREATE TABLE kept (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)")
        fill_generic(conn, "kept", kept_rows, rng, tag="kept")
    conn.execute("CREATE TABLE gone (id INTEGER PRIMARY KEY, title TEXT, amount REAL, code TEXT)")
    fill_generic(conn, "gone", 300, rng, tag="gone")
    deleted = {"gone": select_rows(conn, "gone")}
    before = read_truth(conn)
    conn.execute("DROP TABLE gone")
    conn.close()
    where = "beside kept (%d rows)" % kept_rows if kept_rows else "the file's only table"
    return {"deleted": deleted, "before": before, "note": "table gone (300 rows) dropped, " + where}


def build_dropped_table(path, rng):
    return drop_table(path, rng, kept_rows=200)


def build_dropped_alone(path, rng):
    return drop_table(path, rng, kept_rows=0)


def build_vacuumed(path, rng):
    conn = connect(path)
    conn.execute("CREATE TABLE swept (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)")
    fill_generic(conn, "swept", 400, rng, tag="swept")
    where = "WHERE id % 2 = 0"
    deleted = {"swept": select_rows(conn, "swept", where)}
    conn.execute("DELETE FROM swept " + where)
    conn.execute("VACUUM")
    conn.close()
    return {"deleted": deleted, "note": "half the rows deleted, then VACUUM: none should come back"}


def build_wal(path, rng):
    """A WAL-mode database copied with its -wal while a connection holds
    commits that were never checkpointed: a new table, inserts, updates and
    deletes live only in the WAL. Rows the WAL replaced or deleted are the
    case's deleted rows (older versions)."""
    live = path + ".live"
    conn = connect(live)
    conn.execute("PRAGMA journal_mode=WAL")
    conn.execute("PRAGMA wal_autocheckpoint=0")
    conn.execute("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT, since INTEGER)")
    conn.execute("CREATE TABLE orders (order_no INTEGER PRIMARY KEY, customer INTEGER, total REAL, "
                 "placed TEXT, status TEXT)")
    fill_generic(conn, "customers", 200, rng, tag="customer")
    fill_generic(conn, "orders", 300, rng, tag="order")
    conn.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    before = {t: select_rows(conn, t) for t in ("customers", "orders")}
    # From here on, everything stays in the WAL.
    conn.execute("CREATE TABLE audit (id INTEGER PRIMARY KEY, at TEXT, what TEXT)")
    fill_generic(conn, "audit", 300, rng, tag="audit")
    fill_generic(conn, "orders", 250, rng, tag="order new")
    inserted = select_rows(conn, "orders")
    conn.execute("UPDATE customers SET city = city || ' (moved)', since = since + 1 WHERE id % 4 = 0")
    conn.execute("DELETE FROM orders WHERE rowid IN (SELECT rowid FROM orders ORDER BY rowid LIMIT 40)")
    truth = read_truth(conn)
    after = {t: set(map(typed_row, select_rows(conn, t))) for t in ("customers", "orders")}
    deleted = {t: [r for r in rows if typed_row(r) not in after[t]] for t, rows in before.items()}
    # Rows committed in the WAL and deleted by a later commit there are older
    # versions as well.
    known = set(map(typed_row, before["orders"]))
    deleted["orders"] += [r for r in inserted
                          if typed_row(r) not in after["orders"] and typed_row(r) not in known]
    shutil.copyfile(live, path)
    shutil.copyfile(live + "-wal", path + "-wal")
    conn.close()
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(live + suffix):
            os.remove(live + suffix)
    frames = (os.path.getsize(path + "-wal") - 32) // (4096 + 24)
    return {"truth": truth, "deleted": deleted, "files": [path, path + "-wal"],
            "note": "%d WAL frames not checkpointed: new table, inserts, updates, deletes" % frames}


# ----------------------------------------------------------------------------
# Damage: each function changes a DbImage of the original in place (or
# returns new bytes) and says what it did. roots maps every object of the
# original to its root page, read through the library.

def zero_page(image, page):
    start = image.page_start(page)
    image.data[start:start + image.page_size] = bytes(image.page_size)


def damage_zero_leaf(image, roots, rng):
    leaves = image.leaves(roots["items"])
    page = leaves[len(leaves) // 2]
    rows = len(image.cell_offsets(page))
    zero_page(image, page)
    return "items leaf page %d zeroed (%d rows gone)" % (page, rows)


def damage_zero_interior(image, roots, rng):
    root = roots["items"]
    interior = [p for p, depth, kind in image.tree(root) if kind == INTERIOR_TABLE and p != root]
    if not interior:
        raise RuntimeError("items has no interior page below its root")
    page = interior[len(interior) // 2]
    rows = image.rows_under(page)
    zero_page(image, page)
    return "items interior page %d zeroed (%d rows on the leaves below it)" % (page, rows)


def damage_root_to_index(image, roots, rng):
    at, size = image.root_field("items")
    image.write_int(at, size, roots["items_label"])
    return "items root %d -> %d (the root of index items_label)" % (roots["items"], roots["items_label"])


def damage_swap_roots(image, roots, rng):
    a, b = image.root_field("customers"), image.root_field("orders")
    image.write_int(a[0], a[1], roots["orders"])
    image.write_int(b[0], b[1], roots["customers"])
    return "customers root %d and orders root %d swapped" % (roots["customers"], roots["orders"])


def damage_garbage_sql(image, roots, rng):
    serial, _, at, size = image.schema_fields("items")[4]
    if serial < 13 or serial % 2 == 0:
        raise ValueError("the sql field of items is not a text")
    alphabet = b"abcdefghijklmnopqrstuvwxyz0123456789 ,.;:!?#%&*+-=<>{}~^@$"
    image.data[at:at + size] = bytes(rng.choice(alphabet) for _ in range(size))
    return "CREATE TABLE text of items (%d bytes) overwritten with garbage" % size


def damage_freeblock_into_cell(image, roots, rng):
    pages = image.leaves(roots["items"])
    chosen = rng.sample(pages, 3)
    for page in chosen:
        cells = image.cell_offsets(page)
        cell = cells[len(cells) // 2]
        image.put_u16(image.header_at(page) + 1, cell - image.page_start(page) + 4)
    return "first free-block pointer of items leaves %s points 4 bytes into a live cell" % (
        ", ".join(map(str, sorted(chosen))))


def damage_overflow_to_btree(image, roots, rng):
    target = image.leaves(roots["items"])[3]
    spilled = [image.table_cell(c) for p in image.leaves(roots["docs"]) for c in image.cell_offsets(p)]
    spilled = [c for c in spilled if c["overflow_at"] is not None]
    chosen = rng.sample(spilled, 3)
    for cell in chosen:
        image.put_u32(cell["overflow_at"], target)
    return "overflow pointers of docs rows %s point at items leaf page %d" % (
        ", ".join(str(c["rowid"]) for c in chosen), target)


def damage_truncate(image, roots, rng):
    size = len(image.data) // 2 + 300
    del image.data[size:]
    return "cut at %d bytes (mid-page)" % size


def damage_zero_header(image, roots, rng):
    image.data[0:100] = bytes(100)
    return "the 100-byte file header zeroed"


def damage_garbage_prefix(image, roots, rng):
    image.data[0:0] = rng.randbytes(1000)
    return "1000 random bytes put before the file"


def damage_byte_flips(image, roots, rng):
    pages = sorted(rng.sample(range(2, image.page_count() + 1), 6))
    for page in pages:
        start = image.page_start(page)
        for offset in rng.sample(range(image.page_size), 10):
            image.data[start + offset] ^= rng.randrange(1, 256)
    return "10 random bytes flipped on each of pages %s" % ", ".join(map(str, pages))


def damage_orphan_twins(image, roots, rng):
    notes = []
    for twin in ("twin_a", "twin_b"):
        root = roots[twin]
        if image.page_type(root) != INTERIOR_TABLE:
            raise RuntimeError(twin + " has no interior root")
        notes.append("%s root %d (%d leaves)" % (twin, root, len(image.leaves(root))))
        zero_page(image, root)
    return "interior roots zeroed, leaves orphaned: " + ", ".join(notes)


# ----------------------------------------------------------------------------
# The cases: (name, kind, builder, damage). Cases with the same builder share
# one original.

CASES = [
    ("healthy-names", "healthy", build_hard_names, None),
    ("healthy-rowid-alias", "healthy", build_rowid_alias, None),
    ("healthy-short-records", "healthy", build_short_records, None),
    ("healthy-shapes", "healthy", build_shapes, None),
    ("healthy-virtual", "healthy", build_virtual, None),
    ("zeroed-leaf", "damaged", build_damage_base, damage_zero_leaf),
    ("zeroed-interior", "damaged", build_damage_base, damage_zero_interior),
    ("root-to-index", "damaged", build_damage_base, damage_root_to_index),
    ("swapped-roots", "damaged", build_damage_base, damage_swap_roots),
    ("garbage-sql", "damaged", build_damage_base, damage_garbage_sql),
    ("freeblock-into-cell", "damaged", build_damage_base, damage_freeblock_into_cell),
    ("overflow-to-btree", "damaged", build_damage_base, damage_overflow_to_btree),
    ("truncated", "damaged", build_damage_base, damage_truncate),
    ("header-zeroed", "damaged", build_damage_base, damage_zero_header),
    ("garbage-prefix", "damaged", build_damage_base, damage_garbage_prefix),
    ("byte-flips", "damaged", build_damage_base, damage_byte_flips),
    ("orphan-twins", "damaged", build_damage_base, damage_orphan_twins),
    ("deleted-rows", "deleted", build_deleted_rows, None),
    ("dropped-table", "deleted", build_dropped_table, None),
    ("dropped-alone", "deleted", build_dropped_alone, None),
    ("vacuumed", "deleted", build_vacuumed, None),
    ("wal-uncheckpointed", "wal", build_wal, None),
]


# ----------------------------------------------------------------------------
# Truth: every table's rows as the library reads them, with the shapes a
# record of the row can take in lost_and_found.

def text_value(raw):
    return ("t", bytes(raw))


def typed(value):
    """A value with its storage class: 1, 1.0, '1' and x'31' all differ."""
    if isinstance(value, tuple):
        return value  # a text, from text_value
    if value is None:
        return ("n",)
    if isinstance(value, int):
        return ("i", value)
    if isinstance(value, float):
        return ("r", value)
    if isinstance(value, str):
        return ("t", value.encode("utf-8"))
    return ("b", bytes(value))


def typed_row(row):
    return tuple(typed(v) for v in row)


NULL = ("n",)


def stored_real(value):
    """A real as a record may store it: one without a fractional part as an integer."""
    if value[0] == "r" and value[1] == int(value[1]) and abs(value[1]) < 1 << 63:
        return ("i", int(value[1]))
    return value


def strip_nulls(values):
    values = list(values)
    while values and values[-1] == NULL:
        values.pop()
    return tuple(values)


class TableTruth:
    def __init__(self, name, columns, counted):
        self.name = name
        self.columns = columns
        self.counted = counted  # False for the shadow tables of virtual tables
        self.alias = None  # index of the rowid alias column
        self.record_order = None  # WITHOUT ROWID: column indexes in record order
        self.defaults = [None] * len(columns)
        self.live = []  # typed rows
        self.deleted = []

    def forms(self, row):
        """The ways a record of this row can read when a tool cannot tell its
        table: all values; the alias column as the NULL its record holds; the
        columns in record order; reals without a fractional part as the
        integers the record stores (a column's REAL affinity turns them back);
        trailing fields that a record written before ALTER TABLE ... ADD
        COLUMN lacks. Trailing NULLs never count."""
        found = {strip_nulls(row)}
        record = list(row)
        if self.alias is not None:
            record[self.alias] = NULL
        order = self.record_order or list(range(len(record)))
        record = [record[i] for i in order]
        for fields in (record, [stored_real(v) for v in record]):
            found.add(strip_nulls(fields))
            k = len(fields)
            while k > 0 and fields[k - 1] in (NULL, self.defaults[order[k - 1]]):
                k -= 1
                found.add(strip_nulls(fields[:k]))
        return found


def object_list(conn):
    """(name, type) of every table, virtual and shadow table, internal ones left out."""
    return [(name, kind) for _, name, kind, _, _, _ in conn.execute("PRAGMA table_list")
            if kind in ("table", "virtual", "shadow") and not name.lower().startswith("sqlite_")]


def typed_select(conn, sql):
    """(column names, typed rows) of a query; texts keep their bytes."""
    conn.text_factory = text_value
    try:
        cursor = conn.execute(sql)
        return [d[0] for d in cursor.description], [typed_row(r) for r in cursor.fetchall()]
    finally:
        conn.text_factory = str


def read_truth(conn):
    truth = {}
    listed = {name: (kind, wr) for _, name, kind, _, wr, _ in conn.execute("PRAGMA main.table_list")}
    for name, kind in object_list(conn):
        columns, rows = typed_select(conn, "SELECT * FROM %s" % qi(name))
        table = TableTruth(name, columns, counted=kind != "shadow")
        table.live = rows
        if kind != "virtual":
            info = conn.execute("PRAGMA table_xinfo(%s)" % qi(name)).fetchall()
            for i, column in enumerate(info):
                if column[4] is not None and i < len(columns):
                    try:
                        table.defaults[i] = typed(conn.execute("SELECT " + column[4]).fetchone()[0])
                    except sqlite3.Error:
                        pass
            if listed[name][1]:
                pk_index = [n for _, n, _, origin, _ in conn.execute("PRAGMA index_list(%s)" % qi(name))
                            if origin == "pk"]
                if pk_index:
                    cids = [cid for _, cid, *_ in conn.execute("PRAGMA index_xinfo(%s)" % qi(pk_index[0]))]
                    if sorted(cids) == list(range(len(columns))):
                        table.record_order = cids
            else:
                for i, column in enumerate(columns):
                    plan = conn.execute("EXPLAIN SELECT %s FROM %s NOT INDEXED"
                                        % (qi(column), qi(name))).fetchall()
                    if any(step[1] == "Rowid" for step in plan):
                        table.alias = i
        truth[name] = table
    return truth


def read_truth_of(path):
    conn = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return read_truth(conn)
    finally:
        conn.close()


def roots_of(path):
    conn = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return dict(conn.execute("SELECT name, rootpage FROM sqlite_schema"))
    finally:
        conn.close()


def marker(row):
    """The row's longest text or blob of at least 8 bytes, as stored."""
    best = b""
    for value in row:
        if value[0] in ("t", "b") and len(value[1]) > len(best):
            best = value[1]
    return best if len(best) >= 8 else None


# ----------------------------------------------------------------------------
# Running the tools.

def run_ours(tool, damaged, out):
    command = [tool, "-y", "-q", "-o", out, damaged]
    return run(command, shell=False)


def run_recover(shell, sqlite3_cli, damaged, out):
    command = "'%s' '%s' .recover | '%s' '%s'" % (shell, damaged, sqlite3_cli, out)
    return run(command, shell=True)


def run(command, shell):
    start = time.perf_counter()
    try:
        done = subprocess.run(command, shell=shell, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TOOL_TIMEOUT)
        code, error = done.returncode, done.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        code, error = "timeout", "timed out after %d s" % TOOL_TIMEOUT
    return {"exit": code, "seconds": round(time.perf_counter() - start, 3),
            "stderr": error.strip()[-600:]}


# ----------------------------------------------------------------------------
# Comparing an output with the truth.

class RowPool:
    """The original rows not yet claimed by an output row, by every form."""

    def __init__(self, truth, kind):
        self.by_form = {}
        self.claimed = set()
        for table in truth.values():
            rows = table.live if kind == "live" else table.deleted
            for i, row in enumerate(rows):
                for form in table.forms(row):
                    self.by_form.setdefault(form, []).append((table.name, i))

    def claim(self, form, prefer=None):
        """Claims an unclaimed row with this form (of table prefer if it can)."""
        candidates = [c for c in self.by_form.get(form, ()) if c not in self.claimed]
        if not candidates:
            return None
        chosen = next((c for c in candidates if c[0] == prefer), candidates[0])
        self.claimed.add(chosen)
        return chosen


def output_tables(conn, unreadable):
    """{name: (columns, typed rows)} of an output database; the tables that
    cannot be read are named in unreadable."""
    tables = {}
    for name, _ in object_list(conn):
        try:
            tables[name] = typed_select(conn, "SELECT * FROM %s" % qi(name))
        except sqlite3.Error as e:
            unreadable.append("%s: %s" % (name, e))
    return tables


def integrity(path):
    try:
        conn = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        result = [r[0] for r in conn.execute("PRAGMA integrity_check").fetchall()]
        conn.close()
    except sqlite3.Error as e:
        return "FAILED: " + str(e)
    return "ok" if result == ["ok"] else "FAILED: " + "; ".join(map(str, result[:3]))


def project(truth_table, columns, row):
    """An output row in the original table's column order: by name where the
    output has every column, else by position."""
    if len(columns) >= len(truth_table.columns):
        places = {c.lower(): i for i, c in enumerate(columns)}
        if all(c.lower() in places for c in truth_table.columns):
            return tuple(row[places[c.lower()]] for c in truth_table.columns)
    row = tuple(row[:len(truth_table.columns)])
    return row + (NULL,) * (len(truth_table.columns) - len(row))


def classify(name, columns, truth):
    lower = name.lower()
    if name in truth:
        return "table", truth[name]
    by_lower = {n.lower(): t for n, t in truth.items()}
    if lower in by_lower:
        return "table", by_lower[lower]
    if lower.startswith("lost_and_found"):
        return "lost", None
    if lower.endswith("_deleted") and location_columns(columns):
        return "deleted", by_lower.get(lower[:-len("_deleted")])
    return "other", None


def location_columns(columns):
    """How many columns a deleted table ends with that say where each row was
    found (page, offset, source and, when given, confidence); 0 for none."""
    lower = [c.lower() for c in columns]
    for wanted in (["page", "offset", "source", "confidence"], ["page", "offset", "source"]):
        if lower[-len(wanted):] == wanted:
            return len(wanted)
    return 0


def lost_values(columns, row):
    """The record fields of a lost_and_found row: the columns from c0 on (ours
    lead with page, cell, rowid; .recover's with rootpgno, pgno, nfield, id)."""
    lower = [c.lower() for c in columns]
    first = lower.index("c0") if "c0" in lower else 0
    return strip_nulls(row[first:])


def compare(truth, out_path):
    """The counts of one output against the truth of its case."""
    result = {"live_total": sum(len(t.live) for t in truth.values() if t.counted),
              "live_exact": 0, "lost": 0, "elsewhere": 0, "phantoms": 0, "deleted_phantoms": 0,
              "deleted_found": 0, "stale": 0, "tables": {}, "phantom_samples": []}
    for t in truth.values():
        if t.counted:
            result["tables"][t.name] = {"total": len(t.live), "exact": 0}
    if not os.path.exists(out_path):
        result["integrity"] = "no output"
        return result
    result["integrity"] = integrity(out_path)
    try:
        conn = sqlite3.connect("file:%s?mode=ro" % out_path, uri=True)
        unreadable = []
        tables = output_tables(conn, unreadable)
        conn.close()
        if unreadable:
            result["unreadable"] = unreadable
    except sqlite3.Error as e:
        result["read_error"] = str(e)
        return result
    every_form = set()
    for t in truth.values():
        for row in t.live + t.deleted:
            every_form |= t.forms(row)
    live, deleted = RowPool(truth, "live"), RowPool(truth, "deleted")

    # Whole rows in the table of the same name come first.
    leftovers = []  # (output table, values) of the rows that are not exact
    for name, (columns, rows) in tables.items():
        kind, table = classify(name, columns, truth)
        if kind != "table":
            continue
        want = {}
        for i, row in enumerate(table.live):
            want.setdefault(row, []).append(i)
        for row in rows:
            values = project(table, columns, row)
            if want.get(values):
                live.claimed.add((table.name, want[values].pop()))
                if table.counted:
                    result["live_exact"] += 1
                    result["tables"][table.name]["exact"] += 1
            else:
                leftovers.append((name, strip_nulls(values)))
    # Then the deleted tables, lost_and_found and the rest.
    for name, (columns, rows) in tables.items():
        kind, table = classify(name, columns, truth)
        for row in rows:
            if kind == "deleted":
                values = strip_nulls(row[:len(columns) - location_columns(columns)])
                if deleted.claim(values, table.name if table else None):
                    result["deleted_found"] += 1
                elif values not in every_form:
                    phantom(result, name, values)
                    result["deleted_phantoms"] += 1
            elif kind == "lost":
                values = lost_values(columns, row)
                if claim_counted(live, values, truth):
                    result["lost"] += 1
                elif deleted.claim(values):
                    result["deleted_found"] += 1
                elif values not in every_form:
                    phantom(result, name, values)
            elif kind == "other":
                leftovers.append((name, strip_nulls(row)))
    for name, values in leftovers:
        if claim_counted(live, values, truth, name):
            result["elsewhere"] += 1
        elif deleted.claim(values, name):
            result["stale"] += 1
        elif values not in every_form:
            phantom(result, name, values)
    return result


def phantom(result, table, values):
    """Counts a phantom row and keeps the first few, shortened, for the JSON."""
    result["phantoms"] += 1
    if len(result["phantom_samples"]) < 5:
        shown = [v[1][:40].decode("utf-8", "replace") if v[0] == "t" else
                 v[1][:16].hex() if v[0] == "b" else v[1] if len(v) > 1 else None for v in values]
        result["phantom_samples"].append({"table": table, "values": shown})


def claim_counted(pool, values, truth, prefer=None):
    """Claims a live row; True when it belongs to a counted table."""
    claimed = pool.claim(values, prefer)
    return claimed is not None and truth[claimed[0]].counted


# ----------------------------------------------------------------------------
# The run.

def build_case(name, builder, damage, folder, args, shared):
    """Makes a case's original and damaged files; returns (truth, damaged
    path, what the original holds, what the damage did). Cases with the same
    builder share one original."""
    key = builder.__name__
    if key not in shared:
        original = os.path.join(args.work, "originals", key + ".db")
        os.makedirs(os.path.dirname(original), exist_ok=True)
        remove_db(original)
        extras = builder(original, random.Random("%d %s" % (args.seed, key)))
        truth = extras.get("truth") or read_truth_of(original)
        for table, rows in extras.get("deleted", {}).items():
            if table not in truth:  # dropped: its shape as it was
                truth[table] = extras["before"][table]
                truth[table].live = []
            truth[table].deleted = [typed_row(r) for r in rows]
        shared[key] = (original, extras, truth)
    original, extras, truth = shared[key]
    damaged = os.path.join(folder, "damaged.db")
    files = extras.get("files", [original])
    for source in files:
        shutil.copyfile(source, damaged + source[len(original):])
    done = None
    if damage:
        with open(damaged, "rb") as f:
            image = DbImage(f.read())
        done = damage(image, roots_of(original), random.Random("%d %s" % (args.seed, name)))
        with open(damaged, "wb") as f:
            f.write(image.data)
    return truth, damaged, extras.get("note"), done


def surviving(truth, damaged):
    """How many deleted rows still have their marker bytes in the damaged
    file (and its -wal), and how many have no marker to look for."""
    data = b""
    for suffix in ("", "-wal"):
        if os.path.exists(damaged + suffix):
            with open(damaged + suffix, "rb") as f:
                data += f.read()
    found = unmarked = 0
    for table in truth.values():
        for row in table.deleted:
            mark = marker(row)
            if mark is None:
                unmarked += 1
            elif mark in data:
                found += 1
    return found + unmarked, unmarked


def remove_db(path):
    for suffix in ("", "-wal", "-shm", "-journal"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)


def tool_copy(damaged, folder):
    """A copy of the damaged file (and its -wal) for one tool: a tool that
    opens it through the library may checkpoint the WAL on closing."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, os.path.basename(damaged))
    for suffix in ("", "-wal"):
        if os.path.exists(damaged + suffix):
            shutil.copyfile(damaged + suffix, target + suffix)
    return target


def measure_case(name, kind, builder, damage, args, shared):
    folder = os.path.join(args.work, "cases", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    truth, damaged, original, done = build_case(name, builder, damage, folder, args, shared)
    deleted_total = sum(len(t.deleted) for t in truth.values())
    survive, unmarked = surviving(truth, damaged)
    case = {"name": name, "kind": kind, "original": original, "damage": done,
            "deleted_total": deleted_total,
            "deleted_surviving": survive, "deleted_unmarked": unmarked, "tools": {}}
    runs = [(OURS, lambda source, out: run_ours(args.tool, source, out))]
    if args.recover_shell:
        runs.append((RECOVER, lambda source, out: run_recover(args.recover_shell, args.sqlite3,
                                                              source, out)))
    for tool, runner in runs:
        where = os.path.join(folder, tool.strip("."))
        source = tool_copy(damaged, where)
        out = os.path.join(where, "out.db")
        ran = runner(source, out)
        ran["stderr"] = ran["stderr"].replace(where + os.sep, "")
        result = compare(truth, out)
        result.update(ran)
        case["tools"][tool] = result
    if not args.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return case


def percent(part, whole):
    return 100.0 * part / whole if whole else 100.0


def case_line(case, tool):
    r = case["tools"][tool]
    if case["deleted_total"]:
        deleted = "%d/%d of %d" % (r["deleted_found"], case["deleted_surviving"], case["deleted_total"])
    else:
        deleted = "-"
    integrity = r["integrity"] if r["integrity"] in ("ok", "no output") else "FAILED"
    share = "%6.1f%%" % percent(r["live_exact"], r["live_total"]) if r["live_total"] else "      -"
    return "%-22s %-9s %5d/%-5d %s %6d %5d %6d  %-17s %5d  %s" % (
        case["name"], tool, r["live_exact"], r["live_total"], share,
        r["lost"], r["elsewhere"], r["phantoms"], deleted, r["stale"], integrity)


def totals_of(cases, tool):
    total = {"live_total": 0, "live_exact": 0, "lost": 0, "elsewhere": 0, "phantoms": 0,
             "deleted_phantoms": 0, "deleted_found": 0, "deleted_surviving": 0, "stale": 0,
             "outputs": 0, "integrity_ok": 0, "wal_total": 0, "wal_exact": 0}
    for case in cases:
        r = case["tools"].get(tool)
        if r is None:
            continue
        for key in ("live_total", "live_exact", "lost", "elsewhere", "phantoms", "stale"):
            total[key] += r[key]
        if case["kind"] == "deleted":
            total["deleted_found"] += r["deleted_found"]
            total["deleted_surviving"] += case["deleted_surviving"]
            total["deleted_phantoms"] += r["deleted_phantoms"]
        if case["kind"] == "wal":
            total["wal_total"] += r["live_total"]
            total["wal_exact"] += r["live_exact"]
        if r["integrity"] != "no output":
            total["outputs"] += 1
            total["integrity_ok"] += r["integrity"] == "ok"
    return total


def goals(cases, have_recover):
    ours = totals_of(cases, OURS)
    theirs = totals_of(cases, RECOVER) if have_recover else None
    rows = []
    ours_live = percent(ours["live_exact"], ours["live_total"])
    their_live = " (.recover %.1f %%)" % percent(theirs["live_exact"], theirs["live_total"]) if theirs else ""
    rows.append(("live rows exact >= 95 %", "%.1f %%%s" % (ours_live, their_live), ours_live >= 95))
    if theirs:
        rows.append(("phantom rows <= .recover's", "%d (.recover %d)" % (ours["phantoms"], theirs["phantoms"]),
                     ours["phantoms"] <= theirs["phantoms"]))
    rows.append(("every output passes integrity_check",
                 "%d of %d outputs" % (ours["integrity_ok"], ours["outputs"]),
                 ours["integrity_ok"] == ours["outputs"] and ours["outputs"] > 0))
    if ours["deleted_surviving"]:
        recall = percent(ours["deleted_found"], ours["deleted_surviving"])
        their_recall = " (.recover %.1f %%)" % percent(theirs["deleted_found"], theirs["deleted_surviving"]) \
            if theirs else ""
        rows.append(("deleted recall >= 95 % of surviving", "%.1f %% (%d/%d)%s" % (
            recall, ours["deleted_found"], ours["deleted_surviving"], their_recall), recall >= 95))
    rows.append(("deleted-record phantoms = 0", "%d" % ours["deleted_phantoms"], ours["deleted_phantoms"] == 0))
    if ours["wal_total"]:
        rows.append(("WAL: every committed row exact", "%d/%d" % (ours["wal_exact"], ours["wal_total"]),
                     ours["wal_exact"] == ours["wal_total"]))
    return rows


def report(cases, have_recover, recover_note):
    tools = [OURS] + ([RECOVER] if have_recover else [])
    print("%-22s %-9s %11s %7s %6s %5s %6s  %-17s %5s  %s" % (
        "case", "tool", "live exact", "", "lost", "else", "phant", "deleted f/surv/all",
        "stale", "integrity"))
    for case in cases:
        for tool in tools:
            print(case_line(case, tool))
    print()
    for tool in tools:
        t = totals_of(cases, tool)
        print("total %-9s live exact %d/%d (%.1f %%), lost_and_found %d, elsewhere %d, phantoms %d, "
              "stale %d, deleted %d/%d surviving, integrity ok %d/%d" % (
                  tool, t["live_exact"], t["live_total"], percent(t["live_exact"], t["live_total"]),
                  t["lost"], t["elsewhere"], t["phantoms"], t["stale"], t["deleted_found"],
                  t["deleted_surviving"], t["integrity_ok"], t["outputs"]))
    if recover_note:
        print(recover_note)
    print()
    print("goals (korvel-recover):")
    for label, value, met in goals(cases, have_recover):
        print("  %-37s %-38s %s" % (label, value, "met" if met else "NOT met"))
    print()
    print("cases:")
    bases = []
    for case in cases:
        if case["damage"] and case["original"] not in bases:
            bases.append(case["original"])
            print("  %-22s %s" % ("(damaged cases)", "start from: " + case["original"]))
    for case in cases:
        failures = ["%s: exit %s%s" % (tool, r["exit"], (" (" + r["stderr"].splitlines()[-1][-100:] + ")")
                                       if r["stderr"] else "")
                    for tool, r in case["tools"].items() if r["exit"] != 0]
        integrity = ["%s integrity: %s" % (tool, r["integrity"])
                     for tool, r in case["tools"].items() if r["integrity"].startswith("FAILED")]
        said = case["damage"] or case["original"] or "-"
        print("  %-22s %s" % (case["name"], "; ".join([said] + failures + integrity)))
    print("(deleted rows 'surviving': their longest text or blob still occurs in the damaged file;"
          " rows without one count as surviving)")


def find_recover_shell(path):
    """The shell with .recover, built once with the team's script if missing."""
    if os.access(path, os.X_OK):
        return path, None
    if os.access(BUILD_RECOVER_SHELL, os.X_OK):
        subprocess.run([BUILD_RECOVER_SHELL], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.access(path, os.X_OK):
            return path, None
    return None, "(no shell with .recover at %s: only korvel-recover measured)" % path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="korvel-recover")
    parser.add_argument("--work", default="bench-quality-work")
    parser.add_argument("--case", help="only the cases whose names contain this")
    parser.add_argument("--keep", action="store_true", help="keep the work files")
    parser.add_argument("--json", help="write the per-case results here")
    parser.add_argument("--recover-shell", default=DEFAULT_RECOVER_SHELL)
    parser.add_argument("--sqlite3", default="sqlite3")
    parser.add_argument("--seed", type=int, default=20261213)
    args = parser.parse_args()

    args.work = os.path.abspath(args.work)
    args.tool = os.path.abspath(args.tool)
    args.recover_shell, recover_note = find_recover_shell(args.recover_shell)
    args.sqlite3 = shutil.which(args.sqlite3) or args.recover_shell or args.sqlite3
    modules = virtual_modules()
    if len(modules) < 3:
        print("note: this Python's SQLite lacks %s; those virtual tables are left out"
              % ", ".join(m for m in ("fts5", "fts4", "rtree") if m not in modules))
    chosen = [c for c in CASES if not args.case or args.case in c[0]]
    if not chosen:
        sys.exit("no case matches %r" % args.case)
    shutil.rmtree(os.path.join(args.work, "originals"), ignore_errors=True)
    started = time.perf_counter()
    shared, cases = {}, []
    for name, kind, builder, damage in chosen:
        cases.append(measure_case(name, kind, builder, damage, args, shared))
        print("  %s done" % name, file=sys.stderr)
    if not args.keep:
        shutil.rmtree(os.path.join(args.work, "originals"), ignore_errors=True)
    report(cases, args.recover_shell is not None, recover_note)
    print("%d cases in %.1f s (seed %d)" % (len(cases), time.perf_counter() - started, args.seed))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"seed": args.seed, "cases": cases,
                       "totals": {tool: totals_of(cases, tool) for tool in (OURS, RECOVER)},
                       "goals": [{"goal": g, "value": v, "met": m}
                                 for g, v, m in goals(cases, args.recover_shell is not None)]},
                      f, indent=1, ensure_ascii=False)


if __name__ == "__main__":
    main()
