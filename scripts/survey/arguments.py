"""Every shell command of the command reference with wrong word counts, words of the wrong
type and values out of range, a self handle of the other class, a made-up one and one whose
object was deleted; also the object commands' cget and configure with bad options. Each
command's cases run in one shell on a library with cells loaded, each case in a catch: a case
that returns is a success, one that raises a Tcl error a clean error. A shell that dies (the
sanitizers, a signal, the processor limit) has its cases run again one shell each, to name the
case that did it.

  python3 scripts/survey/arguments.py --torvex build-asan/programs/torvex \
      --layout rich.gds [--jobs 3] [--keep findings/]
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "..", "..", "docs", "commands.md")

SETUP = r"""
set a [new_API]
set t [new_Tech]
set stale [new_API]
delete_API $stale
set staleTech [new_Tech]
delete_Tech $staleTech
file mkdir lib
proc fresh {} {
    global a top
    catch { API_SetLibrary $a 0 }
    if {![API_ExistLibrary $a 0]} {
        API_OpenLibrary $a lib 0
        if {[API_TotalCell $a] == 0} { API_LoadGds $a [lindex $::argv 0] 0 {} }
    }
    catch { API_AddOpLayer $a 1 0 }
    catch { API_SetArea $a $top 0 0 0 0 }
}
set top ""
fresh
set top [API_GetRootName $a 0]
API_SetArea $a $top 0 0 0 0
set tl [API_OR $a 1 0 2 0]
proc case {label script} {
    puts "SURVEY-CASE $label"
    if {[catch {uplevel #0 $script} message]} {
        puts "SURVEY-ERROR [string range $message 0 200]"
    } else {
        puts "SURVEY-RETURNED"
    }
    fresh
}
"""

VALUES = ["{}", "x", "-1", "0", "1", "2", "3", "7", "8", "255", "256", "65535", "65536",
          "2147483647", "2147483648", "-2147483648", "-2147483649", "9223372036854775808",
          "1e300", "-1e300", "nan", "inf", "1.5", "0x10", "[string repeat a 5000]",
          "$tl", "lib", "$a", "$t", "\"a b\"", "{\\0}"]
SELVES = ["$stale", "$staleTech", "_0000000000000000_p_API", "_0000000000000000_p_Tech",
          "garbage", "{}", "$t", "$a"]


def default(word):
    w = word.lower()
    if w == "self":
        return None
    if w.startswith("layer"):
        return "$tl" if w.endswith("1") else "2"
    if w.startswith("datatype"):
        return "0"
    if w in ("cname", "cname1", "pname", "cname2"):
        return "$top"
    if any(w.startswith(p) for p in ("fname", "gdsname", "log", "libname")):
        return "f.out"
    if w in ("prefix", "msg", "hname", "ipaddr"):
        return "{}"
    if w in ("gz", "lid", "kind", "mode", "ori", "i", "db"):
        return "0"
    return "10"


def commands():
    rows = []
    for line in open(REFERENCE):
        m = re.match(r"\| `([^`]+)` \| ([^|]*) \|", line)
        if not m or m.group(1) == "command":
            continue
        name, words = m.group(1), m.group(2).strip()
        forms = [] if words == "-" else [f.split() for f in words.split(" / ")]
        rows.append((name, forms or [[]]))
    return rows


def cases(name, forms):
    out = []
    if name in ("API", "Tech"):
        for words in (["o1", "-this", "$stale"], ["o2", "-this", "garbage"], ["-this"],
                      ["o3", "-this"], ["o4", "-this", "$t", "x"], ["{}"], ["-this", "{}"],
                      ["o5", "-bogus", "1"], ["[string repeat n 5000]"]):
            out.append((name + " " + " ".join(words), name + " " + " ".join(words)))
        return out
    for words in forms:
        self_class = "$t" if name.startswith("Tech_") or name == "delete_Tech" else "$a"
        base = [self_class if w == "self" else default(w) for w in words]
        # word counts
        for n in range(0, len(base) + 3):
            args = (base + ["1", "1", "1"])[:n]
            out.append(("count %d" % n, " ".join([name] + args)))
        for i, w in enumerate(words):
            if w == "self":
                if name.startswith("delete_"):
                    continue
                for v in SELVES:
                    args = list(base)
                    args[i] = v
                    out.append(("self=%s" % v, " ".join([name] + args)))
                continue
            for v in VALUES:
                args = list(base)
                args[i] = v
                out.append(("%s=%s" % (w, v[:30]), " ".join([name] + args)))
    return out


OBJECT_CASES = [
    "API o; o cget", "API o; o cget -nosuch", "API o; o configure -tech", "API o; o configure -tech garbage",
    "API o; o configure -tech $stale", "API o; o configure -hostName [string repeat h 5000]",
    "API o; o configure -areaIter", "API o; o configure -dpId 1 -dpId", "API o; o -delete; o cget -dpId",
    "API o; o -delete x", "Tech o; o configure -maxVertice 3", "Tech o; o configure -biasRules $a",
    "Tech o; o configure -biasRules garbage", "Tech o; o cget -biasRules -x",
    "API o -this $a; o -delete; API_TotalCell $a", "API o; rename o {}; o cget -dpId",
    "Tech o; o SetBiasRange 99", "Tech o; o CreateBiasRule; o SetBiasRange -1",
    "Tech o; o CreateHammerRule; o SetHammer 99 1", "Tech o; o CreateHammerRule; o SetHammer -1 1",
    "Tech o; o SetHammer 0 1", "Tech o; o SetBias 1",
]


def script_of(case_list):
    text = SETUP
    for label, body in case_list:
        text += "case {%s} {%s}\n" % (label.replace("{", "(").replace("}", ")"), body)
    return text


def run_cases(args, name, case_list):
    work = tempfile.mkdtemp(prefix="survey-args-", dir=args.scratch)
    try:
        with open(os.path.join(work, "run.tcl"), "w") as f:
            f.write(script_of(case_list))
        cls, rc, out, err = common.run([args.torvex, "run.tcl", args.layout], work,
                                       cpu_seconds=args.cpu, stdin=b"")
        return cls, rc, out, err, work
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise


def one_command(args, name, case_list):
    """Gives [(class, case text)] for every case of the command."""
    results = []
    # A case that ends the run on a refusal (status 1 or 2) is a clean error; the cases after
    # it go on in a new shell. Running every case of such a command alone took thousands of
    # shells, and the survey hours.
    while case_list:
        cls, rc, out, err, work = run_cases(args, name, case_list)
        shutil.rmtree(work, ignore_errors=True)
        if cls not in ("ok", "error"):
            break
        chunks = out.split("SURVEY-CASE ")[1:]
        for chunk in chunks:
            label = chunk.split("\n", 1)[0]
            kind = "ok" if "SURVEY-RETURNED" in chunk else "error" if "SURVEY-ERROR" in chunk else cls
            results.append((kind, "%s %s" % (name, label)))
        if not chunks:
            break
        case_list = case_list[len(chunks):]
    if not case_list:
        return results
    # The shell died: each case alone.
    for label, body in case_list:
        cls, rc, out, err, work = run_cases(args, name, [(label, body)])
        if cls in ("ok", "error"):
            kind = "ok" if "SURVEY-RETURNED" in out else "error"
            results.append((kind, "%s %s" % (name, label)))
        else:
            case = "%s: %s (status %s)" % (name, body[:120], rc)
            if args.keep:
                dest = os.path.join(args.keep, "args-%s-%d" % (name, len(results)))
                os.makedirs(dest, exist_ok=True)
                shutil.copy(os.path.join(work, "run.tcl"), dest)
                with open(os.path.join(dest, "log"), "w") as f:
                    f.write(case + "\n--- stdout\n" + out[-20000:] + "\n--- stderr\n" + err[-20000:])
                case += " -> " + dest
            results.append((cls, case))
        shutil.rmtree(work, ignore_errors=True)
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--torvex", required=True)
    ap.add_argument("--layout", required=True)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--cpu", type=int, default=60)
    ap.add_argument("--keep", default="")
    ap.add_argument("--only", default="")
    ap.add_argument("--scratch", default="/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
    args = ap.parse_args()
    args.torvex = os.path.abspath(args.torvex)
    args.layout = os.path.abspath(args.layout)
    work = [(name, cases(name, forms)) for name, forms in commands()
            if not args.only or re.search(args.only, name)]
    work.append(("objects", [("object %d" % i, c) for i, c in enumerate(OBJECT_CASES)]))
    tally = common.Tally("bad arguments")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for results in pool.map(lambda w: one_command(args, *w), work):
            for cls, case in results:
                tally.add(cls, case)
    print("commands: %d" % len(work))
    print(tally.report())
    return 1 if tally.findings else 0


if __name__ == "__main__":
    sys.exit(main())
