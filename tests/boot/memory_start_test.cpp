// The start-of-RAM check over device trees compiled by dtc, placed in memory below 4 GiB
// so that they are passed as 32-bit addresses, as the boot loader passes them.
#include <gtest/gtest.h>
#include <libfdt.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/memory_start/memory_start.h"

namespace {

// Compiles device-tree source with dtc into a blob.
std::vector<uint8_t> compile_tree(const std::string& source) {
  // mkdtemp fills in the six X characters in place, so the path has to be a writable array. Each
  // call gets a directory of its own, which keeps test processes running side by side from
  // overwriting each other's tree.dts.
  char directory[] = "/tmp/korva_memory_start_XXXXXX";
  if (mkdtemp(directory) == nullptr) return {};
  const std::string dts = std::string(directory) + "/tree.dts", dtb = std::string(directory) + "/tree.dtb";
  // The stream is a temporary that ends with this statement, so the text is flushed and the file
  // closed before dtc opens it.
  std::ofstream(dts) << source;
  // -q silences dtc's warnings about odd trees, which many cases are on purpose; a syntax error
  // still shows in the exit status.
  const std::string command = "dtc -q -I dts -O dtb -o " + dtb + " " + dts;
  std::vector<uint8_t> blob;
  // When dtc fails or cannot be started the blob stays empty, and the tests take an empty blob as
  // the sign of failure.
  if (std::system(command.c_str()) == 0) {
    std::ifstream file(dtb, std::ios::binary);
    blob.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The files go first because rmdir removes only an empty directory. This runs after a failed
  // compilation too, where removing the absent blob simply fails.
  std::remove(dts.c_str());
  std::remove(dtb.c_str());
  rmdir(directory);
  return blob;
}

// Memory below 4 GiB for the trees, so that their addresses fit the 32-bit interface.
class LowArena {
 public:
  static constexpr size_t size = 1 << 20;
  LowArena() {
    // MAP_32BIT is what makes the narrowing in address_of lossless. The mapping is page aligned,
    // so base() is a multiple of 8 and base() + 4 is not, which the unaligned case relies on.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    // MAP_FAILED is not a null pointer, so it is turned into one here; the destructor and the
    // tests' assertions check for null only.
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~LowArena() {
    if (base_ != nullptr) munmap(base_, size);
  }
  uint8_t* base() const { return base_; }

 private:
  uint8_t* base_ = nullptr;
};

// The cast drops the upper half of a host pointer, so it is meaningful only for addresses inside a
// LowArena; a pointer to a local or to the ordinary heap could lose bits.
address32 address_of(const void* p) { return static_cast<address32>(reinterpret_cast<uintptr_t>(p)); }

// Device-tree header fields are big-endian whatever the host is. Shifting gives that order without
// a cast: 0x12345678 is stored as 12 34 56 78.
void put_be32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// How a case spoils the compiled tree before the call.
enum class Damage {
  none,
  magic,           // the first word is no tree magic (a boot-tag list, say)
  version,         // good magic, but a version no tree has
  short_size,      // good magic, a total size that leaves the blocks outside the tree
  unaligned,       // a sound tree at an address that is a multiple of 4 but not of 8
};

constexpr uint32_t guess = 0x48000000;  // a 128 MiB multiple, as the start-up code guesses

// One row: the tree to build, the guess passed in and the start expected back. When expected
// equals guess, the row states that the tree must not move the start. damage comes last with a
// default, so that only the rows that spoil their tree mention it.
struct Case {
  const char* name;
  const char* root;  // the root node's body
  uint32_t guess;
  uint32_t expected;
  Damage damage = Damage::none;
};

// Pastes string literals together, so reg must itself be a literal: the cells as they stand
// between the angle brackets. The result is a complete node and can directly follow root
// properties in the same string.
#define MEMORY(reg) "memory@0 { device_type = \"memory\"; reg = <" reg ">; };"

// Root properties stand before the nodes in each body, as dtc's syntax demands. Regions are base
// and size with an exclusive end: 0x40000000 + 0x4000000 ends at 0x44000000, below the guess, so
// the base is the answer; 0x40000000 + 0x8000000 ends exactly at 0x48000000 and still does not
// hold it. A size of 1 0 in two cells gives the end 0x140000000, which cut to 32 bits would be
// 0x40000000 and lose the guess. Rounding 0xfff00000 up to 2 MiB gives 0x100000000, which no
// longer fits.
const Case cases[] = {
    // The tree itself
    {"a region holding the guess keeps it", "#address-cells = <1>; #size-cells = <1>;" MEMORY("0x40000000 0x20000000"),
     guess, guess},
    {"a region below the guess moves the start to its base", MEMORY("0x40000000 0x4000000"), guess, 0x40000000},
    {"no memory node keeps the guess", "#address-cells = <1>; #size-cells = <1>; chosen { };", guess, guess},
    {"bad magic keeps the guess", MEMORY("0x40000000 0x4000000"), guess, guess, Damage::magic},
    {"bad version with good magic keeps the guess", MEMORY("0x40000000 0x4000000"), guess, guess, Damage::version},
    {"blocks outside the total size keep the guess", MEMORY("0x40000000 0x4000000"), guess, guess,
     Damage::short_size},
    {"an unaligned tree keeps the guess", MEMORY("0x40000000 0x4000000"), guess, guess, Damage::unaligned},

    // Cell counts
    {"missing cell counts mean one cell each", MEMORY("0x40000000 0x4000000"), guess, 0x40000000},
    {"a #size-cells of 2 bytes means one cell", "#size-cells = [00 02];" MEMORY("0x40000000 0x4000000"), guess,
     0x40000000},
    {"a short #address-cells means one cell", "#address-cells = [00 00 02];" MEMORY("0x40000000 0x4000000"), guess,
     0x40000000},
    {"#address-cells 0 keeps the guess", "#address-cells = <0>;" MEMORY("0x4000000"), guess, guess},
    {"#size-cells 0 keeps the guess", "#size-cells = <0>;" MEMORY("0x40000000"), guess, guess},
    {"#address-cells 3 keeps the guess", "#address-cells = <3>;" MEMORY("0 0 0x40000000 0x4000000"), guess, guess},
    {"#size-cells 0xFFFFFFFF keeps the guess", "#size-cells = <0xffffffff>;" MEMORY("0x40000000 0x4000000"), guess,
     guess},
    {"two cells each", "#address-cells = <2>; #size-cells = <2>;" MEMORY("0 0x40000000 0 0x4000000"), guess,
     0x40000000},
    {"two address cells, one size cell", "#address-cells = <2>; #size-cells = <1>;" MEMORY("0 0x60000000 0x4000000"),
     guess, 0x60000000},

    // Regions
    {"a region at or above 4 GiB is ignored",
     "#address-cells = <2>; #size-cells = <2>;" MEMORY("1 0x40000000 0 0x10000000 0 0x60000000 0 0x1000000"), guess,
     0x60000000},
    {"only regions above 4 GiB keep the guess", "#address-cells = <2>; #size-cells = <2>;" MEMORY("1 0 0 0x10000000"),
     guess, guess},
    {"a 64-bit end beyond 4 GiB holds the guess",
     "#address-cells = <2>; #size-cells = <2>;" MEMORY("0 0x40000000 1 0 0 0x10000000 0 0x1000000"), guess, guess},
    {"a region of size 0 at the guess is ignored", MEMORY("0x48000000 0 0x40000000 0x1000000"), guess, 0x40000000},
    {"a region ending at the guess does not hold it", MEMORY("0x40000000 0x8000000"), guess, 0x40000000},
    {"a region starting at the guess holds it", MEMORY("0x48000000 0x1000"), guess, guess},
    {"a region 2 MiB above the guess, the image in it", MEMORY("0x48200000 0x7E00000"), guess, 0x48200000},
    {"a base 1 MiB above a 2 MiB multiple rounds up", MEMORY("0x40100000 0x4000000"), guess, 0x40200000},
    {"a base of 0 stays 0", MEMORY("0 0x4000000"), guess, 0},
    {"a base whose rounding passes 4 GiB keeps the guess", MEMORY("0xfff00000 0x100000"), guess, guess},
    {"a base at the last 2 MiB multiple is taken", MEMORY("0xffe00000 0x100000"), guess, 0xffe00000},
    {"the lowest base of all nodes is taken",
     "mem1 { device_type = \"memory\"; reg = <0x70000000 0x1000000>; };"
     "mem2 { device_type = \"memory\"; reg = <0x60000000 0x1000000 0x50000000 0x1000000>; };",
     guess, 0x50000000},
    {"a later node holding the guess wins over a lower base",
     "mem1 { device_type = \"memory\"; reg = <0x10000000 0x1000000>; };"
     "mem2 { device_type = \"memory\"; reg = <0x40000000 0x10000000>; };",
     guess, guess},
    {"a 13-byte reg is one entry; the third cell and last byte are ignored",
     "memory { device_type = \"memory\"; reg = [40 00 00 00 01 00 00 00 00 00 00 00 ff]; };", guess, 0x40000000},
    {"a reg shorter than one entry passes the node over",
     "#address-cells = <2>; #size-cells = <2>; memory { device_type = \"memory\"; reg = <0 0x40000000 0>; };", guess,
     guess},

    // Which nodes and properties count
    {"usable memory is taken before reg",
     "memory { device_type = \"memory\"; reg = <0x40000000 0x10000000>; korva,usable-memory = <0x44000000 "
     "0x1000000>; };",
     guess, 0x44000000},
    {"an empty usable memory passes the node over, reg unused",
     "memory { device_type = \"memory\"; reg = <0x40000000 0x4000000>; korva,usable-memory; };", guess, guess},
    {"device_type differing in case is no memory node",
     "memory { device_type = \"Memory\"; reg = <0x40000000 0x4000000>; };", guess, guess},
    {"device_type with a trailing blank is no memory node",
     "memory { device_type = \"memory \"; reg = <0x40000000 0x4000000>; };", guess, guess},
    {"device_type without its terminating zero is no memory node",
     "memory { device_type = [6d 65 6d 6f 72 79]; reg = <0x40000000 0x4000000>; };", guess, guess},
    {"device_type holding \"memory\" and more strings is a memory node",
     "memory { device_type = \"memory\", \"extra\"; reg = <0x40000000 0x4000000>; };", guess, 0x40000000},
    {"a node without device_type is no memory node", "memory { reg = <0x40000000 0x4000000>; };", guess, guess},
    {"the root itself can be a memory node", "device_type = \"memory\"; reg = <0x40000000 0x4000000>;", guess,
     0x40000000},
    {"a deeper memory node counts",
     "soc { #address-cells = <1>; #size-cells = <1>; sram { device_type = \"memory\"; reg = <0x30000000 "
     "0x100000>; }; };",
     guess, 0x30000000},
};

// Each row goes through the same steps: compile, place in the arena, spoil, call. The spoiling
// comes after the copy because dtc would not produce such headers; a row's damage therefore
// touches only the arena's copy of the tree.
TEST(ResolveMemoryStart, Trees) {
  LowArena arena;
  ASSERT_NE(arena.base(), nullptr) << "no memory below 4 GiB";
  for (const Case& c : cases) {
    // Adds the row's name to any failure below, since all rows share the same few source lines.
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> blob = compile_tree(std::string("/dts-v1/;\n/ {\n") + c.root + "\n};\n");
    // A failed assertion leaves the whole test, so the rows after this one are not run.
    ASSERT_FALSE(blob.empty()) << "dtc failed";
    // The 8 spare bytes cover the shift by 4 that the unaligned case adds to the tree's position.
    ASSERT_LE(blob.size() + 8, LowArena::size);
    uint8_t* tree = arena.base() + (c.damage == Damage::unaligned ? 4 : 0);
    // The rows share one arena. Clearing it whole keeps remains of a longer tree from lying behind
    // a shorter one, where a read past the end could find plausible data.
    std::memset(arena.base(), 0, LowArena::size);
    std::memcpy(tree, blob.data(), blob.size());
    switch (c.damage) {
      case Damage::magic: std::memcpy(tree, "\x54\x41\x00\x01", 4); break;
      // Offset 20 holds the version and offset 24 the oldest version it is compatible with. Both
      // are raised, because a high version alone is legal: a reader may accept it as long as the
      // compatible version is one it knows.
      case Damage::version: put_be32(tree + 20, 0xFF); put_be32(tree + 24, 0xFF); break;
      // Offset 4 is the total size. Setting it to the offset of the structure block makes the tree
      // end exactly where that block starts, while the magic and version stay valid.
      // fdt_off_dt_struct returns host order, so the value is written back as big-endian.
      case Damage::short_size: put_be32(tree + 4, fdt_off_dt_struct(tree)); break;
      // none needs no change, and unaligned was already dealt with when the tree was placed.
      default: break;
    }
    EXPECT_EQ(resolve_memory_start(c.guess, address_of(tree)), c.expected);
  }
}

// Address 0 stands for no tree at all. Page zero is normally not mapped on the host, so a read
// through it would crash the test rather than pass unnoticed.
TEST(ResolveMemoryStart, NoTreeKeepsTheGuessWithoutReading) {
  EXPECT_EQ(resolve_memory_start(guess, 0), guess);
}

// The property's first big-endian cell is returned without a range check, as 0x12345678 shows, and
// further cells are ignored. A property that is absent, empty or shorter than 4 bytes gives 1.
// Judging whether a count is usable is left to the memory-start check, where 0 and 3 keep the
// guess.
TEST(ReadRootCellCount, RootPropertyOrOne) {
  struct CellCase {
    const char* root;
    uint32_t address_cells;
  } const cell_cases[] = {
      {"#address-cells = <2>;", 2},
      {"#address-cells = <0x12345678 5>;", 0x12345678},
      {"", 1},
      {"#address-cells = [00 00 00];", 1},
      {"#address-cells;", 1},
  };
  LowArena arena;
  ASSERT_NE(arena.base(), nullptr);
  for (const CellCase& c : cell_cases) {
    SCOPED_TRACE(c.root);
    std::vector<uint8_t> blob = compile_tree(std::string("/dts-v1/;\n/ { ") + c.root + " };\n");
    ASSERT_FALSE(blob.empty());
    // The arena is not cleared between these rows: each blob states its own total size, so bytes
    // left from an earlier tree lie outside the current one.
    std::memcpy(arena.base(), blob.data(), blob.size());
    // This function takes a host pointer, unlike resolve_memory_start, which takes a 32-bit
    // address.
    EXPECT_EQ(read_root_cell_count(arena.base(), "#address-cells"), c.address_cells);
  }
}

}  // namespace
