// SHA-1 and SHA-256 blocks on the SHA instructions of x86 processors, for
// digest.cc; elsewhere has_sha_instructions() is false and nothing else is
// called.
#ifndef VESKA_ARCHIVE_SHA_X86_H_
#define VESKA_ARCHIVE_SHA_X86_H_

#include <cstddef>
#include <cstdint>

namespace veska::archive::x86 {

// Whether this processor has the SHA extensions (and SSSE3 and SSE4.1).
bool has_sha_instructions();
// `count` 64-byte blocks into the state (h0..h4, h0..h7 as FIPS 180-4
// names them), which stays in registers between them.
void sha1_blocks(std::uint32_t* state, const unsigned char* blocks,
                 std::size_t count);
void sha256_blocks(std::uint32_t* state, const unsigned char* blocks,
                   std::size_t count);

}  // namespace veska::archive::x86
#endif  // VESKA_ARCHIVE_SHA_X86_H_
