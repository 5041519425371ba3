// The end of a run that does not finish (program_end.cpp): its state lives here, in the
// command layer, and the libraries below see it only through what a command hands them (the
// output's CommitGate, the pipeline's FrameDelivery).
//
// Ctrl+C, Ctrl+Break and the console's closing end the program with exit status 130, SIGTERM
// and SIGHUP under Wine with 143 and 129; a fault in the plug-in or in the tool, and a
// plug-in that ends or aborts the process, with 1. Each says so in one line:
//   "<subject>: interrupted; nothing was written"
//   "<subject>: the plug-in crashed at frame 150: access violation reading 0x00000000 at
//    parvane.dll+0x1234; nothing was written"
//   "<subject>: the plug-in ended the process at frame 150; nothing was written"
// and for standard output "...; the output is incomplete: the reader got 41 frames". The
// temporary files are removed before the process ends. One cause ends the program: whatever
// comes after it (a signal after a failure's line, a second signal) changes neither the line
// nor the status, and an interrupt after the output was committed changes nothing.
//
// Nothing here names Windows: a program for another system gives the same functions its own
// end (POSIX signals) behind this header.
#pragma once

#include <stdint.h>

#include <string>

#include "media/files.h"
#include "pipeline/frame_pipeline.h"

// First in main: the handlers are in place before the program's own code runs (a TLS
// callback); this completes them.
void install_interrupt_handler();
// The user's file that the lines name; "standard output" says that a reader has frames.
void set_interrupt_subject(const std::string& name);
// The plug-in's module, and the frame that it works on (on the calling thread), so that the
// line of a fault or of an end can say that it is the plug-in's and at which frame.
void note_plugin(void* module);     // the plug-in's HMODULE on Windows
void note_plugin_frame(int32_t frame);

// What commit_output asks before it renames an output into place: no commit once the
// program is ending, and no end that removes a file being committed.
const CommitGate* program_commit_gate();
// What the pipeline's writer asks before each frame and tells after it: once the program is
// ending no frame begins, and an end waits for a frame under way to be whole.
const FrameDelivery* program_frame_delivery();

// Before a failure's line: this failure ends the program, and an interrupt or a signal
// after it leaves the end to it. While the program ends on another thread, a message would
// be a second line, so this waits then for that end.
void claim_failure_line();
// For a failure's line when the output is standard output: "; the output is incomplete:
// the reader got 37 frames", and "" otherwise.
std::string incomplete_output_note();

// main's return: answers `status`, unless the program is ending otherwise on another thread
// (an interrupt, a fault), which this then waits for.
int end_program(int status);
// After a failure's line, while a thread still waits in a read or write that does not
// return: removes the temporary files and ends the process with `status` without waiting.
[[noreturn]] void end_program_at_once(int status);
