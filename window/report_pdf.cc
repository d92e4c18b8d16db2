// The handover report as a PDF.
//
// Qt's text layout breaks pages on its own, but it splits a table row whose cells hold more than
// one line, leaving the top of a value on one page and the rest on the next, and it honours no
// "page-break-inside" or "page-break-after" of the style sheet. So the document is laid out on
// the pages first and then mended, one change at a time, until nothing is cut: a table whose row
// would be split is cut into two tables before that row, the second starting a new page under a
// copy of the header rows, and headings (or the sentence before a table) that would end a page go
// to the next one with what they introduce. The pages are then painted one by one.
#include "window/report_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextOption>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "resources/strings.h"

namespace telvora {

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr int kDotsPerInch = 300;
// Room around the text on every side; the page number stands in the bottom one.
constexpr qreal kMarginMillimetres = 20;
constexpr qreal kPageNumberPoints = 8;
constexpr qreal kSpaceBelowTablePoints = 4;
// Every change moves something whole to a later page, so the mending ends; this only guards
// against a document that keeps asking for one.
constexpr int kMostChanges = 500;

// Where text lies on the stacked pages: from the top of its first line to the bottom of its last.
struct Extent {
  qreal top = std::numeric_limits<qreal>::max();
  qreal bottom = std::numeric_limits<qreal>::lowest();

  bool Empty() const { return bottom < top; }
  void Add(const Extent& e) {
    top = std::min(top, e.top);
    bottom = std::max(bottom, e.bottom);
  }
};

class Pages {
 public:
  Pages(const QTextDocument& document, qreal height)
      : layout_(*document.documentLayout()), height_(height) {}

  int PageOf(qreal y) const { return static_cast<int>(std::floor(y / height_)); }
  // Text that starts on one page and ends on another; text too tall for any page is let be.
  bool Cut(const Extent& e) const {
    return !e.Empty() && e.bottom - e.top < height_ && PageOf(e.top) != PageOf(e.bottom - 0.5);
  }

  Extent OfBlock(const QTextBlock& block) const {
    Extent e;
    if (!block.isValid()) return e;
    // Asked first, since asking lays the block out.
    const QRectF box = layout_.blockBoundingRect(block);
    if (block.layout()->lineCount() > 0) e = {box.top(), box.bottom()};
    return e;
  }

  // The text of every cell that begins in the row; a cell coming down from a row above
  // belongs to that row.
  Extent OfRow(QTextTable& table, int row) const {
    Extent e;
    for (int column = 0; column < table.columns(); ++column) {
      const QTextTableCell cell = table.cellAt(row, column);
      if (cell.row() != row || cell.column() != column) continue;
      for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        e.Add(OfBlock(it.currentBlock()));
      }
    }
    return e;
  }

 private:
  const QAbstractTextDocumentLayout& layout_;
  qreal height_;
};

void BreakBefore(const QTextBlock& block) {
  QTextBlockFormat format = block.blockFormat();
  format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  QTextCursor(block).setBlockFormat(format);
}

void BreakBefore(QTextTable& table) {
  QTextTableFormat format = table.format();
  format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  table.setFormat(format);
}

// A block's or a table's format.
template <typename Format>
bool BreaksBefore(const Format& format) {
  return (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) != 0;
}

int HeaderRows(const QTextTable& table) {
  return std::clamp(table.format().headerRowCount(), 0, table.rows() - 1);
}

// Rows `row` and below move into a copy of the table that starts the next page, under the
// same header rows.
void SplitBefore(QTextDocument& document, QTextTable& table, int row) {
  QTextCursor whole(&document);
  whole.setPosition(table.firstPosition() - 1);
  whole.setPosition(table.lastPosition() + 1, QTextCursor::KeepAnchor);
  const QTextDocumentFragment copy = whole.selection();
  const int rows = table.rows();
  const int headers = HeaderRows(table);

  QTextCursor after(&document);
  after.setPosition(table.lastPosition() + 1);
  after.insertFragment(copy);
  QTextTable* rest = nullptr;
  const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
  for (qsizetype i = 0; i + 1 < frames.size(); ++i) {
    if (frames[i] == &table) rest = qobject_cast<QTextTable*>(frames[i + 1]);
  }
  if (rest == nullptr) return;
  table.removeRows(row, rows - row);
  rest->removeRows(headers, row - headers);
  BreakBefore(*rest);
}

// The HTML reader takes no margins of tables from the style sheet, and the layout hides the
// empty block it puts after every table and gives the block after that no top margin: a
// heading would touch the table above it. A blank of a few points in that block makes room.
// (A table's own bottom margin would do it too, but the layout then misplaces the page
// breaks after the table.)
void SpaceBelowTables(QTextDocument& document) {
  for (QTextFrame* frame : document.rootFrame()->childFrames()) {
    QTextCursor after(&document);
    after.setPosition(frame->lastPosition() + 1);
    if (!after.block().text().isEmpty()) continue;
    QTextCharFormat small = after.charFormat();
    small.setFontPointSize(kSpaceBelowTablePoints);
    after.insertText(QString(QChar::Nbsp), small);
  }
}

bool IsHeading(const QTextBlock& block) {
  return block.blockFormat().headingLevel() > 0;
}

