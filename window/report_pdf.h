// The handover report as a PDF: the same HTML, laid out on A4 pages by Qt's own PDF writer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace telvora {

// The bytes of a PDF file of `html` (UTF-8), A4 portrait. Needs the application object of Qt's
// GUI module, as the window has.
std::vector<std::uint8_t> ReportPdf(std::string_view html);

// The same for a program without a window: it makes an application object for the while, on
// a platform that needs no display, when there is none yet. A ReportPdfMaker.
std::vector<std::uint8_t> ReportPdfWithoutWindow(std::string_view html);

}  // namespace telvora
