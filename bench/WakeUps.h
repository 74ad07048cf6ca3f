#pragma once

// The gaps between samples when the loop sleeps between them as windlog's
// does, on a thread at real-time priority as windlog's counting thread runs
// and at the normal policy and nice value, against a loop that only handles
// events as the window's cycle does, at the priority that the cycle raises;
// each for the given seconds. Prints Markdown.
int benchWakeUps(int seconds);
