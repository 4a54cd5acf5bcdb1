// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "lzma_codec.h"

#include <lzma.h>

namespace fv {

namespace {

constexpr uint8_t kMaxProperties = (4 * 5 + 4) * 9 + 8;  // pb 4, lp 4, lc 8

// lc, lp and pb from the properties byte (pb * 45 + lp * 9 + lc).
bool setProperties(lzma_options_lzma &options, uint8_t properties) {
  if (properties > kMaxProperties) {
    return false;
  }
  options.lc = properties % 9;
  options.lp = properties / 9 % 5;
  options.pb = properties / 45;
  return true;
}

// No coder needs a dictionary larger than the decoded data: the one the
// header names may be (up to 4 GiB).
uint32_t dictionaryFor(uint32_t named, uint64_t decodedSize) {
  uint64_t needed = decodedSize < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : decodedSize;
  return named < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : uint32_t(named < needed ? named : needed);
}

class Stream {
 public:
  ~Stream() { lzma_end(&stream_); }
  lzma_stream *get() { return &stream_; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

Bytes lzmaDecode(const uint8_t *data, size_t size, size_t maxDecoded) {
  if (size < kLzmaHeaderSize) {
    throw FormatError("LZMA stream shorter than its header");
  }
  uint64_t decodedSize = read64(data + kLzmaDecodedSize);
  if (decodedSize == UINT64_MAX) {
    throw FormatError("LZMA stream without its decoded size");
  }
  if (decodedSize > maxDecoded) {
    throw FormatError("LZMA stream decodes to " + hex(decodedSize) + " bytes, more than the limit " + hex(maxDecoded));
  }
  lzma_options_lzma options{};
  if (!setProperties(options, data[0])) {
    throw FormatError("LZMA stream with invalid properties " + hex(data[0]));
  }
  options.dict_size = dictionaryFor(read32(data + kLzmaDictionarySize), decodedSize);
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options.ext_size_low = uint32_t(decodedSize);
  options.ext_size_high = uint32_t(decodedSize >> 32);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Stream stream;
  if (lzma_raw_decoder(stream.get(), filters) != LZMA_OK) {
    throw FormatError("LZMA stream whose dictionary the decoder refuses");
  }
  Bytes out(decodedSize);
  stream.get()->next_in = data + kLzmaHeaderSize;
  stream.get()->avail_in = size - kLzmaHeaderSize;
  stream.get()->next_out = out.data();
  stream.get()->avail_out = out.size();
  lzma_ret result = lzma_code(stream.get(), LZMA_FINISH);
  if (result != LZMA_STREAM_END || stream.get()->total_out != decodedSize) {
    throw FormatError("LZMA stream does not decode to its " + hex(decodedSize) + " bytes");
  }
  return out;
}

Bytes lzmaEncode(const Bytes &input, uint8_t properties, uint32_t dictionarySize) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, 9) || !setProperties(options, properties)) {
    throw FormatError("LZMA properties " + hex(properties) + " the encoder cannot use");
  }
  options.dict_size = dictionaryFor(dictionarySize, input.size());
  options.ext_flags = 0;
  options.ext_size_low = uint32_t(input.size());
  options.ext_size_high = uint32_t(uint64_t{input.size()} >> 32);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Stream stream;
  if (lzma_raw_encoder(stream.get(), filters) != LZMA_OK) {
    throw FormatError("LZMA encoder refuses properties " + hex(properties));
  }
  Bytes out(kLzmaHeaderSize);
  out[0] = properties;
  writeLe(out.data() + kLzmaDictionarySize, 4, dictionarySize > options.dict_size ? dictionarySize : options.dict_size);
  writeLe(out.data() + kLzmaDecodedSize, 8, input.size());
  out.resize(kLzmaHeaderSize + input.size() + input.size() / 2 + 65536);
  stream.get()->next_in = input.data();
  stream.get()->avail_in = input.size();
  stream.get()->next_out = out.data() + kLzmaHeaderSize;
  stream.get()->avail_out = out.size() - kLzmaHeaderSize;
  if (lzma_code(stream.get(), LZMA_FINISH) != LZMA_STREAM_END) {
    throw FormatError("LZMA encoder failed");
  }
  out.resize(kLzmaHeaderSize + stream.get()->total_out);
  return out;
}

}  // namespace fv
