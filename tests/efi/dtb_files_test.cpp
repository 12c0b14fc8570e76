#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efi/files/dtb_files.h"
#include "efi/firmware.h"
#include "support/efi_stub_test.h"
#include "support/file_system_fake.h"

namespace {

constexpr address32 untouched_address = 0xA5A5A5A5;
constexpr size32 untouched_size = 0x5A5A5A5A;
constexpr address32 no_limit = 0xFFFFFFFF;

std::string message(const std::string& text) { return "EFI stub: " + text + "\r\n"; }

// Bytes that differ from file to file and from place to place.
std::string file_bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed * 31 + i / 251) & 0xFF);
  return bytes;
}

struct loaded {
  EFI_STATUS status;
  address32 address;
  size32 size;
  std::string contents;  // what the block holds (on success)
};

class dtb_files_test : public efi_stub_test {
 protected:
  void set_options(const std::u16string& text) { set_options(text, uint32_t(text.size() * sizeof(char16_t))); }
  void set_options(const std::u16string& text, uint32_t bytes) { fw().set_load_options_bytes(text.data(), bytes); }

  loaded load(address32 soft_limit = no_limit, address32 hard_limit = no_limit) {
    loaded result{0, untouched_address, untouched_size, {}};
    result.status = load_command_line_files(fw().loaded_image(), u"dtb=", 8, soft_limit, hard_limit, &result.address,
                                            &result.size);
    if (result.status == EFI_SUCCESS && result.address != 0)
      result.contents.assign(pointer_to<const char>(result.address), result.size);
    return result;
  }

  std::vector<fake_page_call> allocations() const {
    std::vector<fake_page_call> calls;
    for (const fake_page_call& c : const_cast<dtb_files_test*>(this)->fw().memory.page_calls())
      if (c.allocate) calls.push_back(c);
    return calls;
  }
  std::vector<fake_page_call> releases() const {
    std::vector<fake_page_call> calls;
    for (const fake_page_call& c : const_cast<dtb_files_test*>(this)->fw().memory.page_calls())
      if (!c.allocate) calls.push_back(c);
    return calls;
  }
};

// ---- names in the load options

struct name_case {
  const char* what;
  std::u16string options;  // all of it is LoadOptionsSize unless bytes says otherwise
  std::vector<std::u16string> names;
  uint32_t bytes = 0;
};

const std::u16string a255(255, u'a');
const std::u16string a300(300, u'a');

const name_case name_cases[] = {
    {"no option", u"console=ttyAMA0 root=/dev/vda", {}},
    {"two options, in their order", u"dtb=a.dtb dtb=b.dtb", {u"a.dtb", u"b.dtb"}},
    {"'/' becomes '\\'", u"dtb=/boot/x.dtb", {u"boot\\x.dtb"}},
    {"leading separators are skipped", u"dtb=\\/\\x.dtb", {u"x.dtb"}},
    {"inside another word", u"nodtb=x.dtb", {u"x.dtb"}},
    {"inside double quotes", u"\"dtb=q.dtb\"", {u"q.dtb\""}},
    {"tab and double quote are part of the name", u"dtb=a\tb\"c", {u"a\tb\"c"}},
    {"line feed ends the name and the search goes on", u"dtb=a\nroot=x dtb=b", {u"a", u"b"}},
    {"behind a NUL", std::u16string(u"quiet\0dtb=hidden.dtb", 20), {u"hidden.dtb"}},
    {"terminating NUL counted", std::u16string(u"dtb=a.dtb\0", 10), {u"a.dtb"}},
    {"the option text as the last units", u"quiet dtb=", {}},
    {"the option text inside a name", u"dtb=adtb=b", {u"adtb=b"}},
    {"a name is cut at 255 units; the rest is searched", u"dtb=" + a300, {a255}},
    {"255 units of a longer name, then the next option", u"dtb=" + a300 + u" dtb=b", {a255, u"b"}},
    {"the option text right behind a cut name", u"dtb=" + a255 + u"dtb=c", {a255, u"c"}},
    {"a name that ends the options", u"dtb=" + a255, {a255}},
    {"an odd last byte belongs to no unit", u"dtb=ab", {u"a"}, 11},
    {"a name given twice is read twice", u"dtb=a dtb=a", {u"a", u"a"}},
};

