#!/usr/bin/env python3
"""Damaged and hostile inputs run through the program, to be run by hand or nightly (not in CI).

Simulates a small mission, makes its orthos and heat maps once, then generates CASES damaged
variants of each input kind and runs the program on each:

  logs      the runs' logs: cut short, bit flips, navigation words at extremes or jumping,
            constant or backward line counters, bytes of one value
  hdr       the elevation header: numbers at extremes, unknown sizes, missing or doubled lines
  blw       the elevation world file: zero, huge, NaN or rotated terms, too few numbers
  bil       the elevation data: cut short, one value everywhere (also as 32/64-bit rasters)
  profile   the settings file read by `scan`: byte-order mark, binary junk, long lines
  shapes    the map layers (GeoData/*.shp, .shx) the mosaic draws
  orthos    the ortho TIFFs the mosaic composites
  heat      the runs' heat GeoPackages the mission heat map merges

It reports, per case: a sanitizer report, a hang (timeout), an exit status outside 0/1/3, a
product with an unreadable or absurd georeference (gdalinfo), and status 0 with a product or
file that was asked for missing. The cases are reproducible from --seed; each failing case's
directory is kept under --work with the command that ran (cmd.txt) and its output (out.txt).

  scripts/fuzz_inputs.py --program build-asan/cindral-ground --cases 300
  scripts/fuzz_inputs.py --kinds logs,heat --cases 20 --seed 7
"""

import argparse
import json
import math
import os
import random
import shutil
import sqlite3
import struct
import subprocess
import sys
import time

GROUP = "250815_1420_SimFire"
RUNS = [GROUP + "_1", GROUP + "_2"]
RECORD = 8560
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                   "runtime error:", "MemorySanitizer")
KINDS = ["logs", "hdr", "blw", "bil", "profile", "shapes", "orthos", "heat"]
EXTREME_INTS = [0, -1, 1, 2**31 - 1, -2**31, 2**30, 95 * 3600000, -95 * 3600000,
                40 * 3600000, 180 * 3600000 - 1]
EXTREME_TEXT = ["0", "-1", "2147483647", "-2147483648", "99999999999999", "nan", "inf", "-inf",
                "1e308", "-1e308", "1e-320", "abc", "", "0x10", "12", "64", "32"]


def run(cmd, timeout, env=None, cwd=None):
    start = time.time()
    try:
        p = subprocess.run(cmd, shell=True, capture_output=True, timeout=timeout, env=env,
                           cwd=cwd)
        out = p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace")
        return p.returncode, out, time.time() - start
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace") + (e.stderr or b"").decode(
            "utf-8", "replace")
        return None, out, time.time() - start


# ---- mutations of each kind (each takes the case directory and a random generator)


def flip_bits(data, rng, count, lo=0, hi=None):
    hi = len(data) if hi is None else min(hi, len(data))
    for _ in range(count):
        if hi <= lo:
            return
        at = rng.randrange(lo, hi)
        data[at] ^= 1 << rng.randrange(8)


