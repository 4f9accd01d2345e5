#pragma once
// The clipboard history over the `clipboard_items` table: at most 500 items listed, pinned
// first, then the most recently changed first. Every operation takes the database lock and holds
// it to its end; a write reads its item back under the same hold.

#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/notes/note_records.h"

namespace varmello::vault {

class VaultManager;

inline constexpr std::size_t kClipboardListLimit = 500;

base::Result<std::vector<ClipboardItemDto>> list_clipboard_items(VaultManager& vault);

// Fails with "A vágólap elem tartalma nem lehet üres." (before the lock) when content and image
// are both blank. A blank title is made of the content's first line (at most 72 characters).
base::Result<ClipboardItemDto> create_clipboard_item(VaultManager& vault,
                                                     CreateClipboardItemReq request);
// Stores the keys the request carries exactly as sent; fails with "Clipboard item {} not found".
base::Result<ClipboardItemDto> update_clipboard_item(VaultManager& vault, std::string_view id,
                                                     const UpdateClipboardItemReq& request);
base::Result<bool> delete_clipboard_item(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
