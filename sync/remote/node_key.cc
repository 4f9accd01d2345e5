// The node key file "remote_p2p.key": the node's Ed25519 secret key as 64 hex digits.

#include <system_error>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/text.h"
#include "crypto/random.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::sync {

base::Result<net::SecretKey> load_or_create_remote_secret(
    const std::optional<std::filesystem::path>& path) {
  if (!path) return net::SecretKey::generate();
  std::error_code error;
  const bool exists = std::filesystem::exists(*path, error);
  if (error) {
    return base::Error::io("Cannot check the node key file " + path->string())
        .with_cause(base::Error::io(error.message()));
  }
  if (exists) {
    // A file that is there must hold the key: replacing it would change this machine's node
    // id, and every peer and grant that knows it would lose it without a word.
    auto text = base::read_file_limited(*path, 4096);
    if (!text) {
      return base::Error::io("Cannot read the node key file " + path->string())
          .with_cause(text.error());
    }
    auto bytes = base::hex_decode(base::trim_white_space(*text));
    if (!bytes || bytes->size() != 32) {
      return base::Error::invalid("The node key file " + path->string() +
                                  " does not hold a 32-byte key in hexadecimal; move it away "
                                  "to let a new node id be made");
    }
    return net::SecretKey::from_bytes(*bytes);
  }
  net::SecretKey key = net::SecretKey::generate();
  std::filesystem::create_directories(path->parent_path(), error);
  const auto& seed = key.seed();
  // A key that cannot be written lasts for this run only.
  (void)base::write_file_atomic(
      *path, base::hex_encode(std::span<const std::uint8_t>(seed.data(), seed.size())),
      base::FileMode::private_0600);
  return key;
}

}  // namespace varmello::sync
