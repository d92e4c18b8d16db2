// Keyboard and screen-reader access to a built template: labels tied to their fields, a name for
// every control a reader announces, and a tab order that follows the page as it is read.
#pragma once

#include <QString>

#include <vector>

#include "dialogs/templates.h"

class QWidget;

namespace telvora {

// The caption a control shows, without the mnemonic marker and with line breaks as spaces.
QString PlainCaption(const QString& text);

// Ties labels to their fields, names every control and orders the tab stops of `widgets`
// (built from `dialog`, indexed like its controls). Read-only fields and the status line are
// reached by mouse only.
void MakeAccessible(const DialogTemplate& dialog, const std::vector<QWidget*>& widgets);

}  // namespace telvora
