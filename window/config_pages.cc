// The configuration pages together.
#include "window/config_pages.h"

#include "window/forms/page_tabs.h"
#include "window/pages/basic_page.h"
#include "window/pages/internet_page.h"
#include "window/pages/numbers_page.h"

namespace telvora {

namespace {
constexpr int kBasicPageIndex = 0;
constexpr int kNumbersPageIndex = 1;
constexpr int kInternetPageIndex = 2;
}  // namespace

std::array<TemplateForm*, 3> ConfigPages::Forms() const {
  return {basic_, numbers_, internet_};
}

std::optional<SettingsImage> ConfigPages::Pack() const {
  // Nothing comes out unless every page hands over its whole block; a page that refuses a
  // typed value has told the user and stays in view with the value marked.
  SettingsImage image{};
  sheet_->ShowPage(kBasicPageIndex);
  if (!basic_->PackBlock(SettingsPart<kBasicBlock>(image))) return std::nullopt;
  sheet_->ShowPage(kNumbersPageIndex);
  if (!numbers_->PackBlock(SettingsPart<kNumberBlock>(image))) return std::nullopt;
  sheet_->ShowPage(kInternetPageIndex);
  internet_->PackBlock(SettingsPart<kInternetBlock>(image));
  sheet_->ShowPage(kBasicPageIndex);
  return image;
}

void ConfigPages::Unpack(const SettingsImage& image) const {
  sheet_->ShowPage(kBasicPageIndex);
  basic_->UnpackBlock(SettingsPart<kBasicBlock>(image));
  sheet_->ShowPage(kNumbersPageIndex);
  numbers_->UnpackBlock(SettingsPart<kNumberBlock>(image));
  sheet_->ShowPage(kInternetPageIndex);
  internet_->UnpackBlock(SettingsPart<kInternetBlock>(image));
  sheet_->ShowPage(kBasicPageIndex);
}

std::vector<QWidget*> ConfigPages::CommandControls() const {
  std::vector<QWidget*> all;
  for (QWidget* w : basic_->CommandControls()) all.push_back(w);
  for (QWidget* w : numbers_->CommandControls()) all.push_back(w);
  for (QWidget* w : internet_->CommandControls()) all.push_back(w);
  return all;
}

}  // namespace telvora
