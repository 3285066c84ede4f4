#pragma once
// The MD5 message digest of RFC 1321. A context belongs to one caller; the
// functions keep no shared state.
#include <cstddef>
#include <cstdint>
#include <string>

struct MD5Context {
    uint32_t state[4];   // chaining values A, B, C, D
    uint32_t count[2];   // bits hashed so far, modulo 2^64, low word first
    unsigned char buffer[64];  // input not yet transformed
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const unsigned char* input, uint32_t length);
// Writes the digest, then wipes the whole context.
void MD5Final(unsigned char digest[16], MD5Context* context);

void MD5OfBuffer(const unsigned char* input, size_t length, unsigned char digest[16]);

// Digest of the file's bytes. False, and the digest left as it was, when the
// file cannot be opened or a read fails part-way (a folder, an I/O error):
// a digest of a partly read file is never passed off as the file's.
bool MD5OfFile(const std::wstring& path, unsigned char digest[16]);

// The 32 digits ("%02x" or "%02X") into a zeroed buffer of size bytes; each
// write is limited to the room left, and the text is always NUL-terminated.
void MD5ToHex(const unsigned char digest[16], char* text, size_t size, bool lowerCase);
