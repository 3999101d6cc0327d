#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every example of README.md, tools/orva_host/README.md and the docs/
pages as it stands.

Each ```sh block is a list of commands; a block whose first line reads
"# NAME.txt: ..." is a file the commands use (an automation file), written
as it is shown. The commands of each README run, in their order, in a
scratch folder that holds generated tracks (track.wav, track.flac), with
build/native there leading to the build and orva-host on PATH, so that they
run exactly as a reader types them. Scripts of the repository (tools/...)
run from the repository's root. Each command must succeed and leave the
files it names; a command no rule below knows fails the test, so a new
example cannot go untried.

    readme_examples.py ROOT BUILD_DIR WORK_DIR

Prints "ok   FILE:LINE COMMAND" or "FAIL FILE:LINE COMMAND: why" for each,
and exits 0 when all passed, 1 otherwise.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
import urllib.request

READMES = ["README.md", "tools/orva_host/README.md", "docs/hosts.md", "docs/sound.md",
           "docs/testing.md", "docs/architecture.md"]

# The command tools/test.sh runs is the one running this.
RUN_ELSEWHERE = {
    "tools/test.sh": "the test command itself (CI runs it; it runs this test)",
}


def blocks(path):
    """(language, first line number, lines) of each fenced block."""
    found, inside, language, start, lines = [], False, "", 0, []
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.rstrip("\n")
            if line.startswith("```"):
                if inside:
                    found.append((language, start, lines))
                    inside = False
                else:
                    inside, language, start, lines = True, line[3:].strip(), number + 1, []
            elif inside:
                lines.append(line)
    return found


def commands(start, lines):
    """(line number, command) for each command of a sh block: continued lines
    joined, comments and blank lines left out."""
    result, pending, first = [], "", 0
    for offset, line in enumerate(lines):
        stripped = line.strip()
        if not pending and (not stripped or stripped.startswith("#")):
            continue
        if not pending:
            first = start + offset
        if stripped.endswith("\\"):
            pending += stripped[:-1] + " "
            continue
        result.append((first, pending + stripped))
        pending = ""
    return result


def without_comment(command):
    """The command up to a '#' that starts a shell comment."""
    return " ".join(shlex.split(command, comments=True))


