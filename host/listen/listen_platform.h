// What the listener does differently on each side; listen_platform_posix.cpp or
// listen_platform_windows.cpp is built, chosen by CMake.
#pragma once

#include <cstddef>
#include <string>

// Lets the process hold this many open files (sockets) if the system's limits allow; POSIX only.
void AllowOpenFiles(size_t count);

// Memory freed in the process's heaps goes back to the system, after a large message's storage was
// given back (glibc keeps freed blocks in its heaps; Windows' heap gives large ones back by itself).
// Not for every batch: a fixed threshold for that in glibc made every records block a fresh mapping
// and halved the listener's speed.
void ReturnFreedMemory();

// The decoding thread's first and last steps: on Windows the thread joins a single-threaded COM
// apartment, as the decoder's threading model asks. False with a message in *error.
bool BeginDecodingThread(std::string* error);
void EndDecodingThread();

// The listen command's triggers: SIGINT and SIGTERM stop the listener and SIGHUP reopens its output
// file on POSIX; Ctrl+C, Ctrl+Break and closing the console stop it on Windows. A second stop ends the
// run at once. On POSIX a reader that closes standard output shows as an error of the write (SIGPIPE
// is ignored).
void InstallListenerStopTriggers();
// The run has ended and everything is written (a Windows console close waits for this).
void ListenerRunEnded();
