#pragma once

namespace r200 {

// Settings of the process that a report of thousands of pages leans on; called once when the
// module loads, before any report runs. Both keep what the process computes unchanged:
// - The local time zone is named once (TZ=:/etc/localtime, the zone the C library uses when TZ
//   is unset) when TZ is unset: unnamed, the C library checks /etc/localtime again at every
//   local-time conversion, a system call each, and a page of dates makes hundreds of them.
// - The heap keeps the memory it freed at its top (up to 256 MB) and grows in steps of 64 MB:
//   the PDF writer frees and regrows buffers of hundreds of kilobytes at every page, and the C
//   library handed that memory back to the system and faulted it in again each time.
void tuneProcessForLargeReports();

// The module holds passwords (the user's, the application role's): the process leaves no core
// dump and cannot be read by another process of the same user (ptrace, /proc/PID/mem) from
// the moment one is read. Called before any secret is read; idempotent.
void keepSecretsOutOfCoreDumps();

} // namespace r200