class Runner:
    def __init__(self, root, build, work):
        self.root, self.build, self.work = root, build, work
        self.failed = 0
        self.host_dir = os.path.join(build, "tools", "orva_host")

    def env(self, **more):
        env = dict(os.environ)
        env["PATH"] = self.host_dir + os.pathsep + env.get("PATH", "")
        env.update(more)
        return env

    def say(self, ok, where, command, why=""):
        if ok:
            print(f"ok   {where} {command}{(': ' + why) if why else ''}")
        else:
            print(f"FAIL {where} {command}: {why}")
            self.failed = 1

    def run(self, command, cwd, env=None, timeout=900):
        try:
            done = subprocess.run(command, shell=True, cwd=cwd, env=env or self.env(),
                                  executable="/bin/bash", capture_output=True, text=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            return 124, "", f"still running after {timeout} s"
        return done.returncode, done.stdout, done.stderr

    def folder(self, name):
        """A fresh scratch folder with the tracks the examples use."""
        folder = os.path.join(self.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "build"))
        os.symlink(self.build, os.path.join(folder, "build", "native"))
        host = os.path.join(self.host_dir, "orva-host")
        for step in (f"'{host}' generate track.wav --seconds 32",
                     f"'{host}' render track.wav track.flac --quiet"):
            status, _, err = self.run(step, folder)
            if status != 0:
                raise SystemExit(f"FAIL cannot make the examples' tracks: {err.strip()}")
        return folder

    def check(self, where, command, folder):
        plain = without_comment(command)
        words = shlex.split(plain)
        if plain in RUN_ELSEWHERE:
            self.say(True, where, plain, "run elsewhere: " + RUN_ELSEWHERE[plain])
            return
        if words[0] == "orva-host" or words[0].startswith("build/native/tools/"):
            self.tool(where, plain, words, folder)
        elif words[:3] == ["cmake", "--install", "build/native"]:
            self.install(where, plain, words, folder)
        elif words[:4] == ["sudo", "cmake", "--install", "build/native"]:
            self.install(where, plain, words[1:], folder)
        elif plain == "tools/serve-web.sh":
            self.serve(where, plain)
        elif words[:2] == ["ctest", "--preset"] and "-L" in words:
            # A tier of the tests, from the root, over the builds made already.
            status, out, err = self.run(plain, self.root, timeout=1800)
            summary = [line for line in out.splitlines() if "tests passed" in line]
            self.say(status == 0 and bool(summary), where, plain,
                     summary[0].strip() if status == 0 and summary
                     else f"exit {status}: {(err or out).strip()[-400:]}")
        elif words[0] in ("tools/build.sh", "tools/bench.sh"):
            status, out, err = self.run(plain, self.root)
            self.say(status == 0 and out.strip() != "", where, plain,
                     "done" if status == 0 else f"exit {status}: {(err or out).strip()[-400:]}")
        else:
            self.say(False, where, plain, "no rule runs this example: teach "
                     "tests/tools/readme_examples.py how")

    def tool(self, where, plain, words, folder):
        before = set(os.listdir(folder))
        status, out, err = self.run(plain, folder)
        if status != 0:
            self.say(False, where, plain, f"exit {status}: {err.strip()}")
            return
        # The files it was asked to write are there.
        wanted = []
        if "render" in words:
            at = words.index("render")
            wanted.append(words[at + 2])
        if "generate" in words:
            wanted.append(words[words.index("generate") + 1])
        for option in ("--plot", "--csv"):
            if option in words and words[words.index(option) + 1] != "-":
                wanted.append(words[words.index(option) + 1])
        if words[0].endswith("orva-skin-preview") and words[-1].endswith(".png"):
            wanted.append(words[-1])
        missing = [w for w in wanted if not os.path.isfile(os.path.join(folder, w))]
        if missing:
            self.say(False, where, plain, "it wrote no " + ", ".join(missing))
            return
        written = sorted(set(os.listdir(folder)) - before)
        shown = ", ".join(written) if written else (out.strip().splitlines() or ["done"])[-1]
        self.say(True, where, plain, shown[:160])

    def install(self, where, plain, words, folder):
        # Into a home and a staging folder of its own, not this machine's.
        home = os.path.join(folder, "home")
        stage = os.path.join(folder, "stage")
        os.makedirs(home, exist_ok=True)
        status, out, err = self.run(shlex.join(words), folder,
                                    self.env(HOME=home, DESTDIR=stage if "--prefix" in words else ""))
        if status != 0:
            self.say(False, where, plain, f"exit {status}: {err.strip()}")
            return
        if "--prefix" in words:
            prefix = words[words.index("--prefix") + 1].lstrip("/")
            places = [os.path.join(stage, prefix, "lib", kind, name) for kind, name in
                      (("lv2", "ORVA Filter.lv2"), ("vst3", "ORVA Filter.vst3"),
                       ("clap", "ORVA Filter.clap"))]
        else:
            places = [os.path.join(home, kind, name) for kind, name in
                      ((".lv2", "ORVA Filter.lv2"), (".vst3", "ORVA Filter.vst3"),
                       (".clap", "ORVA Filter.clap"))]
        missing = [p for p in places if not os.path.exists(p)]
        self.say(not missing, where, plain,
                 "installed " + ", ".join(os.path.relpath(p, folder) for p in places)
                 if not missing else "nothing at " + ", ".join(missing))

    def serve(self, where, plain):
        site = os.path.join(self.root, "dist", "web", "index.html")
        if not os.path.isfile(site):
            self.say(False, where, plain, "no dist/web: tools/build.sh makes it (run it first)")
            return
        # On port 8000 as shown; on a free port if something else holds 8000.
        why = ""
        for arguments in ("", " '' 0"):
            address, why = self.serve_once(plain + arguments)
            if address:
                self.say(True, where, plain, f"serves the page at {address}")
                return
        self.say(False, where, plain, why)

    def serve_once(self, command):
        """The address the page was fetched from, or None and why not."""
        server = subprocess.Popen(command, shell=True, cwd=self.root, executable="/bin/bash",
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  start_new_session=True)
        try:
            line = server.stdout.readline()
            found = re.search(r"http://127\.0\.0\.1:\d+/", line)
            if not found:
                return None, "printed no address: " + line.strip()
            for _ in range(50):
                try:
                    with urllib.request.urlopen(found.group(0), timeout=5) as page:
                        if "ORVA Filter" in page.read().decode("utf-8", "replace"):
                            return found.group(0), ""
                        return None, "the page there is not ORVA Filter's"
                except OSError as error:
                    if server.poll() is not None:
                        return None, f"the server ended: {error}"
                    time.sleep(0.1)
            return None, "no page at " + found.group(0)
        finally:
            os.killpg(server.pid, 15)
            server.wait()


def main():
    if len(sys.argv) != 4:
        print("usage: readme_examples.py ROOT BUILD_DIR WORK_DIR", file=sys.stderr)
        return 2
    root, build, work = (os.path.abspath(a) for a in sys.argv[1:])
    runner = Runner(root, build, work)
    for readme in READMES:
        found = blocks(os.path.join(root, readme))
        folder = runner.folder(readme.replace("/", "_"))
        # The files first: an example may show the command before its file.
        for language, start, lines in found:
            named = re.match(r"# (\S+\.txt):", lines[0]) if lines and language in ("", "text") else None
            if named:
                with open(os.path.join(folder, named.group(1)), "w", encoding="utf-8") as f:
                    f.write("\n".join(lines) + "\n")
        # The page is served from what tools/build.sh writes: that example
        # goes last.
        later = []
        for language, start, lines in found:
            if language != "sh":
                continue
            for number, command in commands(start, lines):
                if without_comment(command) == "tools/serve-web.sh":
                    later.append((number, command))
                else:
                    runner.check(f"{readme}:{number}", command, folder)
        for number, command in later:
            runner.check(f"{readme}:{number}", command, folder)
    return runner.failed


if __name__ == "__main__":
    sys.exit(main())
