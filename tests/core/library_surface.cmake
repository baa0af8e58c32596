# Holds what LIBRARY exports, and the libraries that it needs, against what hosts are promised.

set(functions PlatformInit PlatformDeinit SessionCreate SessionGetRecord SessionDestroy
  ClientCreate ClientPreload ClientProcess ClientGetData ClientUnload ClientDestroy)
list(TRANSFORM functions PREPEND "T zarn")
set(expected ${functions}
  "W qel::Debugger::Debugger"
  "W qel::Debugger::~Debugger"
  "W qel::Default::dumpImage"
  "W qel::Default::getDebugger"
  "W qel::Default::logger"
  "V qel::Default::getDebugger::g_default_debugger"
  "V guard variable for qel::Default::getDebugger::g_default_debugger")
list(SORT expected)

execute_process(COMMAND ${NM} --dynamic --defined-only --demangle ${LIBRARY}
  OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "(\\[abi:[a-z0-9]+\\])?\\([^\n]*\\)" "" listing "${listing}")  # the arguments
string(REGEX MATCHALL " [^\n]+" exported "${listing}")
list(TRANSFORM exported STRIP)
list(REMOVE_DUPLICATES exported)
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(SEND_ERROR "exported: ${exported}\nexpected: ${expected}")
endif()

execute_process(COMMAND ${READELF} --dynamic ${LIBRARY}
  OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "NEEDED[^\n]+" needed "${listing}")
if(NOT needed MATCHES "libolmu_algo_utils")
  message(SEND_ERROR "the utility library is not among: ${needed}")
endif()
list(FILTER needed EXCLUDE REGEX
  "\\[(lib(olmu_algo_utils|olmulog|stdc\\+\\+|gcc_s|c|m|asan|ubsan|tsan)|ld-linux[^.]*)\\.so")
if(needed)
  message(SEND_ERROR "needs more than the platform and the C++ runtime: ${needed}")
endif()
