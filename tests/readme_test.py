#!/usr/bin/env python3
"""Every command the README shows, run as a reader would type it, each in a folder of its
own: the lines of its code blocks and the inline code that starts with somrun, make, man
or one of the checkout's scripts. somrun is the tree's (on PATH, and as build/bin/somrun);
man reads the page in docs/man. The commands too long or unsafe to run here are in the
table below with the reason, and a make command among them is still read by make (make
-n), so a target the README names must exist. A command fails when its status is not 0 or
it writes to standard error; the test names each one that fails.

    tests/readme_test.py SOURCE_DIR BIN_DIR
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

# Not run here, and why; the key is the script, or make and its target.
SKIPPED = {
    "make run": "opens a program's window and waits for Enter in the terminal (the makefile test reads what it runs)",
    "make test": "builds every tree and runs every test: about half an hour",
    "make test-windows": "cross-builds for Windows and runs the tests under wine: many minutes",
    "make windows": "cross-builds for Windows: minutes",
    "make web": "builds the page with Emscripten: minutes",
    "make install": "writes outside the checkout (the install_build and package tests cover what it installs)",
    "make package": "builds the .deb in the tree under test (the package test builds and reads it)",
    "make pictures": "rewrites docs/images, minutes (a somrun test remakes the pauses in a scratch folder)",
    "tools/make-pictures": "rewrites docs/images, minutes (a somrun test remakes the pauses in a scratch folder)",
    "tools/setup": "installs Debian packages as root",
    "fuzz/run": "fuzzes for minutes",
}
SOMRUN = ("somrun", "build/bin/somrun")
# A word of a synopsis: a placeholder (PROGRAM, FILE, NAME=VALUE) or an optional part.
PLACEHOLDER = re.compile(r"^[A-Z]+(=[A-Z]+)?$")
TIMEOUT = 60


def shown_commands(readme):
    """(line, text) of each command-like piece of the README, in order."""
    pieces = []
    lines = readme.splitlines()
    paragraph, start = [], 0
    in_code = False

    def end_paragraph():
        text = " ".join(paragraph)
        for span in re.findall(r"`([^`]+)`", text):
            pieces.append((start, span))
        paragraph.clear()

    previous_blank = True
    for number, line in enumerate(lines, 1):
        in_code = line.startswith("    ") and (previous_blank or in_code)
        if in_code:
            end_paragraph()
            text = re.sub(r"\s+#\s.*$", "", line.strip())
            for part in text.split("&&"):
                pieces.append((number, part.strip()))
        elif line.strip():
            if not paragraph:
                start = number
            paragraph.append(line.strip())
        else:
            end_paragraph()
        previous_blank = not line.strip()
    end_paragraph()
    return pieces


def is_command(words, source):
    if not words:
        return False
    first = words[0]
    if first in SOMRUN:
        return len(words) > 1  # the word alone names the runner
    if first in ("make", "man"):
        return True
    # One of the checkout's own scripts (a folder, or a file that is not run, is not).
    path = os.path.join(source, first)
    return "/" in first and os.path.isfile(path) and os.access(path, os.X_OK)


def skip_key(words):
    if words[0] == "make":
        targets = [w for w in words[1:] if "=" not in w and not w.startswith("-")]
        return "make " + (targets[0] if targets else "")
    return words[0]


def run(command, cwd, env):
    try:
        done = subprocess.run(command, shell=True, cwd=cwd, env=env, capture_output=True, text=True,
                              timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return f"still running after {TIMEOUT} s"
    if done.returncode != 0 or done.stderr:
        said = (done.stderr or done.stdout).strip().replace("\n", " | ")
        return f"status {done.returncode}: {said}"
    return ""


def main():
    if len(sys.argv) != 3 or not os.path.isfile(os.path.join(sys.argv[1], "README.md")):
        print(f"usage: {sys.argv[0]} SOURCE_DIR BIN_DIR (the suite's sources, the tree's programs)",
              file=sys.stderr)
        return 2
    source, bin_dir = (os.path.abspath(a) for a in sys.argv[1:])
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), MANPAGER="cat", PAGER="cat")
    # As a reader's shell has it, not as a make that started this test passes it down
    # (its job server's descriptors are not ours).
    for name in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES"):
        env.pop(name, None)

    failures, somrun_runs = [], 0
    with tempfile.TemporaryDirectory(prefix="som-readme-test.") as scratch:
        for index, (line, text) in enumerate(shown_commands(readme)):
            try:
                words = shlex.split(text)
            except ValueError:
                continue  # not shell words: an address, a formula
            if not is_command(words, source):
                continue
            where = f"README.md:{line}: {text}"
            if words[0] in SOMRUN and any("[" in w or PLACEHOLDER.match(w) for w in words[1:]):
                print(f"synopsis, not run: {where}")
                continue
            key = skip_key(words)
            if key in SKIPPED:
                print(f"skipped ({SKIPPED[key]}): {where}")
                if words[0] == "make":
                    why = run(shlex.join(["make", "-n", "-s", "--no-print-directory", "-C", source] + words[1:]),
                              source, env)
                    if why:
                        failures.append(f"{where}: make -n: {why}")
                continue
            if words[0] == "make" or words[0] != "man" and words[0] not in SOMRUN:
                failures.append(f"{where}: neither run nor skipped: run it here if it is quick and safe, "
                                "or add it to the test's table with the reason it is not")
                continue
            folder = os.path.join(scratch, str(index))
            os.makedirs(os.path.join(folder, "build"))
            os.symlink(bin_dir, os.path.join(folder, "build", "bin"))
            if words[0] == "man":
                pages = [os.path.join(source, "docs", "man", name) for name in os.listdir(os.path.join(source, "docs", "man"))
                         if len(words) == 2 and re.fullmatch(re.escape(words[1]) + r"\.[1-9]", name)]
                if not pages:
                    failures.append(f"{where}: no such page in docs/man")
                    continue
                command = shlex.join(["man", "--warnings", "-l", pages[0]])
            else:
                command = text
                somrun_runs += 1
            why = run(command, folder, env)
            print(f"{'FAILED' if why else 'ran'}: {where}")
            if why:
                failures.append(f"{where}: {why}")
    if somrun_runs == 0:
        failures.append("no somrun command found in the README: is it read as it is written?")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
