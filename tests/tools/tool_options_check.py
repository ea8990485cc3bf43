#!/usr/bin/env python3
"""The tools' command lines: "--help" prints the usage on standard output and
ends with 0, and an option a tool does not know is refused with exit status
2; neither writes anything (run in an empty folder, with BRINEMAP_ROOT and
HOME pointing at empty folders too).

usage: tool_options_check.py TOOL_PATH ...   (a .py or .sh tool runs with its interpreter)
"""
import os
import subprocess
import sys
import tempfile


def run(tool, args, cwd, env):
    command = [tool] + args
    if tool.endswith(".py"):
        command = [sys.executable] + command
    elif tool.endswith(".sh"):
        command = ["bash"] + command
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=60)


def files_below(folder):
    found = []
    for top, _dirs, names in os.walk(folder):
        found += [os.path.join(top, n) for n in names]
        found += [os.path.join(top, d) for d in _dirs]
    return found


def main():
    failures = 0
    for tool in sys.argv[1:]:
        name = os.path.basename(tool)
        cases = [(["--help"], 0, "stdout"), (["-h"], 0, "stdout"), (["--no-such-option"], 2, "stderr"),
                 (["out", "--no-such-option", "1"], 2, "stderr")]
        for args, status, stream in cases:
            with tempfile.TemporaryDirectory() as work:
                cwd, root, home = (os.path.join(work, d) for d in ("cwd", "root", "home"))
                for d in (cwd, root, home):
                    os.mkdir(d)
                env = dict(os.environ, BRINEMAP_ROOT=root, HOME=home)
                result = run(tool, args, cwd, env)
                text = result.stdout if stream == "stdout" else result.stderr
                left = files_below(work)
                left = [p for p in left if p not in (cwd, root, home)]
                if result.returncode != status or "usage:" not in text or left:
                    print(f"FAIL {name} {' '.join(args)}: exit {result.returncode} (want {status}), "
                          f"{stream} {text!r}, written {left}")
                    failures += 1
    if failures:
        return 1
    print(f"tool options: {len(sys.argv) - 1} tools answer --help and refuse unknown options")
    return 0


if __name__ == "__main__":
    sys.exit(main())
