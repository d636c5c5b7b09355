# Empty compiler generated dependencies file for elimit_core.
# This may be replaced when dependencies are built.
