#!/usr/bin/python3 -S
"""Pass elimit's output through unchanged and show on a terminal how far the run is:

    ./build/elimit | tools/elimit_progress.py > elimit-output.txt

The tool is progress_meter.py; this file starts it (see there, or --help).
"""

import sys

try:  # first, and this file kept short: the signals are handled as early as can be
    import tool_process
    tool_process.start("elimit_progress")
except KeyboardInterrupt:  # Ctrl+C before the handler was in place
    sys.stderr.write("elimit_progress: interrupted\n")
    raise SystemExit(130) from None

import progress_meter

tool_process.run(progress_meter.main)
