# Parsers of the s3cev40-sim front end.
add_fuzzer(fuzz_scenario scenario_fuzzer.cpp ${REPO}/sim/frontend/scenario.cpp ${REPO}/sim/frontend/util.cpp ${REPO}/sim/core/duration_text.cpp
  ${REPO}/sim/core/scheduler.cpp)
add_fuzzer(fuzz_gdb_packet gdb_packet_fuzzer.cpp ${REPO}/sim/frontend/gdb_packet.cpp)
