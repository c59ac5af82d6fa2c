"""The job dispatcher among hostile peers: each session starts jobdispatch on a small job file
in a network of its own (run as root: `unshare -n`, loopback up), lets a random mix of hostile
peers at it (connect and never read, half a request sent and held, garbage, floods of
connections, closes and resets before, during and after the job) while two real engines (the
torvex shell fetching areas) work the jobs off. A session stands when the dispatcher ends with
status 0 within its bound and every job was read whole exactly once, by an engine or by a
hostile peer that read all of it and closed; an engine served one job twice, or a job no one
read, is a silent fault ("wrong").

  python3 scripts/survey/dispatcher.py --build build-asan --sessions 40 --seed 1 [--jobs 2]
"""
import argparse
import collections
import concurrent.futures
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SETUP = os.path.join(HERE, "..", "..", "tests", "dispatcher", "distributed_run.tcl")
PORT = 55553

ENGINE = r"""
API e
e OpenLibrary [lindex $argv 0] 0
while {[e GetDPArea 127.0.0.1]} {
    puts "AREA [e GetCellId [e GetWorkingCell]] [e GetPureAreaX1] [e GetPureAreaY1] [e GetPureAreaX2] [e GetPureAreaY2]"
}
e CloseLibrary
"""

KINDS = ["idle", "halfline", "garbage", "early", "reset", "partial", "whole", "shutwr", "flood",
         "slowread"]


