// How work that waits for, reads or writes something shared ended: one word for every wing.
#ifndef OUTCOME_H
#define OUTCOME_H

// Done; Busy when another held what it needed for longer than it would
// wait; Failed with a reason its caller says; Stopped when asked to stop.
enum class Outcome { Done, Busy, Failed, Stopped };

#endif
