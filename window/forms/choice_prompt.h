// A question with several answers, each a button of its own. Like the other prompts it opens,
// returns at once and lets the window's own loop run it; tests answer it through a hook.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace telvora {

// `answer(index)` runs on the window's thread with the index of the button chosen, or -1 when
// the box was closed without a choice; never when `parent` is gone by then. The box is
// captioned with the application's title.
using ChoiceAnswer = std::function<void(int chosen)>;
void AskChoice(QWidget* parent, std::u16string_view text,
               const std::vector<std::u16string>& buttons, ChoiceAnswer answer);

// While set on the top-level window of a box's parent, AskChoice asks the hook instead of
// showing a box and hands its answer over at once. Returns the hook it replaces.
using ChoiceHook = std::function<int(const QString& text, const QStringList& buttons)>;
ChoiceHook SetChoiceHook(QWidget& window, ChoiceHook hook);

}  // namespace telvora
