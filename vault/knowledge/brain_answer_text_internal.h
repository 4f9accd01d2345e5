#pragma once
// The answer's copy of a document's text. Each string is made to the text's size with its memory
// pages made present in one call to the kernel before the text is copied in: written page by
// page, each 4 KiB page of fresh memory costs a fault of its own (some 2,500 for an answer of 100
// texts of 100 KiB, most of its reading time).

#include <string>
#include <string_view>

namespace varmello::vault::brain_internal {

std::string answer_text(std::string_view text);

}  // namespace varmello::vault::brain_internal
