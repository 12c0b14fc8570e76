#include "tools/mkbootimage/xz_stream.h"

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <lzma.h>

#include "tools/mkbootimage/process.h"
#include "boot/image_layout.h"

uint32_t choose_dictionary(uint64_t kernel_size) {
  for (uint32_t size = image_layout::min_dictionary; size < image_layout::max_dictionary; size *= 2) {
    if (kernel_size <= size) return size;
    if (kernel_size <= size + size / 2) return size + size / 2;
  }
  return image_layout::max_dictionary;
}

uint32_t heap_size_for(uint32_t dictionary) { return dictionary + image_layout::heap_headroom; }

result<std::vector<uint8_t>> compress_kernel(const std::string& xz_program, const std::string& kernel_path,
                                             uint32_t dictionary, const std::string& scratch_path) {
  process_request request;
  request.arguments = {xz_program,
                       "--format=xz",
                       "--check=crc32",
                       "--arm",
                       "--lzma2=preset=9,dict=" + std::to_string(dictionary),
                       "--threads=1",
                       "--stdout",
                       "--",
                       kernel_path};
  request.stdout_path = scratch_path;
  auto outcome = run_process(request);
  if (!outcome) return fail(outcome.error());
  std::vector<uint8_t> stream;
  {
    std::ifstream in(scratch_path, std::ios::binary);
    stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::error_code ignored;
  std::filesystem::remove(scratch_path, ignored);
  if (outcome->exit_status != 0)
    return fail("xz failed to compress " + kernel_path + (outcome->error_output.empty() ? "" : ": ") +
                outcome->error_output);
  return stream;
}

result<stream_properties> read_stream_ending_at(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2 * LZMA_STREAM_HEADER_SIZE) return fail("XZ stream too short");
  lzma_stream_flags footer{};
  if (lzma_stream_footer_decode(&footer, bytes.data() + bytes.size() - LZMA_STREAM_HEADER_SIZE) != LZMA_OK)
    return fail("no XZ stream footer in front of the size word");
  uint64_t index_end = bytes.size() - LZMA_STREAM_HEADER_SIZE;
  if (footer.backward_size > index_end) return fail("XZ stream footer points outside the image");
  uint64_t index_start = index_end - footer.backward_size;

  lzma_index* index = nullptr;
  uint64_t memory_limit = UINT64_MAX;
  size_t position = 0;
  if (lzma_index_buffer_decode(&index, &memory_limit, nullptr, bytes.data() + index_start, &position,
                               footer.backward_size) != LZMA_OK)
    return fail("XZ stream index is corrupt");
  stream_properties properties;
  properties.block_count = lzma_index_block_count(index);
  properties.uncompressed_size = lzma_index_uncompressed_size(index);
  uint64_t blocks_size = lzma_index_total_size(index);
  lzma_index_end(index, nullptr);

  properties.stream_size = LZMA_STREAM_HEADER_SIZE + blocks_size + footer.backward_size + LZMA_STREAM_HEADER_SIZE;
  if (properties.stream_size > bytes.size()) return fail("XZ stream index describes more data than the image holds");
  std::span<const uint8_t> stream = bytes.subspan(bytes.size() - properties.stream_size);

  lzma_stream_flags header{};
  if (lzma_stream_header_decode(&header, stream.data()) != LZMA_OK)
    return fail("no XZ stream header where the stream's index says it starts");
  if (lzma_stream_flags_compare(&header, &footer) != LZMA_OK)
    return fail("XZ stream header and footer flags differ");
  properties.check = header.check;

  if (properties.block_count > 0) {
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    block.check = header.check;
    block.filters = filters;
    block.header_size = lzma_block_header_size_decode(stream[LZMA_STREAM_HEADER_SIZE]);
    if (LZMA_STREAM_HEADER_SIZE + block.header_size > stream.size() ||
        lzma_block_header_decode(&block, nullptr, stream.data() + LZMA_STREAM_HEADER_SIZE) != LZMA_OK)
      return fail("XZ block header is corrupt or uses unknown filters");
    for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
      properties.filters.push_back(filters[i].id);
      if (filters[i].id == LZMA_FILTER_LZMA2 && filters[i].options != nullptr)
        properties.dictionary = static_cast<const lzma_options_lzma*>(filters[i].options)->dict_size;
    }
    lzma_filters_free(filters, nullptr);
  }
  return properties;
}

result<done> verify_stream_decodes(std::span<const uint8_t> stream, uint64_t expected_size) {
  lzma_stream decoder = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&decoder, UINT64_MAX, 0) != LZMA_OK) return fail("cannot set up the XZ decoder");
  std::vector<uint8_t> chunk(1 << 20);
  decoder.next_in = stream.data();
  decoder.avail_in = stream.size();
  uint64_t produced = 0;
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK) {
    decoder.next_out = chunk.data();
    decoder.avail_out = chunk.size();
    status = lzma_code(&decoder, LZMA_FINISH);
    produced += chunk.size() - decoder.avail_out;
  }
  size_t left_over = decoder.avail_in;
  lzma_end(&decoder);
  if (status != LZMA_STREAM_END) return fail("the XZ stream does not decode (corrupt data or CRC32 mismatch)");
  if (left_over != 0) return fail("bytes follow the XZ stream inside the payload");
  if (produced != expected_size)
    return fail("the XZ stream decodes to " + std::to_string(produced) + " bytes, the size word says " +
                std::to_string(expected_size));
  return done{};
}
