"""What the survey parts share: one run of a program under the sanitizers with a processor
limit, the sorting of its end into the survey's classes, and the tally printed at the end.

A run is a finding when the sanitizers speak or a signal ends it; a hang when it runs out of
processor time (or of the wall-clock bound kept for a stuck wait); a clean error when it ends
with status 1 or 2 and says so; a success when the part's own test of the output holds."""
import collections
import os
import resource
import signal
import subprocess

SANITIZER_ENV = {
    "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1",
    # An input that asks for more memory than a workstation has is a fault of its own, which
    # the sanitizer reports instead of letting the machine swap.
    "ASAN_OPTIONS": "detect_leaks=0:hard_rss_limit_mb=3000:allocator_may_return_null=0",
}

SANITIZER_MARKS = ("AddressSanitizer", "UndefinedBehaviorSanitizer", "runtime error:",
                   "LeakSanitizer", "hard rss limit")


def limits(cpu_seconds):
    def apply():
        resource.setrlimit(resource.RLIMIT_CPU, (cpu_seconds, cpu_seconds + 5))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        os.setsid()
    return apply


def run(argv, cwd, cpu_seconds=20, wall_seconds=180, stdin=None):
    """Runs argv in cwd; gives (class, returncode, stdout, stderr)."""
    env = dict(os.environ)
    env.update(SANITIZER_ENV)
    try:
        p = subprocess.run(argv, cwd=cwd, env=env, input=stdin, capture_output=True,
                           timeout=wall_seconds, preexec_fn=limits(cpu_seconds))
    except subprocess.TimeoutExpired as e:
        return "hang", None, _text(e.stdout), _text(e.stderr)
    out, err = _text(p.stdout), _text(p.stderr)
    return classify(p.returncode, out, err), p.returncode, out, err


def classify(rc, out, err):
    if any(m in err for m in SANITIZER_MARKS):
        return "sanitizer"
    if rc is not None and rc < 0:
        if -rc in (signal.SIGXCPU, signal.SIGKILL):
            return "hang"
        return "crash"
    if rc in (1, 2):
        return "error"
    if rc == 0:
        return "ok"
    return "odd-status"


def survey_words(out):
    """The driver's marker lines ("SURVEY-<WHAT> words...") of a run's output, by marker."""
    words = {}
    for line in out.splitlines():
        if line.startswith("SURVEY-"):
            head, _, rest = line.partition(" ")
            words[head] = rest.split()
    return words


def _text(b):
    if b is None:
        return ""
    return b.decode("utf-8", "replace") if isinstance(b, bytes) else b


class Tally:
    """Counts runs by class and keeps the first few cases of each unwanted class."""
    BAD = ("sanitizer", "crash", "hang", "odd-status", "wrong")

    def __init__(self, name):
        self.name = name
        self.counts = collections.Counter()
        self.cases = collections.defaultdict(list)

    def add(self, cls, case):
        self.counts[cls] += 1
        if cls in self.BAD and len(self.cases[cls]) < 20:
            self.cases[cls].append(case)

    def report(self):
        runs = sum(self.counts.values())
        errors = self.counts["error"]
        ok = self.counts["ok"]
        bad = sum(self.counts[c] for c in self.BAD)
        lines = ["%s: runs %d, clean errors %d, successes %d, findings %d" %
                 (self.name, runs, errors, ok, bad)]
        for c in self.BAD:
            if self.counts[c]:
                lines.append("  %s: %d" % (c, self.counts[c]))
                for case in self.cases[c]:
                    lines.append("    %s" % case)
        return "\n".join(lines)

    @property
    def findings(self):
        return sum(self.counts[c] for c in self.BAD)
