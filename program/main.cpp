#include "rows/row_schedule.hpp"
#include "program/process.hpp"

// The program takes no input: arguments, environment and standard input are
// accepted and never read.
int main() { return program::run_process(rows::row_count); }
