#pragma once
// Test-only: PDFs signed by another program. The file is written whole by the test (not by this
// engine): one page with a signature field whose dictionary has a fixed-width /ByteRange and room
// for the CMS; `openssl cms` then signs its byte ranges with a key and certificate that
// `openssl req` makes. Used to check that signatures made elsewhere are read, and never broken.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace varmello::sign::testing {

struct OutsidePdfOptions {
  // Entries added to the catalog (object 1), such as "/OpenAction 6 0 R".
  std::string catalog_extra;
  // Entries added to the page (object 3), such as "/Contents 6 0 R".
  std::string page_extra;
  // Entries added to the signature dictionary (object 5), such as a DocMDP /Reference.
  std::string signature_extra;
  // Further objects, numbered from 6 on.
  std::vector<std::string> extra_objects;
  // Room for the CMS, in bytes (twice as many hexadecimal digits).
  std::size_t room = 8192;
};

// The unsigned file: its /ByteRange still zeros, its /Contents zeros.
std::string unsigned_field_pdf(const OutsidePdfOptions& options = {});

struct OutsideSigner {
  std::string name = "rsa-pkcs1";  // names the key, certificate and scratch files in `folder`
  std::vector<std::string> key_args = {"-newkey", "rsa:2048"};
  std::vector<std::string> sign_args = {"-md", "sha256"};
};

// `pdf` (from unsigned_field_pdf) with its byte ranges filled in and signed by `openssl cms`
// (subject "/CN=Outside Signer"); the scratch files go to `folder`.
base::Result<std::string> sign_with_openssl(std::string pdf, const std::filesystem::path& folder,
                                            const OutsideSigner& signer = {});

// An incremental update written by another program after `pdf` (a classic cross-reference
// table): a new object 50, its cross-reference section and a trailer pointing back at the
// file's newest one.
std::string with_incremental_update(std::string pdf);

// A DocMDP certification's entries for OutsidePdfOptions: the signature's /Reference with
// permission `permission`, and the catalog's /Perms naming the signature.
std::string doc_mdp_reference(int permission);
inline constexpr std::string_view kDocMdpPerms = "/Perms << /DocMDP 5 0 R >>";

}  // namespace varmello::sign::testing
