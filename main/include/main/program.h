// The wavamp program, callable from a process of its own (wavamp_main.cpp)
// or from a harness that runs it in-process (the fuzz target).
#pragma once

// Runs wavamp on the command line already taken by the unit I/O layer
// (unitio::start_run or unitio::set_command_line). Every run ends through
// the unit I/O layer's end of run; the call never returns.
[[noreturn]] void wavamp();
