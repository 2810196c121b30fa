#pragma once

// Makes a write past the process's file-size limit (ulimit -f) come back as
// a short write, which the engines tell as a full disk, instead of the
// kernel's SIGXFSZ ending the program mid-piece without a word. Called once
// at the start of each program.
void IgnoreFileSizeSignal();
