/*
 * Turns enumerators into the fixed names printed on the audit certificate and decides which roles
 * have to sign.
 */
#include "sign/models.h"

namespace varmello::sign {

std::string_view display_name(SignatureLevel level) {
  switch (level) {
    case SignatureLevel::ses:
      return "Ses";
    case SignatureLevel::ades:
      return "Ades";
    case SignatureLevel::ades_qc:
      return "AdesQc";
    case SignatureLevel::qes:
      return "Qes";
    case SignatureLevel::qseal:
      return "Qseal";
  }
  // Reached only by a value outside the enumerators, such as a cast integer. The switch has no
  // default, so a compiler can warn when a new level has no case.
  return "";
}

std::string_view display_name(DocMdpMode mode) {
  switch (mode) {
    case DocMdpMode::lock_strict:
      return "LockStrict";
    case DocMdpMode::lock_on_final:
      return "LockOnFinal";
    case DocMdpMode::unlocked:
      return "Unlocked";
  }
  return "";
}

std::string_view display_name(SignerRole role) {
  switch (role) {
    case SignerRole::preparer:
      return "Preparer";
    case SignerRole::approver:
      return "Approver";
    case SignerRole::signer:
      return "Signer";
    case SignerRole::witness:
      return "Witness";
    case SignerRole::observer:
      return "Observer";
  }
  return "";
}

std::string default_pending() { return "pending"; }

bool is_signing_role(SignerRole role) {
  // A role added to the enum counts as not signing until it is named here.
  return role == SignerRole::approver || role == SignerRole::signer || role == SignerRole::witness;
}

}  // namespace varmello::sign
