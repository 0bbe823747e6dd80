// The boot sector, the FAT and the directory tree of a floppy image. An
// input is the start of an image; the rest, up to the length its boot sector
// gives (at most 32 MiB), reads as zeros, so that small inputs reach the FAT.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "fuzz_target.h"
#include "image/fat_files.h"
#include "platform/disk_image.h"

namespace {

std::uint32_t le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratch_file("floppy.img", fuzz::bytes(data, size));
  if (size >= 36) {
    const std::uint32_t sectors = le(data + 19, 2) != 0 ? le(data + 19, 2) : le(data + 32, 4);
    const std::uint64_t want = std::uint64_t{sectors} * le(data + 11, 2);
    if (want > size && want <= (32u << 20)) std::filesystem::resize_file(path, want);
  }
  platform::ImageGeometry g;
  if (!platform::read_image_geometry(path, &g)) return 0;
  const auto read = [&](std::uint64_t offset, void* buf, std::size_t n) {
    std::memset(buf, 0, n);
    if (offset < size) std::memcpy(buf, data + offset, std::min<std::uint64_t>(n, size - offset));
    return true;
  };
  std::vector<platform::image::FatEntry> tree;
  bool plain = false;
  platform::image::read_fat_tree(g, read, &tree, &plain);
  return 0;
}