TEST_F(dtb_files_test, names_come_from_the_raw_load_options) {
  for (const name_case& c : name_cases) {
    SCOPED_TRACE(c.what);
    restart_firmware();
    fake_file_system fs(fw());
    fs.any_name_opens = true;
    set_options(c.options, c.bytes != 0 ? c.bytes : uint32_t(c.options.size() * 2));

    loaded result = load();

    ASSERT_EQ(result.status, EFI_SUCCESS);
    EXPECT_EQ(fs.opened, c.names);
    std::string expected;
    for (const std::u16string& name : c.names) expected += utf8_of(name) + "|";
    EXPECT_EQ(result.contents, expected);
    EXPECT_EQ(result.size, expected.size());
    if (c.names.empty()) {
      EXPECT_EQ(result.address, 0u);
      EXPECT_EQ(fw().call_count("HandleProtocol"), 0u);
      EXPECT_EQ(fs.volumes_opened, 0u);
    } else {
      EXPECT_EQ(fs.volumes_opened, 1u);
    }
    EXPECT_EQ(fs.open_handles(), 0u);
    EXPECT_EQ(fw().console.text(), "");
  }
}

TEST_F(dtb_files_test, no_load_options) {
  fake_file_system fs(fw());
  fw().set_load_options_bytes(nullptr, 16);
  loaded result = load();
  EXPECT_EQ(result.status, EFI_SUCCESS);
  EXPECT_EQ(result.address, 0u);
  EXPECT_EQ(result.size, 0u);
  EXPECT_EQ(fs.volumes_opened, 0u);
}

TEST_F(dtb_files_test, an_empty_name_opens_nothing) {
  const std::u16string options[] = {
      u"dtb= x.dtb",
      u"dtb=/ x.dtb",
      u"dtb=\\\\",
      std::u16string(u"quiet dtb=\0", 11),
      u"dtb=a dtb=\nb",
  };
  for (const std::u16string& text : options) {
    SCOPED_TRACE(utf8_of(text));
    restart_firmware();
    fake_file_system fs(fw());
    fs.any_name_opens = true;
    set_options(text);

    loaded result = load();

    EXPECT_EQ(result.status, EFI_NOT_FOUND);
    EXPECT_EQ(result.address, untouched_address);
    EXPECT_EQ(result.size, untouched_size);
    for (const std::u16string& name : fs.opened) EXPECT_FALSE(name.empty());
    EXPECT_EQ(fw().console.text(), message("ERROR: Failed to open file: "));
    EXPECT_EQ(fs.open_handles(), 0u);
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
  }
}

// ---- the page block

struct block_case {
  const char* what;
  std::vector<size_t> sizes;
  std::vector<uint64_t> allocated_pages;  // each AllocatePages call
  std::vector<size_t> released;           // FreePages calls, by index of the allocation
};

const block_case block_cases[] = {
    {"the second file fits the page of the first", {100, 200}, {1}, {}},
    {"the second file needs a second page", {4000, 200}, {1, 2}, {0}},
    {"an empty file allocates nothing", {4096, 0, 1}, {1, 2}, {0}},
    {"only empty files", {0, 0}, {}, {}},
    {"three growths", {5000, 5000, 8000, 10}, {2, 3, 5}, {0, 1}},
};

