// Settings files on any bytes of any size: only exactly 2098 bytes make an image, that image is
// the bytes, and the readable view of any image is one well-formed JSON document in UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "configuration/settings_file.h"
#include "fuzz/json_check.h"

namespace {

void CheckView(const telvora::SettingsImage& image) {
  const std::string json = telvora::SettingsFileToJson(image);
  if (!telvora::fuzzcheck::IsUtf8(json)) std::abort();
  if (!telvora::fuzzcheck::JsonReader(json).Document()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto image = telvora::ParseSettingsImage(bytes);
  if (size != telvora::kSettingsFileSize) {
    if (image) std::abort();
  } else {
    if (!image || !std::equal(image->begin(), image->end(), bytes.begin())) std::abort();
    CheckView(*image);
  }
  // Inputs of other sizes still reach the view: repeated to fill a whole image, so that every
  // run puts arbitrary texts and numbers through it.
  if (size != 0 && size != telvora::kSettingsFileSize) {
    telvora::SettingsImage filled{};
    for (std::size_t i = 0; i < filled.size(); ++i) filled[i] = data[i % size];
    CheckView(filled);
  }
  return 0;
}
