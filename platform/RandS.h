#pragma once
// Stand-in for the C runtime's rand_s: a 32-bit value from the kernel's
// cryptographic random source. 0 on success, an errno value otherwise.
// Any thread.
int rand_s(unsigned int* value);