TEST_F(dtb_files_test, files_follow_each_other_in_one_growing_block) {
  for (const block_case& c : block_cases) {
    SCOPED_TRACE(c.what);
    restart_firmware();
    fake_file_system fs(fw());
    std::u16string options;
    std::string expected;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      std::u16string name = u"f" + std::u16string(1, char16_t(u'0' + i)) + u".dtb";
      std::string bytes = file_bytes(c.sizes[i], unsigned(i));
      fs.add_file(name, bytes);
      options += u"dtb=" + name + u" ";
      expected += bytes;
    }
    set_options(options);

    loaded result = load();

    ASSERT_EQ(result.status, EFI_SUCCESS);
    EXPECT_EQ(result.size, expected.size());
    EXPECT_TRUE(result.contents == expected);
    std::vector<fake_page_call> allocated = allocations();
    ASSERT_EQ(allocated.size(), c.allocated_pages.size());
    for (size_t i = 0; i < allocated.size(); ++i) {
      EXPECT_EQ(allocated[i].pages, c.allocated_pages[i]);
      EXPECT_EQ(allocated[i].allocate_type, AllocateMaxAddress);
      EXPECT_EQ(allocated[i].memory_type, EfiLoaderData);
      EXPECT_EQ(allocated[i].requested, no_limit);
    }
    std::vector<fake_page_call> released = releases();
    ASSERT_EQ(released.size(), c.released.size());
    for (size_t i = 0; i < released.size(); ++i) {
      EXPECT_EQ(released[i].requested, allocated[c.released[i]].address);
      EXPECT_EQ(released[i].pages, allocated[c.released[i]].pages);
    }
    if (allocated.empty()) {
      EXPECT_EQ(result.address, 0u);
      EXPECT_TRUE(fw().memory.stub_holds_nothing());
    } else {
      // The caller holds exactly the last block, whose pages its total size names.
      std::vector<fake_allocation> live = fw().memory.live_allocations();
      ASSERT_EQ(live.size(), 1u);
      EXPECT_EQ(live[0].start, result.address);
      EXPECT_EQ(live[0].pages, (result.size + 4095) / 4096);
    }
  }
}

TEST_F(dtb_files_test, one_volume_for_all_files_and_each_file_closed_before_the_next) {
  fake_file_system fs(fw());
  fs.add_file(u"a", "A");
  fs.add_file(u"b", "B");
  set_options(u"dtb=a dtb=b");
  ASSERT_EQ(load().status, EFI_SUCCESS);
  std::vector<std::string> file_calls;
  for (const std::string& call : fw().calls())
    if (call.rfind("File", 0) == 0) file_calls.push_back(call);
  EXPECT_EQ(file_calls, (std::vector<std::string>{"FileSystem.OpenVolume", "File.Open", "File.GetInfo", "File.Read",
                                                  "File.Close", "File.Open", "File.GetInfo", "File.Read",
                                                  "File.Close", "File.Close"}));
  EXPECT_EQ(fs.open_handles(), 0u);
}

TEST_F(dtb_files_test, short_reads_go_on_behind_what_arrived) {
  fake_file_system fs(fw());
  fake_file file = fake_file_of(file_bytes(5000, 3));
  file.reads = {{fake_read_kind::at_most, 1000}, {fake_read_kind::at_most, 1}};
  fs.add_file(u"x.dtb", file);
  set_options(u"dtb=x.dtb");

  loaded result = load();

  ASSERT_EQ(result.status, EFI_SUCCESS);
  EXPECT_TRUE(result.contents == file_bytes(5000, 3));
  ASSERT_EQ(fs.reads.size(), 3u);
  EXPECT_EQ(fs.reads[0].asked, 5000u);
  EXPECT_EQ(fs.reads[1].asked, 4000u);
  EXPECT_EQ(fs.reads[2].asked, 3999u);
  EXPECT_EQ(fs.reads[2].position, 1001u);
}

struct limit_case {
  const char* what;
  address32 soft_limit;
  address32 hard_limit;
  EFI_STATUS injected;  // answer of the first AllocatePages, or EFI_SUCCESS for the model
  std::vector<uint64_t> limits_asked;  // AllocatePages calls that reached the model
  EFI_STATUS status;
};

// The fake's memory lies at 0x40000000..0x50000000.
const limit_case limit_cases[] = {
    {"below the soft limit", 0x40800000, no_limit, EFI_SUCCESS, {0x407FFFFF}, EFI_SUCCESS},
    {"no room below the soft limit: the hard limit", 0x30000000, no_limit, EFI_SUCCESS, {0x2FFFFFFF, 0xFFFFFFFF},
     EFI_SUCCESS},
    {"another failure below the soft limit ends it", 0x40800000, no_limit, EFI_DEVICE_ERROR, {}, EFI_DEVICE_ERROR},
    {"a soft limit at the hard one is not tried", no_limit, 0x40800000, EFI_SUCCESS, {0x407FFFFF}, EFI_SUCCESS},
    {"no room below either", 0x20000000, 0x30000000, EFI_SUCCESS, {0x1FFFFFFF, 0x2FFFFFFF}, EFI_OUT_OF_RESOURCES},
};

