// The handover report as a PDF: the same HTML, laid out on A4 pages by Qt's own PDF writer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace telvora {

// The bytes of a PDF file of `html` (UTF-8), A4 portrait.
std::vector<std::uint8_t> ReportPdf(std::string_view html);

}  // namespace telvora
