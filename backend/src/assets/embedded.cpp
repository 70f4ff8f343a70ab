#include "assets/embedded.hpp"

#include <cstdint>

// The blob is pulled in by the assembler at build time, so it never passes
// through the compiler as a (huge) array initialiser.
__asm__(
    ".section .rodata.lk_assets,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl lk_assets_blob_begin\n"
    ".hidden lk_assets_blob_begin\n"
    "lk_assets_blob_begin:\n"
    ".incbin \"" LK_ASSETS_BLOB "\"\n"
    ".globl lk_assets_blob_end\n"
    ".hidden lk_assets_blob_end\n"
    "lk_assets_blob_end:\n"
    ".previous\n");

extern "C" const std::uint8_t lk_assets_blob_begin[];
extern "C" const std::uint8_t lk_assets_blob_end[];

namespace lk::assets {

const AssetTable& embedded_table() {
  static const AssetTable table = [] {
    std::span<const std::uint8_t> blob(lk_assets_blob_begin,
                                       std::size_t(lk_assets_blob_end - lk_assets_blob_begin));
    auto t = AssetTable::open(blob);
    return t ? *t : AssetTable{};
  }();
  return table;
}

}  // namespace lk::assets
