#pragma once

// The gaps between samples when the loop sleeps between them as windlog's
// does, against a loop that only handles events as the window's cycle does,
// each for the given seconds at the counting window's raised priority.
// Prints Markdown.
int benchWakeUps(int seconds);