// One change that keeps something whole; false when nothing is cut any more.
bool MendOnce(QTextDocument& document, const Pages& pages) {
  // Laid out anew from the top: after a change the layout's own partial pass can leave
  // blocks further down without lines. Setting the page size again lays out everything.
  document.setPageSize(document.pageSize());
  document.pageCount();
  // What leads in to the next thing: the headings met since the last text, or the paragraph
  // just before a table. It belongs on the page where that thing begins.
  std::vector<QTextBlock> leadIn;
  const auto keepLeadInWith = [&](const Extent& next) {
    if (leadIn.empty() || next.Empty()) return false;
    const QTextBlock first = leadIn.front();
    if (BreaksBefore(first.blockFormat()) ||
        (pages.PageOf(pages.OfBlock(first).top) == pages.PageOf(next.top) && !pages.Cut(next))) {
      return false;
    }
    BreakBefore(first);
    return true;
  };
  for (QTextFrame::iterator it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
    QTextTable* table = qobject_cast<QTextTable*>(it.currentFrame());
    if (table != nullptr) {
      // The header rows and the first row below them begin the table together: with what leads
      // in to them when something does, else the table goes to the next page alone, once.
      const int headers = HeaderRows(*table);
      Extent start;
      for (int row = 0; row <= headers; ++row) start.Add(pages.OfRow(*table, row));
      const bool ledIn = !leadIn.empty();
      if (keepLeadInWith(start)) return true;
      leadIn.clear();
      if (!ledIn && pages.Cut(start) && !BreaksBefore(table->format())) {
        BreakBefore(*table);
        return true;
      }
      for (int row = headers + 1; row < table->rows(); ++row) {
        if (pages.Cut(pages.OfRow(*table, row))) {
          SplitBefore(document, *table, row);
          return true;
        }
      }
      continue;
    }
    if (it.currentFrame() != nullptr) {
      leadIn.clear();
      continue;
    }
    const QTextBlock block = it.currentBlock();
    // The empty blocks around tables, and the blanks below them.
    if (block.text().trimmed().isEmpty()) continue;
    if (IsHeading(block)) {
      if (!leadIn.empty() && !IsHeading(leadIn.back())) leadIn.clear();
      leadIn.push_back(block);
      continue;
    }
    // Headings stay with the paragraph they head; a paragraph leads in to a table only.
    if (!leadIn.empty() && IsHeading(leadIn.back()) && keepLeadInWith(pages.OfBlock(block))) {
      return true;
    }
    if (pages.Cut(pages.OfBlock(block)) && !BreaksBefore(block.blockFormat())) {
      BreakBefore(block);
      return true;
    }
    leadIn.assign(1, block);
  }
  return false;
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
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    writer.setResolution(kDotsPerInch);
    writer.setTitle(FromUtf8(String(kStrReportTitle)));
    writer.setCreator(FromUtf8(String(kStrAppTitle)));

    const qreal margin = kMarginMillimetres / 25.4 * kDotsPerInch;
    const QSizeF body(writer.width() - 2 * margin, writer.height() - 2 * margin);

    QTextDocument document;
    // Laid out in the writer's own dots, as it will be painted.
    document.documentLayout()->setPaintDevice(&writer);
    // Narrow columns wrap between words, never inside one.
    QTextOption wrapping = document.defaultTextOption();
    wrapping.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(wrapping);
    document.setHtml(FromUtf8(html));
    document.setPageSize(body);
    SpaceBelowTables(document);

    const Pages pages(document, body.height());
    for (int change = 0; change < kMostChanges && MendOnce(document, pages); ++change) {
    }

    QPainter painter(&writer);
    QFont numberFont = document.defaultFont();
    numberFont.setPointSizeF(kPageNumberPoints);
    const int count = document.pageCount();
    for (int page = 0; page < count; ++page) {
      if (page > 0) writer.newPage();
      painter.save();
      painter.translate(margin, margin - page * body.height());
      const QRectF view(QPointF(0, page * body.height()), body);
      painter.setClipRect(view);
      QAbstractTextDocumentLayout::PaintContext context;
      context.clip = view;
      // Black on white paper, whatever the desktop's colours.
      context.palette.setColor(QPalette::Text, Qt::black);
      document.documentLayout()->draw(&painter, context);
      painter.restore();
      painter.setFont(numberFont);
      painter.setPen(Qt::black);
      const QString number =
          FromUtf8(StringWith(kStrReportPage, {std::to_string(page + 1), std::to_string(count)}));
      painter.drawText(QRectF(margin, margin + body.height(), body.width(), margin / 2),
                       Qt::AlignRight | Qt::AlignVCenter, number);
    }
  }
  const QByteArray& bytes = buffer.data();
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ReportPdfWithoutWindow(std::string_view html) {
  if (QCoreApplication::instance() != nullptr) return ReportPdf(html);
  // Fonts and the text layout need the application; the offscreen platform draws into memory
  // only, so the command line works where there is no display. On Windows there always is one,
  // and only its own platform knows the system's fonts (the offscreen one reads Qt's font
  // folder, which a program carrying Qt inside it does not have).
  int argc = 3;
  char name[] = "telvora-cli";
  char option[] = "-platform";
#ifdef Q_OS_WIN
  char platform[] = "windows";
#else
  char platform[] = "offscreen";
#endif
  char* argv[] = {name, option, platform, nullptr};
  const QGuiApplication application(argc, argv);
  return ReportPdf(html);
}

}  // namespace telvora
