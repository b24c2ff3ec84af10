# Fails when a source in the compile commands (the file given as COMPILE_COMMANDS) is compiled
# without -fstack-clash-protection: its large frames could step over the guard below a fiber's
# stack into the memory mapped below it.
# Run: cmake -DCOMPILE_COMMANDS=build/compile_commands.json -P StackClashProtectionTest.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${COMPILE_COMMANDS}")
  message(FATAL_ERROR "No compile commands at '${COMPILE_COMMANDS}' (CMAKE_EXPORT_COMPILE_COMMANDS)")
endif()
file(READ "${COMPILE_COMMANDS}" commands)
string(JSON count LENGTH "${commands}")
if(count EQUAL 0)
  message(FATAL_ERROR "${COMPILE_COMMANDS} lists no sources")
endif()
math(EXPR last "${count} - 1")
set(unprotected "")
foreach(i RANGE ${last})
  string(JSON entry GET "${commands}" ${i})
  string(JSON file GET "${entry}" file)
  # Either one command line or its arguments, one by one.
  string(JSON command ERROR_VARIABLE noCommand GET "${entry}" command)
  if(noCommand)
    string(JSON command GET "${entry}" arguments)
  endif()
  if(NOT command MATCHES "(^|[ \"])-fstack-clash-protection([ \"]|$)")
    list(APPEND unprotected "${file}")
  endif()
endforeach()
if(unprotected)
  list(LENGTH unprotected n)
  list(JOIN unprotected "\n  " listed)
  message(FATAL_ERROR "${n} of ${count} sources are compiled without -fstack-clash-protection:\n  ${listed}")
endif()
message(STATUS "All ${count} sources are compiled with -fstack-clash-protection")
