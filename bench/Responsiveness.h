#pragma once

// The delay from a click, posted from outside at random moments, to its
// handler: while measurement cycles run back to back, and, as the reference,
// while the event loop waits with nothing else to do. Prints Markdown.
int benchResponsiveness(int seconds);
