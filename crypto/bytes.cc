/*
 * Turns bytes into hex text through the base library's encoder.
 */
#include "crypto/bytes.h"

#include "base/encoding.h"

namespace varmello::crypto {

std::string to_hex(ByteView bytes) { return base::hex_encode(bytes); }

}  // namespace varmello::crypto
