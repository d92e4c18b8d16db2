// The items of a page's combo fields, taken from the block's descriptor.
#pragma once

#include <span>

#include "blocks/block_field.h"

namespace telvora {

class TemplateForm;

// Puts the items of every combo field of `fields` into its box, in place of what it held.
// Nothing is chosen afterwards; the field's default or value chooses.
void FillFieldItems(std::span<const BlockField> fields, TemplateForm& dialog);

}  // namespace telvora
