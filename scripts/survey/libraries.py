"""Damaged library folders: a small library saved by the shell (from a seed layout), one of
its files changed (names, info, texts, parents, a cell data file, or a commit journal left by a
stopped writer), then opened, read whole, edited (an operation's result stored, a cell added
and placed) and updated, and opened again. An edit that stood but leaves a library that no
longer opens, or that opens with fewer cells, is a silent fault ("wrong").

  python3 scripts/survey/libraries.py --torvex build-asan/programs/torvex \
      --layout rich.gds --count 2000 --seed 1 [--jobs 3] [--keep findings/]
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
import mutants  # noqa: E402

MAKE = r"""
API e
file mkdir lib
e OpenLibrary lib 0
if {![e LoadGds [lindex $argv 0] 0 {}]} { exit 3 }
e UpdateLibrary
e CloseLibrary
"""

EDIT = r"""
API e
proc survey {dir} {
    e SetLibrary 0
    e ResetOpLayers
    e OpenLibrary $dir/lib 0
    set ok [e LoadLibraryInfo]
    puts "SURVEY-OPEN $ok"
    if {!$ok} return
    set n [e TotalCell]
    for {set i 0} {$i < $n} {incr i} { e GetCellName $i }
    for {set i 0} {$i < [e TotalRoot]} {incr i} { e GetRootName $i }
    e LoadLibraryAll 0
    e AddOpLayer 1 0
    e AddOpLayer 2 0
    set top [e GetRootName 0]
    e SetArea $top 0 0 0 0
    set s [e SIZING [e MergeLayers] 0 30]
    e SetTempDB $dir/t.tdb
    e OpenTempDB
    e SaveDB $s 0 100 0
    e CloseTempDB
    e CopyTempDB $top
    e ResetTempLayers
    e CreateCell SURVEYNEW
    e AddInstance $top SURVEYNEW 0 0 1
    e UpdateLibrary
    set cells [e TotalCell]
    puts "SURVEY-EDITED $cells"
    e CloseLibrary
    e OpenLibrary $dir/lib 0
    puts "SURVEY-REOPEN [e LoadLibraryInfo] [e TotalCell]"
    e LoadLibraryAll 0
    puts "SURVEY-OUT [e OutputGds $dir/out.gds 0]"
}
foreach dir $argv {
    puts "SURVEY-BEGIN $dir"
    if {[catch {survey $dir} message]} { puts "SURVEY-TCL-ERROR $message" }
    catch { e CloseLibraries }
    puts "SURVEY-END $dir"
}
"""

NUMBER = re.compile(rb"-?\d+")
EXTREME_TEXT = [b"0", b"-1", b"1", b"2147483647", b"2147483648", b"-2147483649",
                b"9223372036854775807", b"99999999999999999999999", b"", b"x", b"1e9", b"nan"]


def number(d, r):
    spots = list(NUMBER.finditer(bytes(d)))
    if not spots:
        return mutants.set_bytes(d, r)
    m = r.choice(spots)
    d[m.start():m.end()] = r.choice(EXTREME_TEXT)
    return "number"


def lines(d, r):
    parts = bytes(d).split(b"\n")
    i, j = r.randrange(len(parts)), r.randrange(len(parts))
    how = r.choice(["drop", "dup", "swap", "empty", "long", "newline"])
    if how == "drop":
        del parts[i]
    elif how == "dup":
        parts.insert(j, parts[i])
    elif how == "swap":
        parts[i], parts[j] = parts[j], parts[i]
    elif how == "empty":
        parts[i] = b""
    elif how == "long":
        parts[i] = parts[i] * 5000
    else:
        parts[i] = parts[i][:len(parts[i]) // 2] + b"\n" + parts[i][len(parts[i]) // 2:]
    d[:] = b"\n".join(parts)
    return "line-" + how


def emptied(d, r):
    del d[:]
    return "empty"


MUTATORS = mutants.GENERIC + [number, number, number, lines, lines, emptied]


def journal(lib, r, files):
    """Leaves the journal a writer stopped after its commit point would leave, over copies of
    the named files changed as the other mutants change them."""
    staged = r.sample(files, r.randint(1, len(files)))
    text = b""
    names = []
    for f in staged:
        temp = "%s.%d.tmp" % (f, r.randrange(1, 99999))
        data = bytearray(open(os.path.join(lib, f), "rb").read())
        if data and r.random() < 0.8:
            names.append(r.choice(MUTATORS)(data, r))
        open(os.path.join(lib, temp), "wb").write(data)
        text += ("%s %s\n" % (temp, f)).encode()
    data = bytearray(text)
    if r.random() < 0.3:
        names.append("journal-" + r.choice(MUTATORS)(data, r))
    open(os.path.join(lib, "commit"), "wb").write(data)
    return "journal(" + ",".join(staged) + ")" + "+".join(names)


def damage(lib, r):
    files = sorted(f for f in os.listdir(lib) if f != "lock")
    directory = [f for f in files if f in ("names", "texts", "info", "info.gz", "parents")]
    if r.random() < 0.15:
        return journal(lib, r, directory)
    target = r.choice(files)
    path = os.path.join(lib, target)
    if r.random() < 0.05:
        os.remove(path)
        return target + ":removed"
    data = bytearray(open(path, "rb").read())
    names = []
    for _ in range(r.choice([1, 1, 2, 3])):
        if not data and names:
            break
        if not data:
            data = bytearray(b"\n")
        names.append(r.choice(MUTATORS)(data, r))
    open(path, "wb").write(data)
    return target + ":" + "+".join(names)


def judge(cls, out):
    if cls not in ("ok", "error"):
        return cls
    words = common.survey_words(out)
    edited = words.get("SURVEY-EDITED")
    if not edited:
        return "error"
    reopen = words.get("SURVEY-REOPEN")
    if not reopen or reopen[0] != "1" or reopen[1] != edited[0]:
        return "wrong"
    if words.get("SURVEY-OUT", ["0"])[0] != "1":
        return "wrong" if cls == "ok" else "error"
    return cls


def one_batch(args, base, indices):
    work = tempfile.mkdtemp(prefix="survey-lib-", dir=args.scratch)
    results = []
    try:
        cases = {}
        for index in indices:
            r = random.Random("%d-library-%d" % (args.seed, index))
            d = os.path.join(work, "c%d" % index)
            os.makedirs(d)
            shutil.copytree(base, os.path.join(d, "lib"))
            cases[index] = "library #%d (%s)" % (index, damage(os.path.join(d, "lib"), r))
            shutil.copytree(os.path.join(d, "lib"), os.path.join(work, "damaged%d" % index))
        with open(os.path.join(work, "run.tcl"), "w") as f:
            f.write(EDIT)

        def shell(group):
            cls, rc, out, err = common.run([args.torvex, "run.tcl"] + ["c%d" % i for i in group],
                                           work, cpu_seconds=args.cpu * len(group))
            chunks = {}
            for part in out.split("SURVEY-BEGIN ")[1:]:
                d = part.split("\n", 1)[0]
                if "SURVEY-END " + d in part:
                    chunks[d] = part
            return cls, rc, out, err, chunks

        def verdict(cls, chunk):
            failed = "ERROR" in chunk or "Error" in chunk or "SURVEY-TCL-ERROR" in chunk
            if cls in ("ok", "error"):
                cls = "error" if failed else "ok"
            return judge(cls, chunk)

        cls, rc, out, err, chunks = shell(indices)
        if cls in ("ok", "error") and len(chunks) == len(indices):
            for i in indices:
                results.append((verdict("ok", chunks["c%d" % i]), cases[i], i, chunks["c%d" % i], ""))
        else:
            for i in indices:
                d = os.path.join(work, "c%d" % i)
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
                shutil.copytree(os.path.join(work, "damaged%d" % i), os.path.join(d, "lib"))
                cls, rc, out, err, chunks = shell([i])
                results.append((verdict(cls, chunks.get("c%d" % i, out)),
                                cases[i] + ": status %s" % rc, i, out, err))
        final = []
        for v, case, i, out, err in results:
            if v in common.Tally.BAD and args.keep:
                dest = os.path.join(args.keep, "library-%d" % i)
                shutil.rmtree(dest, ignore_errors=True)
                shutil.copytree(os.path.join(work, "damaged%d" % i), os.path.join(dest, "lib"))
                with open(os.path.join(dest, "log"), "w") as f:
                    f.write(case + "\n--- stdout\n" + out[-20000:] + "\n--- stderr\n" + err[-20000:])
                case += " -> " + dest
            final.append((v, case))
        return final
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--torvex", required=True)
    ap.add_argument("--layout", required=True)
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--cpu", type=int, default=20)
    ap.add_argument("--keep", default="")
    ap.add_argument("--batch", type=int, default=20)
    ap.add_argument("--scratch", default="/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
    args = ap.parse_args()
    args.torvex = os.path.abspath(args.torvex)
    base_dir = tempfile.mkdtemp(prefix="survey-base-", dir=args.scratch)
    with open(os.path.join(base_dir, "make.tcl"), "w") as f:
        f.write(MAKE)
    cls, rc, out, err = common.run([args.torvex, "make.tcl", os.path.abspath(args.layout)], base_dir)
    if cls != "ok":
        print("the base library could not be made: %s\n%s\n%s" % (rc, out, err))
        return 2
    base = os.path.join(base_dir, "lib")
    os.remove(os.path.join(base, "lock")) if os.path.exists(os.path.join(base, "lock")) else None
    tally = common.Tally("damaged libraries (seed %d)" % args.seed)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(one_batch, args, base, list(range(i, min(i + args.batch, args.count))))
                   for i in range(0, args.count, args.batch)]
        n = 0
        for f in concurrent.futures.as_completed(futures):
            for v, case in f.result():
                n += 1
                tally.add(v, case)
                if n % 500 == 0:
                    print("  %d done: %s" % (n, dict(tally.counts)), flush=True)
    shutil.rmtree(base_dir, ignore_errors=True)
    print(tally.report())
    return 1 if tally.findings else 0


if __name__ == "__main__":
    sys.exit(main())
