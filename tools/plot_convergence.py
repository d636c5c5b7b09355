#!/usr/bin/python3 -S
"""Draw a picture of an elimit run: how (1 + 1/s)^s approaches e, then drifts away:

    ./build/elimit | tools/plot_convergence.py -o convergence.png

The tool is convergence_plot.py; this file starts it (see there, or --help).
"""

try:  # first, and this file kept short: from here on a signal is handled
    import tool_process
    tool_process.launch("elimit-plot", "convergence_plot")
except KeyboardInterrupt:  # Ctrl+C before the handler was in place
    import sys
    sys.stderr.write("elimit-plot: interrupted\n")
    raise SystemExit(130) from None
