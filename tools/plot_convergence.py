#!/usr/bin/python3 -S
"""Draw a picture of an elimit run: how (1 + 1/s)^s approaches e, then drifts away:

    ./build/elimit | tools/plot_convergence.py -o convergence.png

The tool is convergence_plot.py; this file starts it (see there, or --help).
"""

import sys

try:  # first, and this file kept short: the signals are handled as early as can be
    import tool_process
    tool_process.start("plot_convergence")
except KeyboardInterrupt:  # Ctrl+C before the handler was in place
    sys.stderr.write("plot_convergence: interrupted\n")
    raise SystemExit(130) from None

import convergence_plot

tool_process.run(convergence_plot.main)