def mutate_log(case, rng):
    path = os.path.join(case["disc"], RUNS[0] + ".plf")
    data = bytearray(open(path, "rb").read())
    records = len(data) // RECORD
    choice = rng.randrange(10)
    what = ""
    if choice == 0:
        cut = rng.choice([1, RECORD // 2, RECORD - 1, rng.randrange(len(data))])
        data = data[:max(0, len(data) - cut)]
        what = "cut %d bytes" % cut
    elif choice == 1:
        data = data[:RECORD * rng.choice([1, 2])]
        what = "one or two records"
    elif choice == 2:
        n = rng.choice([1, 10, 500])
        flip_bits(data, rng, n)
        what = "%d bit flips" % n
    elif choice == 3:
        n = rng.choice([1, 20, 500])
        for _ in range(n):
            r = rng.randrange(records)
            flip_bits(data, rng, 1, r * RECORD + 100, r * RECORD + 144)
        what = "%d navigation bit flips" % n
    elif choice == 4:
        field = rng.choice([112, 116, 120])  # latitude, longitude, altitude
        value = rng.choice(EXTREME_INTS)
        rows = [rng.randrange(records)] if rng.random() < 0.5 else range(records)
        for r in rows:
            struct.pack_into("<i", data, r * RECORD + field, value)
        what = "field %d = %d in %d records" % (field, value, len(rows))
    elif choice == 5:
        # The line counter held, run backwards or jumping.
        mode = rng.randrange(3)
        for r in range(records):
            v = [7, records - r, r * 1000003][mode]
            struct.pack_into("<I", data, r * RECORD + 0, v & 0xFFFFFFFF)
        what = "line counter mode %d" % mode
    elif choice == 6:
        byte = rng.choice([0x00, 0xFF, 0x7F, 0x80])
        data = bytearray([byte]) * len(data)
        what = "all bytes 0x%02x" % byte
    elif choice == 7:
        data = bytearray(rng.randbytes(rng.choice([RECORD, 3 * RECORD, 8553])))
        what = "random bytes"
    elif choice == 8:
        # Every word of one record at random.
        r = rng.randrange(records)
        data[r * RECORD:(r + 1) * RECORD] = rng.randbytes(RECORD)
        what = "record %d random" % r
    else:
        for r in range(records):
            struct.pack_into("<i", data, r * RECORD + 116, 180 * 3600000 - 1000 * r)
        what = "longitude at 180"
    open(path, "wb").write(data)
    return what


def mutate_hdr(case, rng):
    path = os.path.join(case["disc"], GROUP + ".hdr")
    lines = open(path, "rb").read().decode("latin-1").splitlines()
    what = []
    for _ in range(rng.randrange(1, 4)):
        choice = rng.randrange(6)
        if choice == 0 and lines:
            i = rng.randrange(len(lines))
            key = lines[i].split()[0] if lines[i].split() else "x"
            lines[i] = key + " " + rng.choice(EXTREME_TEXT)
            what.append(lines[i])
        elif choice == 1 and lines:
            what.append("dropped " + lines.pop(rng.randrange(len(lines))))
        elif choice == 2 and lines:
            lines.append(rng.choice(lines))
            what.append("doubled a line")
        elif choice == 3:
            lines.insert(0, "\ufeff")
            what.append("byte-order mark")
        elif choice == 4:
            lines.append("comment " + "x" * rng.choice([300, 70000]))
            what.append("long line")
        else:
            lines.append(rng.choice(["nbits 32", "nbits 64", "nbits 12", "byteorder Q",
                                     "layout bsq", "skipbytes 99999999", "nbands 3"]))
            what.append(lines[-1])
    open(path, "wb").write("\n".join(lines).encode("utf-8", "replace") + b"\n")
    return "; ".join(what)


def mutate_blw(case, rng):
    path = os.path.join(case["disc"], GROUP + ".blw")
    values = open(path).read().split()
    choice = rng.randrange(4)
    if choice == 0:
        i = rng.randrange(len(values))
        values[i] = rng.choice(["0", "-0", "1e308", "-1e308", "nan", "inf", "1e-300", "1000",
                                "-400", "95", "1e7"])
        what = "term %d = %s" % (i, values[i])
    elif choice == 1:
        values = values[:rng.randrange(len(values))]
        what = "%d terms" % len(values)
    elif choice == 2:
        values[1] = values[2] = rng.choice(["0.001", "1e-9"])
        what = "rotated"
    else:
        values = [rng.choice(["0", "nan", "1e308"]) for _ in range(6)]
        what = " ".join(values)
    open(path, "w").write("\n".join(values) + "\n")
    return what


def mutate_bil(case, rng):
    path = os.path.join(case["disc"], GROUP + ".bil")
    hdr = os.path.join(case["disc"], GROUP + ".hdr")
    data = bytearray(open(path, "rb").read())
    choice = rng.randrange(4)
    if choice == 0:
        data = data[:rng.randrange(len(data))]
        what = "cut to %d bytes" % len(data)
    elif choice == 1:
        value = rng.choice([32767, -32768, -9999, 0, 9000])
        data = bytearray(struct.pack("<h", value)) * (len(data) // 2)
        what = "every cell %d" % value
    elif choice == 2:
        # The same cells as a 32-bit or 64-bit raster of one extreme value.
        bits = rng.choice([32, 64])
        cells = len(data) // 2
        if bits == 32:
            value = rng.choice([2**31 - 1, -2**31])
            data = bytearray(struct.pack("<i", value)) * cells
        else:
            value = rng.choice([float("nan"), float("inf"), 1e300, -1e300])
            data = bytearray(struct.pack("<d", value)) * cells
        text = open(hdr).read().splitlines()
        text = [l for l in text if not l.lower().startswith(("nbits", "bandrowbytes",
                                                             "totalrowbytes", "byteorder"))]
        text += ["nbits %d" % bits, "byteorder I"]
        open(hdr, "w").write("\n".join(text) + "\n")
        what = "%d-bit raster of %r" % (bits, value)
    else:
        flip_bits(data, rng, 200)
        what = "200 bit flips"
    open(path, "wb").write(data)
    return what


def mutate_profile(case, rng):
    config = os.path.join(case["dir"], "config", "CindralDsp")
    os.makedirs(config, exist_ok=True)
    path = os.path.join(config, "CindralGroundHtml.ini")
    good = "[LastUsed]\nOutputDir=%s/\nDatum=0\nProjection=0\n" % case["out"]
    choice = rng.randrange(6)
    if choice == 0:
        body, what = b"\xef\xbb\xbf" + good.encode(), "byte-order mark"
    elif choice == 1:
        body, what = rng.randbytes(rng.choice([10, 4000, 200000])), "random bytes"
    elif choice == 2:
        body, what = ("[LastUsed]\nOutputDir=" + "a/" * 40000 + "\n").encode(), "long path"
    elif choice == 3:
        body, what = ("[" * 5000 + "\n" + good).encode(), "brackets"
    elif choice == 4:
        body, what = good.replace("Datum=0", "Datum=" + rng.choice(EXTREME_TEXT)).encode(), \
            "datum"
    else:
        body, what = good.encode().replace(b"\n", b"\0"), "NUL bytes"
    open(path, "wb").write(body)
    return what


def mutate_shapes(case, rng):
    folder = os.path.join(case["disc"], "GeoData")
    files = sorted(f for f in os.listdir(folder) if f.endswith((".shp", ".shx")))
    target = os.path.join(folder, rng.choice(files))
    data = bytearray(open(target, "rb").read())
    choice = rng.randrange(5)
    if choice == 0:
        data = data[:rng.randrange(len(data))]
        what = "cut to %d bytes" % len(data)
    elif choice == 1:
        struct.pack_into(">i", data, 24, rng.choice([0, 1, 2**31 - 1, -1]))
        what = "file length word"
    elif choice == 2:
        struct.pack_into("<i", data, 32, rng.choice([0, 1, 5, 31, 999]))
        what = "shape type"
    elif choice == 3:
        for at in range(36, 100, 8):
            struct.pack_into("<d", data, at, rng.choice([float("nan"), 1e308, -1e308]))
        what = "bounding box"
    else:
        flip_bits(data, rng, rng.choice([5, 100]), 100)
        what = "bit flips in the records"
    open(target, "wb").write(data)
    return os.path.basename(target) + ": " + what


def mutate_ortho(case, rng):
    target = os.path.join(case["out"], rng.choice(RUNS) + "_ortho.tif")
    data = bytearray(open(target, "rb").read())
    choice = rng.randrange(4)
    if choice == 0:
        data = data[:rng.randrange(len(data))]
        what = "cut to %d bytes" % len(data)
    elif choice == 1:
        flip_bits(data, rng, rng.choice([1, 8, 64]), 0, 512)
        what = "bit flips in the header"
    elif choice == 2:
        # The directory's offset anywhere.
        struct.pack_into("<I", data, 4, rng.choice([0, 8, len(data) - 2, 2**32 - 1]))
        what = "directory offset"
    else:
        flip_bits(data, rng, 500)
        what = "500 bit flips"
    open(target, "wb").write(data)
    return os.path.basename(target) + ": " + what


def gpkg_point(x, y, srs=32610):
    header = b"GP" + bytes([0, 1]) + struct.pack("<i", srs)  # no envelope, little endian
    return header + struct.pack("<BIdd", 1, 1, x, y)


def mutate_heat(case, rng):
    target = os.path.join(case["out"], "gis", rng.choice(RUNS) + "_heat.gpkg")
    choice = rng.randrange(5)
    if choice == 4:
        data = bytearray(open(target, "rb").read())
        flip_bits(data, rng, rng.choice([10, 300]))
        open(target, "wb").write(data)
        return os.path.basename(target) + ": bit flips in the file"
    db = sqlite3.connect(target)
    try:
        # The spatial index's triggers call functions only GDAL's SQLite has.
        for (trigger,) in db.execute("SELECT name FROM sqlite_master WHERE type='trigger'")\
                .fetchall():
            db.execute('DROP TRIGGER "%s"' % trigger)
        geom = {t: db.execute("SELECT column_name FROM gpkg_geometry_columns WHERE "
                              "table_name=?", (t,)).fetchone()[0]
                for t in ("heat_perimeter", "intense_heat", "scattered_heat", "isolated_heat")}
        if choice == 0:
            blob = db.execute("SELECT %s FROM heat_perimeter LIMIT 1" %
                              geom["heat_perimeter"]).fetchone()
            if blob is None:
                return "no perimeter to move"
            db.execute("INSERT INTO isolated_heat (%s) VALUES (?)" % geom["isolated_heat"],
                       (blob[0],))
            what = "a polygon among the isolated points"
        elif choice == 1:
            x = rng.choice([1e308, float("nan"), float("inf"), -1e308, 5e7])
            db.execute("INSERT INTO isolated_heat (%s) VALUES (?)" % geom["isolated_heat"],
                       (gpkg_point(x, 4.8e6),))
            what = "a point at x=%r" % x
        elif choice == 2:
            table = rng.choice(list(geom))
            db.execute("UPDATE %s SET %s = ?" % (table, geom[table]),
                       (rng.randbytes(rng.choice([0, 3, 40])),))
            what = "junk geometry blobs in " + table
        else:
            table = rng.choice(list(geom))
            db.execute("DROP TABLE %s" % table)
            what = "no table " + table
        db.commit()
    except sqlite3.DatabaseError as e:
        what = "sqlite refused: %s" % e
    finally:
        db.close()
    return os.path.basename(target) + ": " + what


# ---- what each kind runs and expects

def products_of(kind):
    """(process options, files that must exist when the status is 0), relative to the output."""
    if kind in ("logs", "hdr", "blw", "bil"):
        r = RUNS[0]
        return ("--ortho --vrml " + r,
                [r + "_ortho.tif", "vrml/" + r + "_ortho.wrl", "gis/" + r + "_ortho.tif",
                 "gis/" + r + "_counts.tif", "gis/" + r + "_ortho.kmz",
                 "gis/" + r + "_heat.gpkg", "gis/" + r + "_heat.kmz"])
    if kind in ("shapes", "orthos"):
        return ("--mosaic --no-gis", [GROUP + "_mosaic.tif", "jpeg/" + GROUP + "_mosaic.jpg"])
    if kind == "heat":
        return ("--mosaic", [GROUP + "_mosaic.tif", "gis/" + GROUP + "_mosaic.tif",
                             "gis/" + GROUP + "_heat.gpkg", "gis/" + GROUP + "_heat.kmz"])
    return None


def georeference_problem(path, timeout):
    code, out, _ = run("gdalinfo -json '%s'" % path, timeout)
    if code != 0:
        return "gdalinfo cannot read it: " + out.strip()[:200]
    try:
        info = json.loads(out[out.find("{"):])  # after any warnings GDAL printed
    except ValueError:
        return "gdalinfo gave no JSON"
    gt = info.get("geoTransform")
    if gt is None:
        return "no georeference"
    width, height = info.get("size", [0, 0])
    if not all(math.isfinite(v) for v in gt):
        return "transform not finite: %r" % gt
    degrees = path.endswith("_mosaic.tif") and "/gis/" not in path
    limit, cell = (180.0, 0.1) if degrees else (2.0e7, 1000.0)
    if abs(gt[0]) > limit or abs(gt[3]) > limit:
        return "origin off the earth: %r" % gt
    for corner in ((width, 0), (0, height), (width, height)):
        x = gt[0] + corner[0] * gt[1] + corner[1] * gt[2]
        y = gt[3] + corner[0] * gt[4] + corner[1] * gt[5]
        if abs(x) > limit or abs(y) > limit:
            return "corner off the earth: %r" % ((x, y),)
    step = max(math.hypot(gt[1], gt[4]), math.hypot(gt[2], gt[5]))
    if not 0 < step <= cell:
        return "cell size %g" % step
    if width * height > 4e8:
        return "%d x %d cells" % (width, height)
    return None


def tifs_in(out):
    for root, _, files in os.walk(out):
        for f in files:
            if f.endswith(".tif") and not f.startswith("."):
                yield os.path.join(root, f)


def stamps(out):
    """The TIFFs in `out` with what tells a file the run wrote from one it found."""
    result = {}
    for tif in tifs_in(out):
        st = os.stat(tif)
        result[tif] = (st.st_ino, st.st_mtime_ns, st.st_size)
    return result


def check_case(kind, code, out, outdir, expected, timeout, before):
    problems = []
    if code is None:
        problems.append("hang (no end within %d s)" % timeout)
    if any(mark in out for mark in SANITIZER_MARKS):
        problems.append("sanitizer report")
    if code is not None and code not in (0, 1, 3):
        problems.append("exit status %s" % code)
    if code == 0 and expected:
        missing = [f for f in expected if not os.path.isfile(os.path.join(outdir, f))]
        if missing:
            problems.append("status 0 without " + ", ".join(missing))
    if code is not None and os.path.isdir(outdir):
        for tif, stamp in stamps(outdir).items():
            if before.get(tif) == stamp:
                continue  # an input of the case (the orthos the mosaic reads), not a product
            why = georeference_problem(tif, timeout)
            if why:
                problems.append(os.path.relpath(tif, outdir) + ": " + why)
    return problems


def prepare_base(args, program):
    base = os.path.join(args.work, "base")
    if os.path.isdir(os.path.join(base, "out")):
        return base
    shutil.rmtree(base, ignore_errors=True)
    disc = os.path.join(base, "disc")
    code, out, _ = run("'%s' simulate '%s' --runs 2 --lines %d --seed %d" %
                       (program, disc, args.lines, args.seed), 600)
    if code != 0:
        sys.exit("simulate failed:\n" + out)
    code, out, _ = run("'%s' process --ortho --input '%s' --output '%s'" %
                       (program, disc, os.path.join(base, "out")), 1800)
    if code != 0:
        sys.exit("the undamaged mission does not process (status %s):\n%s" % (code, out))
    return base


MUTATORS = {"logs": mutate_log, "hdr": mutate_hdr, "blw": mutate_blw, "bil": mutate_bil,
            "profile": mutate_profile, "shapes": mutate_shapes, "orthos": mutate_ortho,
            "heat": mutate_heat}


def run_case(args, program, base, kind, index, rng):
    name = "%s_%04d" % (kind, index)
    dir_ = os.path.join(args.work, "cases", name)
    shutil.rmtree(dir_, ignore_errors=True)
    case = {"dir": dir_, "disc": os.path.join(dir_, "disc"), "out": os.path.join(dir_, "out")}
    shutil.copytree(os.path.join(base, "disc"), case["disc"])
    if kind in ("shapes", "orthos", "heat"):
        shutil.copytree(os.path.join(base, "out"), case["out"])
    what = MUTATORS[kind](case, rng)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(dir_, "config"), HOME=dir_)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    if kind == "profile":
        cmd = "'%s' scan --input '%s'" % (program, case["disc"])
        expected = None
    else:
        options, expected = products_of(kind)
        cmd = "'%s' process %s --input '%s' --output '%s'" % (program, options, case["disc"],
                                                              case["out"])
    before = stamps(case["out"])
    code, out, seconds = run(cmd, args.timeout, env=env)
    problems = check_case(kind, code, out, case["out"], expected, args.timeout, before)
    if problems:
        with open(os.path.join(dir_, "cmd.txt"), "w") as f:
            f.write(cmd + "\n# " + what + "\n")
        with open(os.path.join(dir_, "out.txt"), "w") as f:
            f.write(out)
    else:
        shutil.rmtree(dir_, ignore_errors=True)
    return name, what, code, seconds, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default="build-asan/cindral-ground",
                        help="the program to run (best a sanitizer build)")
    parser.add_argument("--cases", type=int, default=300, help="cases of each kind")
    parser.add_argument("--kinds", default=",".join(KINDS), help="comma-separated kinds")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--lines", type=int, default=200, help="image lines per simulated run")
    parser.add_argument("--timeout", type=int, default=180, help="seconds a case may take")
    parser.add_argument("--work", default="/tmp/cindral-fuzz", help="working directory")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        sys.exit("no program at " + program)
    kinds = [k for k in args.kinds.split(",") if k]
    for k in kinds:
        if k not in MUTATORS:
            sys.exit("unknown kind %s (kinds: %s)" % (k, ", ".join(KINDS)))
    os.makedirs(args.work, exist_ok=True)
    base = prepare_base(args, program)
    failures = 0
    summary = {}
    for kind in kinds:
        rng = random.Random("%d/%s" % (args.seed, kind))
        for i in range(args.cases):
            name, what, code, seconds, problems = run_case(args, program, base, kind, i, rng)
            counts = summary.setdefault(kind, {"cases": 0, "failed": 0})
            counts["cases"] += 1
            status = "ok" if not problems else "FAIL"
            print("%-12s %-4s status %-4s %6.1f s  %s%s" %
                  (name, status, code, seconds, what,
                   "".join("\n    " + p for p in problems)), flush=True)
            if problems:
                counts["failed"] += 1
                failures += 1
    print("\n" + ", ".join("%s: %d of %d failed" % (k, v["failed"], v["cases"])
                           for k, v in summary.items()))
    print("failing cases are kept in " + os.path.join(args.work, "cases"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
