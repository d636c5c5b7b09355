#include "approximation/process.hpp"
#include "approximation/run.hpp"

// The program takes no input: arguments, environment and standard input are
// accepted and never read.
int main() { return approximation::run_process(approximation::row_count); }
