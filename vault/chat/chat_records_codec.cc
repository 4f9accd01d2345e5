/*
 * Compiles the TalkMessageDto reader and writer that chat_records.h declares extern.
 */
#include "base/json.h"
#include "vault/chat/chat_records.h"

VARMELLO_DEFINE_CODEC(varmello::vault::TalkMessageDto);
