#pragma once
// The cloud copy of a signed envelope: when the network mode allows it and the user is signed
// in, the signed PDF and its audit certificate go to the cloud file store under
// "Tessorin/<envelope id>/<file>" (sealed for the account before they leave).

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "sign/models.h"

namespace varmello::daemon {

struct AppState;

namespace esign {

// The notes for the answer (one when the signed PDF's upload failed). Sets `remote_s3_key` on
// the envelope, in the store too, after a successful upload.
boost::asio::awaitable<std::vector<std::string>> upload_signed_artifacts(
    AppState& state, sign::EnvelopeDto& envelope, std::string signed_name, std::string signed_pdf,
    std::string audit_pdf);

}  // namespace esign
}  // namespace varmello::daemon
