file(REMOVE_RECURSE
  "CMakeFiles/elimit_tests.dir/arithmetic_rule_test.cpp.o"
  "CMakeFiles/elimit_tests.dir/arithmetic_rule_test.cpp.o.d"
  "elimit_tests"
  "elimit_tests.pdb"
  "elimit_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/elimit_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
