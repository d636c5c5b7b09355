# Empty dependencies file for elimit_tests.
# This may be replaced when dependencies are built.
