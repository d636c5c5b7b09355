file(REMOVE_RECURSE
  "CMakeFiles/elimit_core.dir/approximation/arithmetic_rule.cpp.o"
  "CMakeFiles/elimit_core.dir/approximation/arithmetic_rule.cpp.o.d"
  "CMakeFiles/elimit_core.dir/arithmetic/extended.cpp.o"
  "CMakeFiles/elimit_core.dir/arithmetic/extended.cpp.o.d"
  "libelimit_core.a"
  "libelimit_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/elimit_core.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
