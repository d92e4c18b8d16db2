// The handover report as a PDF.
#include "window/report_pdf.h"

#include <QBuffer>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextOption>

#include "resources/strings.h"

namespace telvora {

namespace {
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

std::vector<std::uint8_t> ReportPdf(std::string_view html) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    // The file is whole once the writer has gone.
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Portrait);
    // The document keeps 2 cm of its own around the text, with the page number below it.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(FromUtf8(String(kStrReportTitle)));
    writer.setCreator(FromUtf8(String(kStrAppTitle)));
    QTextDocument document;
    // Narrow columns wrap between words, never inside one.
    QTextOption wrapping = document.defaultTextOption();
    wrapping.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(wrapping);
    document.setHtml(FromUtf8(html));
    document.print(&writer);
  }
  const QByteArray& bytes = buffer.data();
  return {bytes.begin(), bytes.end()};
}

}  // namespace telvora
