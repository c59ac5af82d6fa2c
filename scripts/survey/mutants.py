"""Mutants of GDSII and OASIS seed files, each loaded by the torvex shell into a fresh library (a batch of
them per shell, each case again in a shell of its own when the shell dies),
then one operation (the op layers merged and grown), a GDSII and an OASIS output, and both
outputs loaded back into fresh libraries: a load that stood but whose outputs do not load back
alike is a silent fault ("wrong").

  python3 scripts/survey/mutants.py --torvex build-asan/programs/torvex --kind gds \
      --count 5000 --seed 1 --seeds a.gds b.gds ... [--jobs 3] [--keep findings/]
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

EXTREME_INTS = [0, 1, -1, 2, 0x7FFF, -0x8000, 0xFFFF, 0x7FFFFFFF, -0x80000000, 0x40000000,
                -0x40000000, 0x10000]
EXTREME_VARINTS = [0, 1, 2, 127, 128, 255, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1 << 32,
                   (1 << 63) - 1, (1 << 64) - 1, 1 << 70]


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def read_varint(data, at):
    """The unsigned varint at `at` and its end, or None past 10 bytes or the end."""
    v, shift, i = 0, 0, at
    while i < len(data) and i - at < 10:
        b = data[i]
        v |= (b & 0x7F) << shift
        i += 1
        if not b & 0x80:
            return v, i
        shift += 7
    return None


def gds_records(data):
    recs, i = [], 0
    while i + 4 <= len(data):
        n = struct.unpack(">H", data[i:i + 2])[0]
        if n < 4:
            break
        recs.append((i, n))
        i += n
    return recs


# Byte-level changes that fit any file.
def flip_bits(d, r):
    for _ in range(r.randint(1, 4)):
        i = r.randrange(len(d))
        d[i] ^= 1 << r.randrange(8)
    return "flip"


def set_bytes(d, r):
    for _ in range(r.randint(1, 8)):
        d[r.randrange(len(d))] = r.choice([0, 0xFF, 0x7F, 0x80, r.randrange(256)])
    return "set"


def truncate(d, r):
    del d[r.randrange(len(d)):]
    return "truncate"


def insert(d, r):
    at = r.randrange(len(d) + 1)
    d[at:at] = bytes(r.randrange(256) for _ in range(r.choice([1, 2, 3, 4, 7, 16, 64])))
    return "insert"


def delete(d, r):
    at = r.randrange(len(d))
    del d[at:at + r.choice([1, 2, 3, 4, 8, 17, 100])]
    return "delete"


def splice(d, r):
    a, b = sorted(r.randrange(len(d)) for _ in range(2))
    at = r.randrange(len(d))
    d[at:at] = d[a:b]
    return "splice"


GENERIC = [flip_bits, set_bytes, truncate, insert, delete, splice]


# GDSII record changes.
def gds_length(d, r):
    recs = gds_records(d)
    if not recs:
        return flip_bits(d, r)
    at, n = r.choice(recs)
    v = r.choice([0, 1, 2, 3, 4, 5, 6, n + 1, n - 2, n + 2, n + 4, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE])
    d[at:at + 2] = struct.pack(">H", max(0, min(v, 0xFFFF)))
    return "record-length"


def gds_field(d, r):
    recs = [x for x in gds_records(d) if x[1] >= 6]
    if not recs:
        return flip_bits(d, r)
    at, n = r.choice(recs)
    off = at + 4 + 2 * r.randrange((n - 4) // 2)
    v = r.choice(EXTREME_INTS)
    if off + 4 <= at + n and r.random() < 0.6:
        d[off:off + 4] = struct.pack(">i", v if -2**31 <= v < 2**31 else 0)
    else:
        d[off:off + 2] = struct.pack(">h", max(-0x8000, min(v, 0x7FFF)))
    return "field"


def gds_type(d, r):
    recs = gds_records(d)
    if not recs:
        return flip_bits(d, r)
    at, _ = r.choice(recs)
    if r.random() < 0.7:
        d[at + 2] = r.randrange(0x3C)
    else:
        d[at + 3] = r.randrange(7)
    return "record-type"


def gds_shuffle(d, r):
    recs = gds_records(d)
    if len(recs) < 2:
        return flip_bits(d, r)
    chunks = [bytes(d[a:a + n]) for a, n in recs]
    tail = bytes(d[recs[-1][0] + recs[-1][1]:])
    how = r.choice(["dup", "drop", "swap"])
    i, j = r.randrange(len(chunks)), r.randrange(len(chunks))
    if how == "dup":
        chunks.insert(j, chunks[i])
    elif how == "drop":
        del chunks[i]
    else:
        chunks[i], chunks[j] = chunks[j], chunks[i]
    d[:] = b"".join(chunks) + tail
    return "record-" + how


# OASIS changes: the format is varints throughout, so a count or length is a varint at some
# offset; setting one to an extreme reaches every bound the reader keeps.
def oas_varint(d, r):
    for _ in range(20):
        at = r.randrange(len(d))
        got = read_varint(d, at)
        if got:
            break
    else:
        return set_bytes(d, r)
    _, end = got
    if r.random() < 0.15:
        new = b"\x80" * r.randint(9, 20) + b"\x00"  # over-long
    else:
        new = varint(r.choice(EXTREME_VARINTS))
    d[at:end] = new
    return "varint"


def oas_string_length(d, r):
    # A varint n followed by n printable bytes is most likely a string of the name tables.
    spots = []
    for at in range(len(d) - 1):
        n = d[at]
        if 0 < n < 0x80 and at + 1 + n <= len(d) and all(32 <= c < 127 for c in d[at + 1:at + 1 + n]):
            spots.append(at)
    if not spots:
        return oas_varint(d, r)
    at = r.choice(spots)
    d[at:at + 1] = varint(r.choice([0, d[at] + 1, d[at] + 100, 0x7FFFFFFF, (1 << 64) - 1]))
    return "string-length"


def oas_record(d, r):
    # A record id (the format has ids up to 34) with a few varints after it, dropped anywhere.
    at = r.randrange(len(d) + 1)
    rec = bytes([r.randrange(35)])
    for _ in range(r.randint(0, 6)):
        rec += varint(r.choice(EXTREME_VARINTS + [r.randrange(300)]))
    d[at:at] = rec
    return "record-insert"


MUTATORS = {
    "gds": GENERIC + [gds_length, gds_length, gds_field, gds_field, gds_type, gds_shuffle],
    "oas": GENERIC + [oas_varint, oas_varint, oas_varint, oas_string_length, oas_record],
}

SCRIPT = r"""
API e
proc survey {dir} {
    file mkdir $dir/lib
    e SetLibrary 0
    e OpenLibrary $dir/lib 0
    e ResetOpLayers
    set ok [e LoadIN]
    puts "SURVEY-LOAD $ok"
    if {!$ok} return
    for {set l 0} {$l < 256} {incr l} {
        for {set d 0} {$d < 8} {incr d} {
            if {[e LayerExist $l $d]} { e AddOpLayer $l $d }
        }
    }
    if {[catch {
        e SetArea "" 0 0 0 0
        set m [e MergeLayers]
        set s [e SIZING $m 0 50]
        e SetTempDB $dir/t.tdb
        e OpenTempDB
        e SaveDB $s 0 100 0
        e CloseTempDB
        e CopyTempDB [e GetWorkingCell]
        e ResetTempLayers
    } message]} { puts "SURVEY-OPERATION-ERROR $message" }
    set cells [e TotalCell]
    set g [e OutputGds $dir/out.gds 0]
    set o [e OutputOasis $dir/out.oas]
    puts "SURVEY-OUT $g $o $cells"
    if {$g} {
        e SetLibrary 1
        file mkdir $dir/back-gds
        e OpenLibrary $dir/back-gds 0
        puts "SURVEY-BACK-GDS [e LoadGds $dir/out.gds 0 {}] [e TotalCell]"
    }
    if {$o} {
        e SetLibrary 2
        file mkdir $dir/back-oas
        e OpenLibrary $dir/back-oas 0
        puts "SURVEY-BACK-OAS [e LoadOasis $dir/out.oas {}] [e TotalCell]"
    }
}
foreach dir $argv {
    puts "SURVEY-BEGIN $dir"
    if {[catch {survey $dir} message]} { puts "SURVEY-TCL-ERROR $message" }
    catch { e CloseLibraries }
    file delete -force $dir
    puts "SURVEY-END $dir"
}
"""


def judge(cls, out):
    """Turns a run that ended well but whose outputs do not load back into a finding."""
    if cls not in ("ok", "error"):
        return cls
    words = common.survey_words(out)
    load = words.get("SURVEY-LOAD")
    if not load or load[0] != "1":
        return "error"
    written = words.get("SURVEY-OUT")
    if not written:
        return "error" if cls == "error" else "wrong"
    # Empty cells, and placements of them, are not written (the load warns of them): the two
    # outputs must load back with the same cells, no more than the library held, and the
    # GDSII one may be refused only as an empty library when the OASIS one holds no cell.
    cells = int(written[2])
    back = {}
    for flag, key in ((written[0], "SURVEY-BACK-GDS"), (written[1], "SURVEY-BACK-OAS")):
        if flag == "1":
            got = words.get(key)
            if not got:
                return "wrong"
            back[key] = (got[0] == "1", int(got[1]))
    gds, oas = back.get("SURVEY-BACK-GDS"), back.get("SURVEY-BACK-OAS")
    if oas and not oas[0]:
        return "wrong"
    if gds and not gds[0] and not (oas and oas[1] == 0 and "Empty library" in out):
        return "wrong"
    if gds and oas and gds[0] and gds[1] != oas[1]:
        return "wrong"
    if any(n > cells for ok, n in back.values()):
        return "wrong"
    if "SURVEY-OPERATION-ERROR" in words or cls == "error" or "0" in written[:2]:
        return "error"
    return "ok"


def mutant(args, kind, seed_path, seed_bytes, index):
    r = random.Random("%d-%s-%d" % (args.seed, kind, index))
    data = bytearray(seed_bytes)
    names = []
    for _ in range(r.choice([1, 1, 1, 2, 3])):
        if not data:
            break
        names.append(r.choice(MUTATORS[kind])(data, r))
    case = "%s #%d from %s (%s)" % (kind, index, os.path.basename(seed_path), "+".join(names))
    return bytes(data), case


def run_batch(args, kind, batch, work):
    """Runs the mutants of batch [(index, bytes, case)] in one shell; gives its run and the
    output of each mutant that ran to its end."""
    name = "in.gds" if kind == "gds" else "in.oas"
    dirs = []
    for index, data, _ in batch:
        d = "m%d" % index
        os.makedirs(os.path.join(work, d), exist_ok=True)
        with open(os.path.join(work, d, name), "wb") as f:
            f.write(data)
        dirs.append(d)
    load = "LoadGds $dir/in.gds 0 {}" if kind == "gds" else "LoadOasis $dir/in.oas {}"
    with open(os.path.join(work, "run.tcl"), "w") as f:
        f.write(SCRIPT.replace("LoadIN", load))
    cls, rc, out, err = common.run([args.torvex, "run.tcl"] + dirs, work,
                                   cpu_seconds=args.cpu * len(batch))
    chunks = {}
    for part in out.split("SURVEY-BEGIN ")[1:]:
        d = part.split("\n", 1)[0]
        if "SURVEY-END " + d in part:
            chunks[d] = part
    return cls, rc, out, err, chunks


def one_batch(args, kind, batch):
    work = tempfile.mkdtemp(prefix="survey-", dir=args.scratch)
    results = []
    try:
        cls, rc, out, err, chunks = run_batch(args, kind, batch, work)
        if cls in ("ok", "error") and len(chunks) == len(batch):
            for index, data, case in batch:
                chunk = chunks["m%d" % index]
                failed = "ERROR" in chunk or "Error" in chunk or "SURVEY-TCL-ERROR" in chunk
                verdict = judge("error" if failed else "ok", chunk)
                results.append((verdict, case, data, chunk, ""))
            return results
        # The shell died on one of them: each alone, with its own limit.
        for item in batch:
            shutil.rmtree(work, ignore_errors=True)
            os.makedirs(work)
            cls, rc, out, err, chunks = run_batch(args, kind, [item], work)
            index, data, case = item
            chunk = chunks.get("m%d" % index, out)
            failed = "ERROR" in chunk or "Error" in chunk or "SURVEY-TCL-ERROR" in chunk
            if cls in ("ok", "error"):
                cls = "error" if failed else "ok"
            results.append((judge(cls, chunk), case + ": status %s" % rc, data, out, err))
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)


def keep(args, kind, verdict, case, data, out, err, n):
    if verdict not in common.Tally.BAD or not args.keep:
        return case
    dest = os.path.join(args.keep, "%s-%s-%d" % (kind, verdict, n))
    os.makedirs(dest, exist_ok=True)
    with open(os.path.join(dest, "in." + kind), "wb") as f:
        f.write(data)
    with open(os.path.join(dest, "log"), "w") as f:
        f.write(case + "\n--- stdout\n" + out[-20000:] + "\n--- stderr\n" + err[-20000:])
    return case + " -> " + dest


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--torvex", required=True)
    ap.add_argument("--kind", choices=["gds", "oas"], required=True)
    ap.add_argument("--seeds", nargs="+", required=True)
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--cpu", type=int, default=20)
    ap.add_argument("--keep", default="")
    ap.add_argument("--batch", type=int, default=25)
    ap.add_argument("--scratch", default="/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
    args = ap.parse_args()
    args.torvex = os.path.abspath(args.torvex)
    seeds = [(p, open(p, "rb").read()) for p in args.seeds]
    tally = common.Tally("%s mutants (seed %d)" % (args.kind, args.seed))
    items = []
    for i in range(args.count):
        data, case = mutant(args, args.kind, *seeds[i % len(seeds)], i)
        items.append((i, data, case))
    batches = [items[i:i + args.batch] for i in range(0, len(items), args.batch)]
    done = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(one_batch, args, args.kind, b) for b in batches]
        for f in concurrent.futures.as_completed(futures):
            for verdict, case, data, out, err in f.result():
                done += 1
                tally.add(verdict, keep(args, args.kind, verdict, case, data, out, err, done))
                if done % 500 == 0:
                    print("  %d done: %s" % (done, dict(tally.counts)), flush=True)
    print(tally.report())
    return 1 if tally.findings else 0


if __name__ == "__main__":
    sys.exit(main())
