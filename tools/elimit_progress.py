#!/usr/bin/python3 -S
"""Pass elimit's output through unchanged and show on a terminal how far the run is:

    ./build/elimit | tools/elimit_progress.py > elimit-output.txt

The tool is progress_meter.py; this file starts it (see there, or --help).
"""

try:  # first, and this file kept short: from here on a signal is handled
    import tool_process
    tool_process.launch("elimit-progress", "progress_meter")
except KeyboardInterrupt:  # Ctrl+C before the handler was in place
    import sys
    sys.stderr.write("elimit-progress: interrupted\n")
    raise SystemExit(130) from None
