// Names and tab order are worked out from the template's geometry: a field's label sits just
// above it or just left of it, and a grid's tick box is named by its row and its column.
#include "window/forms/control_access.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "dialogs/control_ids.h"
#include "window/forms/dialog_builder.h"

namespace telvora {
namespace {

// How far above or left of its field a label may sit, in dialog units.
constexpr double kLabelAboveGap = 8.0;
constexpr double kLabelLeftGap = 12.0;
// A combo box's template height includes its drop-down list; on the page it is an edit high.
constexpr double kComboHeight = 14.0;
// How far a control may reach over the line between two columns and still count as one side.
constexpr double kColumnSlack = 8.0;

bool IsLabel(ControlKind k) {
  return k == ControlKind::kStatic;
}
bool IsField(ControlKind k) {
  return k == ControlKind::kEdit || k == ControlKind::kPasswordEdit ||
         k == ControlKind::kDropDownCombo || k == ControlKind::kListBox ||
         k == ControlKind::kRichEdit;
}
bool IsCheck(ControlKind k) {
  return k == ControlKind::kCheckBox || k == ControlKind::kMultiLineCheckBox;
}

struct Item {
  QRectF rect;
  ControlKind kind;
  QString text;
};

std::vector<Item> Items(const DialogTemplate& dialog) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
    const ControlTemplate& c = dialog.controls[i];
    QRectF r(c.rect.x, c.rect.y, c.rect.w, c.rect.h);
    if (c.kind == ControlKind::kDropDownCombo) r.setHeight(std::min(r.height(), kComboHeight));
    items.push_back({r, c.kind, PlainCaption(TemplateText(c))});
  }
  return items;
}

bool OverlapY(const QRectF& a, const QRectF& b) {
  return a.top() < b.bottom() && b.top() < a.bottom();
}
bool OverlapX(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right();
}

// The captioned label nearest by `gapOf(labelRect)`, which gives no value for a label out of
// the question.
template <class Gap>
std::optional<std::size_t> NearestLabel(const std::vector<Item>& items, Gap gapOf) {
  std::optional<std::size_t> best;
  double best_gap = 0;
  for (std::size_t j = 0; j < items.size(); ++j) {
    const Item& l = items[j];
    if (!IsLabel(l.kind) || l.text.isEmpty()) continue;
    const std::optional<double> gap = gapOf(l.rect);
    if (gap && (!best || *gap < best_gap)) best = j, best_gap = *gap;
  }
  return best;
}

// The label just above the field or just left of it on its line.
std::optional<std::size_t> LabelOf(const std::vector<Item>& items, std::size_t self) {
  const QRectF& r = items[self].rect;
  const auto above = NearestLabel(items, [&r](const QRectF& l) -> std::optional<double> {
    if (OverlapX(l, r) && l.bottom() <= r.top() && r.top() - l.bottom() <= kLabelAboveGap &&
        l.left() >= r.left() - kLabelLeftGap) {
      return r.top() - l.bottom();
    }
    return std::nullopt;
  });
  if (above) return above;
  return NearestLabel(items, [&r](const QRectF& l) -> std::optional<double> {
    if (OverlapY(l, r) && l.right() <= r.left() && r.left() - l.right() <= kLabelLeftGap) {
      return r.left() - l.right();
    }
    return std::nullopt;
  });
}

// The row's caption: the label on the control's line nearest its left, else nearest its right.
QString RowOf(const std::vector<Item>& items, std::size_t self) {
  const QRectF& r = items[self].rect;
  const double cy = r.center().y();
  std::optional<std::size_t> best;
  double best_score = 0;
  for (std::size_t j = 0; j < items.size(); ++j) {
    const Item& l = items[j];
    if (j == self || !IsLabel(l.kind) || l.text.isEmpty()) continue;
    const bool left = l.rect.right() <= r.left();
    const bool right = l.rect.left() >= r.right();
    if (!left && !right) continue;
    // Nearest line first, then the left side, then the nearest label.
    const double score = std::abs(l.rect.center().y() - cy) * 10000 + (left ? 0 : 5000) +
                         (left ? r.left() - l.rect.right() : l.rect.left() - r.right());
    if (std::abs(l.rect.center().y() - cy) > r.height() + l.rect.height()) continue;
    if (!best || score < best_score) best = j, best_score = score;
  }
  return best ? items[*best].text : QString();
}

