// Test-only: the archive's digests over pieces of a file, for comparison
// with Python's hashlib, zlib and base64 (digest_oracle_test.py).
//
//   digest_driver [--portable] DATA <requests >answers
//
// --portable hashes with the plain C++ code even where the processor has SHA
// or carry-less multiply instructions; the driver says on stderr which code
// it used.
// Each request line "OFFSET LENGTH CHUNK" names DATA's bytes [OFFSET,
// OFFSET+LENGTH), fed to the hashes CHUNK bytes per update; each answer line
// is "SHA1HEX SHA256HEX CRC32HEX BASE32", BASE32 the piece itself in base32
// ("-" when empty).
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "archive/digest.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  using veska::archive::Crc32;
  using veska::archive::DigestEngine;
  using veska::archive::Sha1;
  using veska::archive::Sha256;
  const bool portable = argc == 3 && std::string_view(argv[1]) == "--portable";
  if (argc != 2 && !portable) {
    std::fprintf(stderr, "usage: digest_driver [--portable] DATA <requests\n");
    return 2;
  }
  const char* data_path = argv[argc - 1];
  const DigestEngine engine =
      portable ? DigestEngine::kPortable : DigestEngine::kFastest;
  std::fprintf(stderr, "digest_driver: SHA by %s, CRC-32 by %s\n",
               !portable && veska::archive::sha_instructions_used()
                   ? "SHA instructions"
                   : "plain C++",
               !portable && veska::archive::crc_instructions_used()
                   ? "carry-less multiply"
                   : "plain C++");
  veska::platform::BinaryFile file;
  veska::platform::FileInfo info;
  if (!file.open_read(data_path) || !file.info(info)) {
    std::perror(data_path);
    return 1;
  }
  std::vector<unsigned char> data(static_cast<std::size_t>(info.size));
  if (file.read(data.data(), data.size()) != info.size) {
    std::perror(data_path);
    return 1;
  }
  std::uint64_t offset, length, chunk;
  while (std::scanf("%" SCNu64 " %" SCNu64 " %" SCNu64, &offset, &length,
                    &chunk) == 3) {
    if (offset > data.size() || length > data.size() - offset || chunk == 0) {
      std::fprintf(stderr, "bad request\n");
      return 1;
    }
    const unsigned char* p = data.data() + offset;
    Sha1 sha1(engine);
    Sha256 sha256(engine);
    Crc32 crc(engine);
    for (std::uint64_t done = 0; done < length; done += chunk) {
      const auto n = static_cast<std::size_t>(std::min(chunk, length - done));
      sha1.update(p + done, n);
      sha256.update(p + done, n);
      crc.update(p + done, n);
    }
    const std::string b32 =
        veska::archive::base32(p, static_cast<std::size_t>(length));
    std::printf("%s %s %08" PRIx32 " %s\n",
                veska::archive::hex_lower(sha1.finish()).c_str(),
                veska::archive::hex_lower(sha256.finish()).c_str(), crc.value(),
                b32.empty() ? "-" : b32.c_str());
  }
  return 0;
}