TEST_F(dtb_files_test, the_block_is_tried_below_the_soft_limit_first) {
  for (const limit_case& c : limit_cases) {
    SCOPED_TRACE(c.what);
    restart_firmware();
    fake_file_system fs(fw());
    fs.add_file(u"x.dtb", file_bytes(6000, 1));
    set_options(u"dtb=x.dtb");
    if (c.injected != EFI_SUCCESS) fw().fail_call("AllocatePages", 1, c.injected);

    loaded result = load(c.soft_limit, c.hard_limit);

    EXPECT_EQ(result.status, c.status);
    std::vector<uint64_t> asked;
    for (const fake_page_call& call : allocations()) asked.push_back(call.requested);
    EXPECT_EQ(asked, c.limits_asked);
    if (c.status == EFI_SUCCESS) {
      address32 limit = c.soft_limit < c.hard_limit ? c.soft_limit : c.hard_limit;
      if (allocations().size() == 2) limit = c.hard_limit;
      EXPECT_LE(uint64_t(result.address) + 2 * 4096, uint64_t(limit) + 1);
      EXPECT_EQ(fw().console.text(), "");
    } else {
      EXPECT_EQ(fw().console.text(), message("ERROR: Failed to allocate memory for files"));
      EXPECT_TRUE(fw().memory.stub_holds_nothing());
    }
  }
}

// ---- failures

struct failure_case {
  const char* what;
  fake_file second;  // "b", read behind a 100-byte "a"
  bool second_exists;
  const char* fail_service;  // its second call fails with fail_status
  EFI_STATUS fail_status;
  EFI_STATUS status;
  std::string shown;
  size_t allocations;  // AllocatePages calls in all
};

fake_file reads_with(std::deque<fake_read_step> steps, size_t size = 5000) {
  fake_file file = fake_file_of(file_bytes(size, 9));
  file.reads = std::move(steps);
  return file;
}

fake_file sized(uint64_t reported, size_t actual = 10) {
  fake_file file = fake_file_of(file_bytes(actual, 9));
  file.reported_size = reported;
  return file;
}

// GetInfo claims 100 bytes, the first Read reports 101: reading on would write the
// rest of the file behind the block.
fake_file over_reported_past_size() {
  fake_file file = sized(100, 20000);
  file.reads = {{fake_read_kind::over_report, 1}};
  return file;
}

fake_file directory() {
  fake_file file;
  file.directory = true;
  return file;
}

const std::string open_failed = "EFI stub: ERROR: Failed to open file: b\r\n";
const std::string info_failed = "EFI stub: ERROR: Failed to get file info\r\n";
const std::string allocation_failed = "EFI stub: ERROR: Failed to allocate memory for files\r\n";
const std::string read_failed = "EFI stub: ERROR: Failed to read file\r\n";