// The column's caption: the nearest label above that shares some of the control's width.
QString ColumnOf(const std::vector<Item>& items, std::size_t self) {
  const QRectF& r = items[self].rect;
  const auto best = NearestLabel(items, [&r](const QRectF& l) -> std::optional<double> {
    if (OverlapX(l, r) && l.bottom() <= r.top()) return r.top() - l.bottom();
    return std::nullopt;
  });
  return best ? items[*best].text : QString();
}

// The title of the innermost frame around the control.
QString FrameOf(const std::vector<Item>& items, std::size_t self) {
  const QRectF& r = items[self].rect;
  std::optional<std::size_t> best;
  for (std::size_t j = 0; j < items.size(); ++j) {
    const Item& f = items[j];
    if (f.kind != ControlKind::kGroupFrame || f.text.isEmpty() || !f.rect.contains(r)) continue;
    if (!best || items[*best].rect.contains(f.rect)) best = j;
  }
  return best ? items[*best].text : QString();
}

QString Join(std::initializer_list<QString> parts) {
  QStringList kept;
  for (const QString& p : parts) {
    if (!p.isEmpty() && !kept.contains(p)) kept.push_back(p);
  }
  return kept.join(QLatin1Char(' '));
}

// Names from the plainest to the most specific; each control takes the first that no other
// control of the page shares.
std::vector<QString> Candidates(const std::vector<Item>& items, std::size_t i,
                                std::optional<std::size_t> label) {
  const Item& it = items[i];
  const QString row = RowOf(items, i);
  const QString column = ColumnOf(items, i);
  const QString frame = FrameOf(items, i);
  const QString own = IsField(it.kind) ? (label ? items[*label].text : QString()) : it.text;
  std::vector<QString> names;
  if (!own.isEmpty()) names.push_back(own);
  if (IsCheck(it.kind) || IsField(it.kind)) {
    names.push_back(Join({row, column, own}));
    names.push_back(Join({row, own}));
  }
  names.push_back(Join({frame, own}));
  names.push_back(Join({frame, row, column, own}));
  std::erase_if(names, [](const QString& n) { return n.isEmpty(); });
  return names;
}

std::vector<QString> UniqueNames(const std::vector<std::vector<QString>>& candidates) {
  std::vector<std::size_t> level(candidates.size(), 0);
  const auto name = [&](std::size_t i) {
    const auto& c = candidates[i];
    if (c.empty()) return QString();
    return c[std::min(level[i], c.size() - 1)];
  };
  for (bool changed = true; changed;) {
    changed = false;
    std::map<QString, std::vector<std::size_t>> holders;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!candidates[i].empty()) holders[name(i)].push_back(i);
    }
    for (const auto& [n, who] : holders) {
      if (who.size() < 2) continue;
      for (std::size_t i : who) {
        if (level[i] + 1 < candidates[i].size()) {
          ++level[i];
          changed = true;
        }
      }
    }
  }
  std::vector<QString> names;
  std::map<QString, int> seen;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    QString n = name(i);
    // What stays shared once every candidate is spent is told apart by its place.
    if (!n.isEmpty() && ++seen[n] > 1) n += QStringLiteral(" %1").arg(seen[n]);
    names.push_back(n);
  }
  return names;
}

bool IsTabStop(const DialogTemplate& dialog, std::size_t i, QWidget* w) {
  const ControlTemplate& c = dialog.controls[i];
  if (IsLabel(c.kind) || c.kind == ControlKind::kGroupFrame) return false;
  if ((c.style & kStyleReadOnly) != 0) return false;
  if (auto* edit = qobject_cast<QLineEdit*>(w); edit != nullptr && edit->isReadOnly()) {
    return false;
  }
  // The status line only reports.
  return !(dialog.id == kMainWindowTemplate && c.id == main_window::kStatusLine);
}

