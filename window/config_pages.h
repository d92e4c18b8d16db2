// The pages that show the unit's three configuration blocks, as the window's parts use them
// together: a settings image packed from them or unpacked into them, their commands.
#pragma once

#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "configuration/settings_file.h"

namespace telvora {

class BasicPage;
class InternetPage;
class NumbersPage;
class PageTabs;
class TemplateForm;

class ConfigPages {
 public:
  ConfigPages(PageTabs& sheet, BasicPage& basic, NumbersPage& numbers, InternetPage& internet)
      : sheet_(&sheet), basic_(&basic), numbers_(&numbers), internet_(&internet) {}

  PageTabs& sheet() const { return *sheet_; }
  BasicPage& basic() const { return *basic_; }
  NumbersPage& numbers() const { return *numbers_; }
  InternetPage& internet() const { return *internet_; }
  // The three pages, in the order of a settings file.
  std::array<TemplateForm*, 3> Forms() const;

  // The pages' blocks as a settings file holds them; nothing when a page refused a value.
  std::optional<SettingsImage> Pack() const;
  // Fills every page from `image`.
  void Unpack(const SettingsImage& image) const;
  // The pages' own commands, which a job holds back while it runs.
  std::vector<QWidget*> CommandControls() const;

 private:
  PageTabs* sheet_;
  BasicPage* basic_;
  NumbersPage* numbers_;
  InternetPage* internet_;
};

}  // namespace telvora