TEST_F(dtb_files_test, a_failure_on_the_second_file_closes_and_releases_everything) {
  const failure_case cases[] = {
      {"Open fails", {}, false, nullptr, 0, EFI_NOT_FOUND, open_failed, 1},
      {"GetInfo fails", fake_file_of("B"), true, "File.GetInfo", EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, info_failed, 1},
      {"a directory", directory(), true, nullptr, 0, EFI_NOT_FOUND, open_failed, 1},
      {"the block cannot grow", fake_file_of(file_bytes(5000, 2)), true, "AllocatePages", EFI_OUT_OF_RESOURCES,
       EFI_OUT_OF_RESOURCES, allocation_failed, 2},
      {"a size beyond 32 bits", sized(0x100000000ull + 10), true, nullptr, 0, EFI_OUT_OF_RESOURCES,
       allocation_failed, 1},
      {"a total beyond 32 bits", sized(0xFFFFFFFFull - 50), true, nullptr, 0, EFI_OUT_OF_RESOURCES,
       allocation_failed, 1},
      {"a total whose page count would not fit", sized(0xFFFFF001ull - 100), true, nullptr, 0,
       EFI_OUT_OF_RESOURCES, allocation_failed, 1},
      {"the largest total is asked for", sized(0xFFFFF000ull - 100), true, nullptr, 0, EFI_OUT_OF_RESOURCES,
       allocation_failed, 2},
      {"Read fails", reads_with({{fake_read_kind::fail, 0, EFI_DEVICE_ERROR}}), true, nullptr, 0,
       EFI_DEVICE_ERROR, read_failed, 2},
      {"Read fails after a short read",
       reads_with({{fake_read_kind::at_most, 10}, {fake_read_kind::fail, 0, EFI_DEVICE_ERROR}}), true, nullptr, 0,
       EFI_DEVICE_ERROR, read_failed, 2},
      {"a Read that makes no progress", reads_with({{fake_read_kind::at_most, 10}, {fake_read_kind::nothing}}), true,
       nullptr, 0, EFI_LOAD_ERROR, read_failed, 2},
      {"a file shorter than its size", sized(5000, 4000), true, nullptr, 0, EFI_LOAD_ERROR, read_failed, 2},
      {"a Read that reports more than was asked", reads_with({{fake_read_kind::over_report, 1}}), true, nullptr, 0,
       EFI_LOAD_ERROR, read_failed, 2},
      {"a Read past the size the file claimed", over_reported_past_size(), true, nullptr, 0, EFI_LOAD_ERROR,
       read_failed, 1},
      {"a failure in the page the first file left", reads_with({{fake_read_kind::nothing}}, 100), true, nullptr, 0,
       EFI_LOAD_ERROR, read_failed, 1},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    restart_firmware();
    fake_file_system fs(fw());
    fs.add_file(u"a", file_bytes(100, 1));
    if (c.second_exists) fs.add_file(u"b", c.second);
    set_options(u"dtb=a dtb=b dtb=c");
    if (c.fail_service) fw().fail_call(c.fail_service, 2, c.fail_status);

    loaded result = load();

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.address, untouched_address);
    EXPECT_EQ(result.size, untouched_size);
    EXPECT_EQ(fw().console.text(), c.shown);
    EXPECT_EQ(fw().call_count("AllocatePages"), c.allocations);
    EXPECT_EQ(fs.opened, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(fs.open_handles(), 0u);
    EXPECT_TRUE(fw().memory.stub_holds_nothing()) << fw().memory.describe_live_allocations();
  }
}

TEST_F(dtb_files_test, a_volume_that_cannot_be_opened_ends_it_before_any_allocation) {
  struct {
    const char* what;
    bool file_system;
    bool null_interface;
    bool volume_fails;
    EFI_STATUS status;
    std::string shown;
  } cases[] = {
      {"no file system on the image's device", false, false, false, EFI_UNSUPPORTED,
       message("ERROR: Failed to handle fs_proto")},
      {"a file system without an interface", false, true, false, EFI_LOAD_ERROR,
       message("ERROR: Failed to handle fs_proto")},
      {"OpenVolume fails", true, false, true, EFI_DEVICE_ERROR, message("ERROR: Failed to open volume")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart_firmware();
    std::optional<fake_file_system> fs;
    if (c.file_system) fs.emplace(fw());
    if (c.null_interface) fw().handles.install(fw().device_handle(), EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, nullptr);
    if (c.volume_fails) fw().fail_call("FileSystem.OpenVolume", 1, EFI_DEVICE_ERROR);
    set_options(u"dtb=a");

    loaded result = load();

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.address, untouched_address);
    EXPECT_EQ(fw().console.text(), c.shown);
    EXPECT_EQ(fw().call_count("AllocatePages"), 0u);
    if (fs) {
      EXPECT_EQ(fs->open_handles(), 0u);
    }
  }
}

TEST_F(dtb_files_test, missing_out_pointers) {
  fake_file_system fs(fw());
  set_options(u"dtb=a");
  address32 address = 0;
  size32 size = 0;
  EXPECT_EQ(load_command_line_files(fw().loaded_image(), u"dtb=", 8, no_limit, no_limit, nullptr, &size),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(load_command_line_files(fw().loaded_image(), u"dtb=", 8, no_limit, no_limit, &address, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(fs.volumes_opened, 0u);
}

}  // namespace