// Reading order by cutting the page into bands and columns: between blocks (frames and the
// controls outside them) columns first, so that a page's left column is read before its right;
// inside a frame line by line.
void Order(const std::vector<Item>& items, std::vector<std::size_t> set, bool columns_first,
           std::vector<std::size_t>& out) {
  if (set.size() <= 1) {
    out.insert(out.end(), set.begin(), set.end());
    return;
  }
  const auto has_frame = [&](const std::vector<std::size_t>& part) {
    return std::any_of(part.begin(), part.end(),
                       [&](std::size_t i) { return items[i].kind == ControlKind::kGroupFrame; });
  };
  // Columns of the page hold frames; controls side by side without one are a line.
  const auto try_cut = [&](bool vertical, bool page_columns) -> bool {
    std::vector<double> edges;
    for (std::size_t i : set) {
      edges.push_back(vertical ? items[i].rect.left() : items[i].rect.top());
    }
    std::sort(edges.begin(), edges.end());
    // Between blocks the widest band goes first: a frame across both columns ends them.
    if (columns_first && !vertical) std::reverse(edges.begin(), edges.end());
    for (double at : edges) {
      std::vector<std::size_t> before;
      std::vector<std::size_t> after;
      bool clean = true;
      for (std::size_t i : set) {
        const QRectF& r = items[i].rect;
        const double lo = vertical ? r.left() : r.top();
        const double hi = vertical ? r.right() : r.bottom();
        const double slack = vertical && columns_first && items[i].kind != ControlKind::kGroupFrame
                                 ? kColumnSlack
                                 : 0.0;
        if (hi <= at + slack && lo < at) {
          before.push_back(i);
        } else if (lo >= at) {
          after.push_back(i);
        } else {
          clean = false;
          break;
        }
      }
      if (clean && !before.empty() && !after.empty() &&
          (!page_columns || has_frame(before) || has_frame(after))) {
        Order(items, before, columns_first, out);
        Order(items, after, columns_first, out);
        return true;
      }
    }
    return false;
  };
  if (columns_first ? (try_cut(true, true) || try_cut(false, false) || try_cut(true, false))
                    : (try_cut(false, false) || try_cut(true, false))) {
    return;
  }
  // A frame is read as a whole: its inside line by line.
  std::stable_sort(set.begin(), set.end(), [&](std::size_t a, std::size_t b) {
    return items[a].rect.top() < items[b].rect.top() ||
           (items[a].rect.top() == items[b].rect.top() &&
            items[a].rect.left() < items[b].rect.left());
  });
  out.insert(out.end(), set.begin(), set.end());
}

void OrderBlock(const std::vector<Item>& items, std::size_t frame,
                const std::vector<std::size_t>& inside, std::vector<std::size_t>& out) {
  std::vector<std::size_t> set;
  for (std::size_t i : inside) {
    if (i != frame && items[frame].rect.contains(items[i].rect)) set.push_back(i);
  }
  Order(items, set, false, out);
}

}  // namespace

QString PlainCaption(const QString& text) {
  QString plain;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
      ++i;  // "&&" is one ampersand, "&x" underlines x
    }
    plain += text[i] == QLatin1Char('\n') ? QChar(QLatin1Char(' ')) : text[i];
  }
  return plain.simplified();
}

void MakeAccessible(const DialogTemplate& dialog, const std::vector<QWidget*>& widgets) {
  const std::vector<Item> items = Items(dialog);
  std::vector<std::vector<QString>> candidates(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ControlKind k = items[i].kind;
    if (IsLabel(k) || k == ControlKind::kGroupFrame) continue;
    const std::optional<std::size_t> label = IsField(k) ? LabelOf(items, i) : std::nullopt;
    if (label) {
      if (auto* l = qobject_cast<QLabel*>(widgets[*label])) l->setBuddy(widgets[i]);
    }
    candidates[i] = Candidates(items, i, label);
  }
  const std::vector<QString> names = UniqueNames(candidates);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!names[i].isEmpty()) widgets[i]->setAccessibleName(names[i]);
  }

  // Tab stops in reading order; the frames are blocks of their own at the page's level.
  std::vector<std::size_t> stops;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (IsLabel(items[i].kind) || items[i].kind == ControlKind::kGroupFrame) continue;
    if (IsTabStop(dialog, i, widgets[i])) {
      stops.push_back(i);
    } else {
      widgets[i]->setFocusPolicy(Qt::ClickFocus);
    }
  }
  std::vector<std::size_t> blocks;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != ControlKind::kGroupFrame) continue;
    const bool nested = std::any_of(items.begin(), items.end(), [&](const Item& o) {
      return &o != &items[i] && o.kind == ControlKind::kGroupFrame &&
             o.rect.contains(items[i].rect);
    });
    if (!nested) blocks.push_back(i);
  }
  for (std::size_t i : stops) {
    const bool framed = std::any_of(blocks.begin(), blocks.end(), [&](std::size_t f) {
      return items[f].rect.contains(items[i].rect);
    });
    if (!framed) blocks.push_back(i);
  }
  std::vector<std::size_t> block_order;
  Order(items, blocks, true, block_order);
  std::vector<std::size_t> order;
  for (std::size_t b : block_order) {
    if (items[b].kind == ControlKind::kGroupFrame) {
      OrderBlock(items, b, stops, order);
    } else {
      order.push_back(b);
    }
  }
  for (std::size_t n = 1; n < order.size(); ++n) {
    QWidget::setTabOrder(widgets[order[n - 1]], widgets[order[n]]);
  }
}

}  // namespace telvora