class Peers:
    def __init__(self, r):
        self.r = r
        self.lock = threading.Lock()
        self.held = []
        self.consumed = []  # jobs a hostile peer read whole and closed on
        self.stop = threading.Event()

    def connect(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(5)
        s.connect(("127.0.0.1", PORT))
        return s

    def hold(self, s):
        with self.lock:
            self.held.append(s)

    def one(self, kind, r):
        try:
            s = self.connect()
        except OSError:
            return
        try:
            if kind == "idle":
                self.hold(s)
            elif kind == "halfline":
                s.sendall(b"GET job 1"[:r.randint(1, 9)])
                self.hold(s)
            elif kind == "garbage":
                s.sendall(bytes(r.randrange(256) for _ in range(r.choice([1, 20, 4096]))) * r.choice([1, 30]))
                s.close()
            elif kind == "early":
                s.close()
            elif kind == "reset":
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                s.close()
            elif kind == "partial":
                want = r.randint(1, 19)
                got = b""
                while len(got) < want:
                    b = s.recv(want - len(got))
                    if not b:
                        break
                    got += b
                if r.random() < 0.5:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                s.close()
            elif kind == "whole":
                got = b""
                while len(got) < 20:
                    b = s.recv(20 - len(got))
                    if not b:
                        break
                    got += b
                if len(got) == 20:
                    # The dispatcher counts a job read once its peer ends its side having read
                    # it: an orderly close.
                    with self.lock:
                        self.consumed.append(struct.unpack("=5i", got))
                s.close()
            elif kind == "shutwr":
                s.shutdown(socket.SHUT_WR)
                self.hold(s)
            elif kind == "slowread":
                s.recv(1)
                self.hold(s)
            elif kind == "flood":
                socks = [s]
                for _ in range(r.choice([50, 200, 600])):
                    try:
                        socks.append(self.connect())
                    except OSError:
                        break
                time.sleep(r.random())
                for x in socks:
                    x.close()
        except OSError:
            try:
                s.close()
            except OSError:
                pass

    def run(self, kinds, seconds):
        r = random.Random(self.r.random())
        end = time.time() + seconds
        while time.time() < end and not self.stop.is_set():
            self.one(r.choice(kinds), r)
            time.sleep(r.random() * 0.2)

    def close_all(self):
        with self.lock:
            for s in self.held:
                try:
                    s.close()
                except OSError:
                    pass
            self.held = []


def wait_listening(seconds):
    end = time.time() + seconds
    while time.time() < end:
        with open("/proc/net/tcp") as f:
            if any(l.split()[1].endswith(":%04X" % PORT) and l.split()[3] == "0A" for l in list(f)[1:]):
                return True
        time.sleep(0.05)
    return False


def session(args, index, work):
    """One session in this process's own network; gives (class, text)."""
    r = random.Random("%d-dispatch-%d" % (args.seed, index))
    jobs_file = os.path.join(work, "jobs")
    jobs = [tuple(int(x) for x in l.split()) for l in open(jobs_file) if l.strip()]
    kinds = r.sample(KINDS, r.randint(1, len(KINDS)))
    settings = ["--grace", str(r.choice([5, 10])), "--hold", str(r.choice([1, 2, 4])),
                "--peers", str(r.choice([2, 8, 100, 1000]))]
    env = dict(os.environ)
    env.update(common.SANITIZER_ENV)
    dispatcher = subprocess.Popen([args.jobdispatch] + settings + [jobs_file], cwd=work,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                  preexec_fn=common.limits(60))
    label = "session %d (%s; %s)" % (index, ",".join(kinds), " ".join(settings))
    if not wait_listening(30):
        dispatcher.kill()
        out, err = dispatcher.communicate()
        return "crash" if dispatcher.returncode and dispatcher.returncode < 0 else "odd-status", \
            label + ": never listened: " + err.decode(errors="replace")[-2000:]
    peers = Peers(r)
    threads = [threading.Thread(target=peers.run, args=(kinds, r.uniform(1, 6)))
               for _ in range(r.randint(1, 4))]
    for t in threads:
        t.start()
    time.sleep(r.random())
    engine_script = os.path.join(work, "engine.tcl")
    with open(engine_script, "w") as f:
        f.write(ENGINE)
    engines = [subprocess.Popen([args.torvex, engine_script, os.path.join(work, "lib")], cwd=work,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                preexec_fn=common.limits(120)) for _ in range(2)]
    results = []
    for e in engines:
        try:
            out, err = e.communicate(timeout=240)
        except subprocess.TimeoutExpired:
            e.kill()
            out, err = e.communicate()
            results.append(("hang", out, err, None))
            continue
        out, err = out.decode(errors="replace"), err.decode(errors="replace")
        results.append((common.classify(e.returncode, out, err), out, err, e.returncode))
    peers.stop.set()
    for t in threads:
        t.join()
    peers.close_all()
    try:
        dout, derr = dispatcher.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        dispatcher.kill()
        dout, derr = dispatcher.communicate()
        return "hang", label + ": the dispatcher did not end"
    dout, derr = dout.decode(errors="replace"), derr.decode(errors="replace")
    dcls = common.classify(dispatcher.returncode, dout, derr)
    if dcls != "ok":
        return dcls, label + ": dispatcher status %s: %s" % (dispatcher.returncode, (derr or dout)[-3000:])
    for cls, out, err, rc in results:
        if cls != "ok":
            return cls, label + ": engine status %s: %s" % (rc, (err or out)[-3000:])
    done = collections.Counter(peers.consumed)
    for cls, out, err, rc in results:
        for line in out.splitlines():
            if line.startswith("AREA "):
                done[tuple(int(x) for x in line.split()[1:])] += 1
    missing = [j for j in jobs if done[j] == 0]
    twice = [j for j, n in done.items() if n > 1]
    stray = [j for j in done if j not in jobs]
    if missing or twice or stray:
        return "wrong", label + ": missing %s twice %s stray %s" % (missing[:5], twice[:5], stray[:5])
    return "ok", label


def inner(args):
    # In the fresh network: loopback up, then one session.
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    cls, text = session(args, args.session, args.work)
    print("SURVEY-RESULT %s %s" % (cls, text.replace("\n", " | ")))
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--sessions", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--session", type=int)
    ap.add_argument("--work")
    ap.add_argument("--scratch", default="/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    args.torvex = os.path.join(args.build, "programs", "torvex")
    args.jobdispatch = os.path.join(args.build, "programs", "jobdispatch")
    if args.session is not None:
        return inner(args)
    base = tempfile.mkdtemp(prefix="survey-dispatch-", dir=args.scratch)
    cls, rc, out, err = common.run([args.torvex, os.path.abspath(SETUP), "setup", base, "6", "5"], base)
    if cls != "ok":
        print("setup failed: %s %s %s" % (rc, out, err))
        return 2
    tally = common.Tally("dispatcher sessions (seed %d)" % args.seed)

    def one(i):
        work = os.path.join(base, "s%d" % i)
        os.makedirs(work)
        shutil.copytree(os.path.join(base, "lib"), os.path.join(work, "lib"))
        shutil.copy(os.path.join(base, "jobs"), os.path.join(work, "jobs"))
        p = subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__),
                            "--build", args.build, "--seed", str(args.seed), "--session", str(i),
                            "--work", work], capture_output=True, text=True, timeout=900)
        for line in p.stdout.splitlines():
            if line.startswith("SURVEY-RESULT "):
                _, cls, text = line.split(" ", 2)
                return cls, text
        return "odd-status", "session %d: no result: %s %s" % (i, p.stdout[-1000:], p.stderr[-2000:])

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for cls, text in pool.map(one, range(args.sessions)):
            tally.add(cls, text)
            print("  %s: %s" % (cls, text[:200]), flush=True)
    shutil.rmtree(base, ignore_errors=True)
    print(tally.report())
    return 1 if tally.findings else 0


if __name__ == "__main__":
    sys.exit(main())
