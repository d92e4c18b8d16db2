// Every page can be worked from the keyboard and read out: each control a user can tab to has a
// name of its own, labels lead to their fields, and the tab order follows the page's reading
// order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <map>
#include <memory>
#include <set>

#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "window/forms/template_form.h"

namespace telvora {
namespace {

constexpr int kPages[] = {kMainWindowTemplate, kBasicPageTemplate, kNumbersPageTemplate,
                          kInternetPageTemplate, kServicePageTemplate};

std::unique_ptr<TemplateForm> Build(int templateId) {
  auto form = std::make_unique<TemplateForm>(*FindTemplate(templateId));
  form->show();
  return form;
}

bool TakesFocus(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) != 0 || (w->focusPolicy() & Qt::ClickFocus) != 0;
}

// The tab chain from the first control, as far as it stays on the form.
std::vector<QWidget*> TabChain(const TemplateForm& form) {
  std::set<QWidget*> controls(form.AllControls().begin(), form.AllControls().end());
  std::vector<QWidget*> stops;
  for (QWidget* w : form.AllControls()) {
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) stops.push_back(w);
  }
  if (stops.empty()) return {};
  // The first stop is the one no other stop leads to.
  std::set<QWidget*> led;
  for (QWidget* w : stops) {
    for (QWidget* n = w->nextInFocusChain(); n != nullptr && n != w; n = n->nextInFocusChain()) {
      if (controls.contains(n) && (n->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
        led.insert(n);
        break;
      }
    }
  }
  QWidget* first = nullptr;
  for (QWidget* w : stops) {
    if (!led.contains(w)) first = w;
  }
  if (first == nullptr) first = stops.front();
  std::vector<QWidget*> chain{first};
  for (QWidget* n = first->nextInFocusChain(); n != nullptr && n != first;
       n = n->nextInFocusChain()) {
    if (controls.contains(n) && (n->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
      if (std::find(chain.begin(), chain.end(), n) != chain.end()) break;
      chain.push_back(n);
    }
  }
  return chain;
}

TEST(Accessibility, EveryFocusableControlHasANameOfItsOwn) {
  for (int page : kPages) {
    const auto form = Build(page);
    std::map<QString, int> names;
    int focusable = 0;
    for (QWidget* w : form->AllControls()) {
      if (!TakesFocus(w)) continue;
      ++focusable;
      const QString name = w->accessibleName();
      EXPECT_FALSE(name.trimmed().isEmpty()) << page << " " << w->objectName().toStdString();
      ++names[name];
    }
    EXPECT_GT(focusable, 0) << page;
    for (const auto& [name, count] : names) {
      EXPECT_EQ(count, 1) << page << " shares the name '" << name.toStdString() << "'";
    }
  }
}

TEST(Accessibility, ControlsAreNamedAfterWhatTheyShow) {
  const auto basic = Build(kBasicPageTemplate);
  const auto* firmware =
      qobject_cast<QAbstractButton*>(basic->Control(basic_page::kFirmwareButton));
  ASSERT_NE(firmware, nullptr);
  EXPECT_EQ(firmware->accessibleName(), firmware->text());

  // Each tick box of the outputs grid is named by its row and its column.
  std::set<QString> outputNames;
  for (QWidget* w : basic->AllControls()) {
    if (w->accessibleName().startsWith(QStringLiteral("out1 ")) ||
        w->accessibleName().startsWith(QStringLiteral("out2 "))) {
      outputNames.insert(w->accessibleName());
    }
  }
  EXPECT_GE(outputNames.size(), 30u);
  EXPECT_TRUE(outputNames.contains(QStringLiteral("out2 pip")));

  // An edit takes its label's text, and the label leads to it.
  const auto main = Build(kMainWindowTemplate);
  QWidget* password = main->Control(main_window::kPassword);
  bool led = false;
  for (QWidget* w : main->AllControls()) {
    if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->buddy() == password) {
      led = true;
      EXPECT_EQ(password->accessibleName(), label->text().simplified());
    }
  }
  EXPECT_TRUE(led);
}

TEST(Accessibility, LabelsLeadToTheFieldsBelowThemOrBesideThem) {
  for (int page : kPages) {
    const auto form = Build(page);
    for (QWidget* w : form->AllControls()) {
      auto* label = qobject_cast<QLabel*>(w);
      if (label == nullptr || label->buddy() == nullptr) continue;
      const QRect l = label->geometry();
      const QRect f = label->buddy()->geometry();
      const bool above = l.bottom() < f.top() && l.right() > f.left() && l.left() < f.right();
      const bool left = l.right() < f.left() && l.bottom() > f.top() && l.top() < f.bottom();
      EXPECT_TRUE(above || left) << page << " " << label->text().toStdString();
    }
  }
}

TEST(Accessibility, ReadOnlyFieldsAndTheStatusLineAreNoTabStops) {
  const auto main = Build(kMainWindowTemplate);
  EXPECT_FALSE(main->Control(main_window::kStatusLine)->focusPolicy() & Qt::TabFocus);
  for (int page : kPages) {
    const auto form = Build(page);
    for (QWidget* w : form->AllControls()) {
      if (auto* edit = qobject_cast<QLineEdit*>(w); edit != nullptr && edit->isReadOnly()) {
        EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus) << page;
      }
    }
    for (QWidget* w : TabChain(*form)) {
      EXPECT_NE(w, main->Control(main_window::kStatusLine));
    }
  }
}

// Reading order on the basic page: the left column from top to bottom, then the right one, then
// the outputs below both.
TEST(Accessibility, BasicPageTabsInReadingOrder) {
  const auto basic = Build(kBasicPageTemplate);
  const std::vector<QWidget*> chain = TabChain(*basic);
  std::size_t stops = 0;
  for (QWidget* w : basic->AllControls()) {
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) ++stops;
  }
  ASSERT_EQ(chain.size(), stops);

  const QWidget* inputsFrame = nullptr;
  const QWidget* outputsTop = basic->Control(basic_page::kLoadButton);
  for (QWidget* w : basic->AllControls()) {
    if (w->x() > basic->Control(basic_page::kSignalButton)->geometry().right() &&
        w->y() > basic->Control(basic_page::kFirmwareButton)->geometry().bottom() &&
        qobject_cast<QLineEdit*>(w) == nullptr && w->inherits("QGroupBox") &&
        inputsFrame == nullptr) {
      inputsFrame = w;
    }
  }
  ASSERT_NE(inputsFrame, nullptr);
  const int split = inputsFrame->x();  // where the right column starts
  int bottomTop = outputsTop->y();
  for (QWidget* w : basic->AllControls()) {
    if (w->inherits("QGroupBox") && w->x() < split && w->geometry().right() > split) {
      bottomTop = std::min(bottomTop, w->y());  // a frame across both columns
    }
  }
  // 0: left column, 1: right column, 2: below both.
  const auto part = [&](const QWidget* w) {
    if (w->y() >= bottomTop) return 2;
    return w->x() < split ? 0 : 1;
  };
  int lastPart = 0;
  int lastTop = -1;
  for (const QWidget* w : chain) {
    const int p = part(w);
    ASSERT_GE(p, lastPart) << w->objectName().toStdString();
    if (p != lastPart) lastTop = -1;
    if (p == 0) {
      // The left column goes down, never back up.
      EXPECT_GE(w->y(), lastTop) << w->objectName().toStdString();
      lastTop = w->y();
    }
    lastPart = p;
  }
  EXPECT_EQ(part(chain.front()), 0);
  EXPECT_EQ(part(chain.back()), 2);
}

}  // namespace
}  // namespace telvora
