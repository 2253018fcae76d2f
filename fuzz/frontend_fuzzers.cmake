# Parsers of the s3cev40-sim front end.
add_fuzzer(fuzz_scenario scenario_fuzzer.cpp ${REPO}/sim/frontend/scenario.cpp ${REPO}/sim/frontend/util.cpp
  ${REPO}/sim/core/scheduler.cpp)
