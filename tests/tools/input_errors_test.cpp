// Bad input to the image tool: each case gets a clear message and a non-zero exit, and
// leaves nothing behind in the output's directory (an existing output stays as it was).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/mkbootimage/mkbootimage.h"
#include "tools/support/scratch_files.h"

namespace {

// One row of the table: a set-up step and the text its failure must produce. prepare is a plain
// function pointer, so the lambdas below cannot capture; all they need comes through the directory
// argument.
struct input_case {
  const char* name;
  // Prepares the directory; returns the arguments (the output is named "out/image").
  std::vector<std::string> (*prepare)(const test_directory&);
  // Searched for as a substring of the error stream, so a row need not spell out the paths a
  // message may carry.
  const char* expected_message;
};

// Only builds the arguments and touches no file, which lets a row name a kernel that does not
// exist. The test creates "out" before it calls prepare.
std::vector<std::string> wrap_args(const test_directory& d, const std::string& kernel) {
  return {"--kernel", kernel, "--output", d.file("out/image")};
}

// Starts from a valid kernel so that the failure comes from what the row adds, not from the
// kernel.
std::vector<std::string> with_kernel(const test_directory& d) {
  write_bytes(d.file("kernel"), kernel_bytes(5000));
  return wrap_args(d, d.file("kernel"));
}

// Names must stay distinct once punctuation and spaces become underscores, because they turn into
// test names and GoogleTest rejects duplicates.
const input_case input_cases[] = {
    {"missing kernel", [](const test_directory& d) { return wrap_args(d, d.file("no-such-kernel")); },
     "cannot read kernel"},
    {"empty kernel",
     [](const test_directory& d) {
       write_bytes(d.file("kernel"), {});
       return wrap_args(d, d.file("kernel"));
     },
     "is empty"},
    {"kernel is a directory",
     [](const test_directory& d) {
       std::filesystem::create_directory(d.file("kernel"));
       return wrap_args(d, d.file("kernel"));
     },
     "is not a regular file"},
    {"kernel over 4 GiB",
     [](const test_directory& d) {
       // Sparse: the tool must refuse it from its size alone.
       std::ofstream(d.file("kernel")).close();
       // The size is 4294967297, one byte past 4 GiB; cut to 32 bits it would be 1 and pass for a
       // tiny kernel. truncate needs an existing file, hence the empty one made first. ADD_FAILURE
       // is used because the ASSERT macros cannot appear in a function that returns a value.
       if (truncate(d.file("kernel").c_str(), (1ll << 32) + 1) != 0) ADD_FAILURE() << "truncate";
       return wrap_args(d, d.file("kernel"));
     },
     "over 4 GiB"},
    {"output directory missing",
     [](const test_directory& d) {
       write_bytes(d.file("kernel"), kernel_bytes(5000));
       // Spelled out rather than taken from wrap_args, since the output must lie in a directory
       // that nobody creates.
       return std::vector<std::string>{"--kernel", d.file("kernel"), "--output", d.file("nowhere/image")};
     },
     "cannot write"},
    {"output is a directory",
     [](const test_directory& d) {
       // Works only because "out" already exists: create_directory makes just the last path
       // component. The directory is there before the run, so the test expects to find it
       // afterwards.
       std::filesystem::create_directory(d.file("out/image"));
       return with_kernel(d);
     },
     "is a directory"},
    {"image archive missing",
     [](const test_directory& d) {
       auto args = with_kernel(d);
       args.insert(args.end(), {"--archive", d.file("no-archive.a")});
       return args;
     },
     "image archive not found"},
    {"xz tool missing",
     [](const test_directory& d) {
       auto args = with_kernel(d);
       args.insert(args.end(), {"--xz", d.file("no-xz")});
       return args;
     },
     "cannot run"},
    {"link fails",
     [](const test_directory& d) {
       auto args = with_kernel(d);
       // The standard command "false" starts and exits with a failure status, so this row covers a
       // linker that runs and fails, unlike the xz row, whose program does not exist.
       args.insert(args.end(), {"--linker", "false"});
       return args;
     },
     "linking the image failed"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// input_case; without it a failing row is printed as raw bytes.
void PrintTo(const input_case& c, std::ostream* os) { *os << c.name; }

class mkbootimage_input : public ::testing::TestWithParam<input_case> {};

TEST_P(mkbootimage_input, fails_clearly_and_leaves_no_output) {
  test_directory d;
  std::filesystem::create_directory(d.file("out"));
  // A bystander file: it shows that a failed run does not clear out the directory.
  write_bytes(d.file("out/keep"), {1, 2, 3});
  auto args = GetParam().prepare(d);
  // Must be read after prepare and before the run; it is true only for the row that makes the
  // output a directory.
  auto before = std::filesystem::is_directory(d.file("out/image"));

  std::ostringstream out, err;
  EXPECT_EQ(run_mkbootimage(args, out, err), 1);
  EXPECT_NE(err.str().find(GetParam().expected_message), std::string::npos) << err.str();

  // The output directory holds exactly what it held before.
  std::vector<std::string> expected = {"keep"};
  // Goes in front because the list is compared with sorted names, and "image" sorts before "keep".
  if (before) expected.insert(expected.begin(), "image");
  EXPECT_EQ([&] {
    std::vector<std::string> names;
    // Iteration order is unspecified, so the names are sorted before comparing. Listing everything
    // also catches a leftover temporary file, whatever its name.
    for (const auto& e : std::filesystem::directory_iterator(d.file("out"))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }(), expected);
}

INSTANTIATE_TEST_SUITE_P(cases, mkbootimage_input, ::testing::ValuesIn(input_cases), [](const auto& info) {
  std::string name;
  // GoogleTest allows only letters, digits and underscores here: "kernel over 4 GiB" becomes
  // "kernel_over_4_GiB". The cast matters because isalnum is undefined for negative char values.
  for (const char* c = info.param.name; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// The empty kernel forces the failure; both the old bytes and the directory listing are then
// checked.
TEST(mkbootimage_input, failed_wrap_keeps_an_existing_image) {
  test_directory d;
  write_bytes(d.file("image"), {9, 9, 9});
  write_bytes(d.file("kernel"), {});
  std::ostringstream out, err;
  EXPECT_EQ(run_mkbootimage({"--kernel", d.file("kernel"), "--output", d.file("image")}, out, err), 1);
  EXPECT_EQ(read_bytes(d.file("image")), (std::vector<uint8_t>{9, 9, 9}));
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"image", "kernel"}));
}

// Bad arguments give status 2, while a failed wrap gives 1. The test creates none of the named
// files, so the argument errors must be reported ahead of file errors.
TEST(mkbootimage_input, usage_errors) {
  const std::vector<std::string> cases[] = {
      {},
      {"--kernel", "k"},
      {"--kernel"},
      {"--frobnicate", "x"},
      {"--inspect", "i", "--kernel", "k"},
      {"--kernel", "a", "--kernel", "b", "--output", "o"},
  };
  for (const auto& args : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(run_mkbootimage(args, out, err), 2);
    EXPECT_NE(err.str().find("usage:"), std::string::npos);
  }
}

TEST(mkbootimage_input, wraps_and_prints_a_summary) {
  test_directory d;
  write_bytes(d.file("kernel"), kernel_bytes(20000));
  std::ostringstream out, err;
  ASSERT_EQ(run_mkbootimage({"--kernel=" + d.file("kernel"), "--output=" + d.file("image")}, out, err), 0)
      << err.str();
  // 20000 lies above 16384 and within the next dictionary size, 24576; the heap is that plus
  // 0x10000: 24576 + 65536 = 90112.
  for (const char* item : {"kernel       20000 bytes", "compressed", "dictionary   24576 bytes", "heap         90112",
                           "image"})
    EXPECT_NE(out.str().find(item), std::string::npos) << item << "\n" << out.str();
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"image", "kernel"}));
  struct stat info {};
  ASSERT_EQ(stat(d.file("image").c_str(), &info), 0);
  // 0044 holds the group and other read bits. An output left with the 0600 mode that mkstemp gives
  // would yield 0 here.
  EXPECT_NE(info.st_mode & 0044, 0u) << "an image is readable by others, like any build output";
}

}  // namespace
