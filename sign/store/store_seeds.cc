/*
 * Builds the starting lists of signing providers and templates in memory from values written into
 * the code. Each call makes fresh records with the same ids and stamps them with the caller's
 * time; it doesn't look at what a store already holds, so adding them to a list that still has
 * them would repeat ids. Providers go from a compact row to a full record in a loop, templates
 * through a small helper that fills in the common fields.
 */
#include "sign/store/store_seeds.h"

#include <optional>
#include <string>

namespace varmello::sign::store {

namespace {

// The outside services' published hosts behind the seeded providers.
constexpr const char* kQuendrialEsignBase = "https://esign.quendrial.cloud";
constexpr const char* kAdobeEu1Base = "https://api.eu1.adobesign.com/";
constexpr const char* kDapBase = "https://dap.gov.hu";
constexpr const char* kNetlockBase = "https://api.netlock.hu/sign/v1";
constexpr const char* kNetlockTsa = "https://tsa.netlock.hu";
constexpr const char* kMicrosecBase = "https://api.e-szigno.hu/csc/v2";
constexpr const char* kMicrosecTsa = "https://tsa.e-szigno.hu";
constexpr const char* kFlintsignBase = "https://api.flintsign.eu";
constexpr const char* kIttirdalaBase = "https://api.ittirdala.hu/v1";
// Goes into the provider's display name; its base_url takes the unaccented host above.
constexpr const char* kIttirdalaDomain = "ittírdala.hu";

// One row of the table in default_signing_providers(). Rows are filled by position, so the member
// order is part of the table: swapping two neighbouring texts of the same type, or two flags,
// compiles and puts the values in the wrong fields.
struct ProviderSeed {
  const char* id;
  ProviderKind kind;
  // A std::string, unlike the other texts, because one row joins a constant and a literal at run
  // time to make its name.
  std::string display_name;
  const char* region_shard;
  const char* environment;
  const char* account_label;
  const char* secret_storage_mode;
  // A row gives its flags in this order: `true, false, true, false` means enabled, not the
  // default, opted in and without a secret.
  bool enabled, is_default, opt_in, has_secret;
  const char* base_url;
  const char* tsa_url;
};

}  // namespace

std::vector<ProviderConfigDto> default_signing_providers(std::uint64_t now_ms) {
  using K = ProviderKind;
  // Row order sets the rank, so a new row in the middle moves down those after it. Just the first
  // row has is_default set; to keep a single default, another row can take the flag only if this
  // one gives it up.
  const ProviderSeed seeds[] = {
      {"prov_quendrial_digital_id", K::quendrial_digital_id, "Quendrial Digital ID + Native (EU)",
       "eu", "local", "0 Ft Beépített X.509 / PAdES", "pq_vault", true, true, true, true,
       kQuendrialEsignBase, ""},
      {"prov_adobe_sign", K::adobe_sign, "Adobe Acrobat Sign (Opcionális 1-Click OAuth)", "eu1",
       "sandbox", "", "", false, false, false, false, kAdobeEu1Base, ""},
      {"prov_local_os_store", K::local_os_store,
       "Helyi OS Tanúsítványtár (macOS Keychain / Windows CNG)", "local", "local", "OS Keystore",
       "os_store", true, false, true, true, "", ""},
      {"prov_pkcs11", K::pkcs11_token, "Magyar e-Személyi / USB Token (PKCS#11)", "hu", "local",
       "Hardware Token", "hardware_pin", true, false, true, false, "", ""},
      {"prov_dap_b2c", K::dap_b2c, "DÁP eAláírás (Kizárólag magánszemély B2C!)", "hu", "production",
       "Dáptv. B2C", "", true, false, true, false, kDapBase, ""},
      {"prov_netlock", K::netlock, "Netlock (NETLOCK Sign · NMHH QTSP · 15 ingyen kredit)", "hu",
       "production", "", "", false, false, true, false, kNetlockBase, kNetlockTsa},
      {"prov_microsec", K::microsec, "Microsec e-Szignó (NMHH QTSP · ASiC-E / .es3)", "hu",
       "production", "", "", false, false, true, false, kMicrosecBase, kMicrosecTsa},
      {"prov_flintsign", K::flintsign, "FlintSign (QES/QSeal · On-Prem & DÁP Hibrid)", "eu",
       "production", "", "", false, false, true, false, kFlintsignBase, ""},
      {"prov_ittirdala", K::ittirdala, std::string(kIttirdalaDomain) + " / GoodID (Magyar AdES)",
       "hu", "production", "", "", false, false, true, false, kIttirdalaBase, ""},
      {"prov_odoo_sign", K::odoo_sign, "Odoo Sign (JSON-RPC 2.0 + Webhook)", "eu", "production", "",
       "", false, false, true, false, "", ""},
      {"prov_csc_v2", K::csc_v2, "Egyéni CSC API v2.0 QTSP (Hash-Only EU)", "eu", "production", "",
       "", false, false, true, false, "", ""},
  };
  std::vector<ProviderConfigDto> providers;
  std::uint32_t rank = 0;
  for (const ProviderSeed& seed : seeds) {
    ProviderConfigDto provider;
    provider.id = seed.id;
    provider.kind = seed.kind;
    provider.display_name = seed.display_name;
    provider.enabled = seed.enabled;
    provider.is_default = seed.is_default;
    // Raised before use, so the ranks run from 1 to 11 and 0 is not given out.
    provider.priority_rank = ++rank;
    provider.base_url = seed.base_url;
    provider.region_shard = seed.region_shard;
    provider.environment = seed.environment;
    provider.account_label = seed.account_label;
    provider.tsa_url = seed.tsa_url;
    provider.gdpr_external_opt_in = seed.opt_in;
    // The time is set only along with the opt-in: the Adobe row, the one with opt_in false, gets
    // nullopt. The optional is spelt out because a plain number and std::nullopt have no common
    // type for the conditional operator.
    provider.gdpr_opt_in_at_ms = seed.opt_in ? std::optional<std::uint64_t>(now_ms) : std::nullopt;
    provider.has_secret = seed.has_secret;
    provider.secret_storage_mode = seed.secret_storage_mode;
    provider.created_at_ms = now_ms;
    provider.updated_at_ms = now_ms;
    providers.push_back(std::move(provider));
  }
  return providers;
}

std::vector<SignTemplateDto> default_sign_templates(std::uint64_t now_ms) {
  // Takes its texts by value and moves them into the record. id, name and category are three
  // strings in a row, so a mix-up would compile. The provider kind and both time stamps are fixed
  // here and are the same for each template.
  auto make = [now_ms](std::string id, std::string name, std::string category, SignatureLevel level,
                       DocMdpMode mode, std::vector<std::string> roles, std::string description,
                       std::vector<std::string> variables, std::string body) {
    SignTemplateDto t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.category = std::move(category);
    t.description = std::move(description);
    t.provider_kind = ProviderKind::quendrial_digital_id;
    t.requested_level = level;
    t.doc_mdp_mode = mode;
    t.variables = std::move(variables);
    t.body_markdown = std::move(body);
    t.default_roles = std::move(roles);
    t.created_at_ms = now_ms;
    t.updated_at_ms = now_ms;
    return t;
  };
  std::vector<SignTemplateDto> templates;
  // The variables and the {{name}} places in the body are kept in step by spelling: seven names
  // here, seven places in the text. Adjacent literals join without a break, so a line of the body
  // ends only where \n is written.
  templates.push_back(
      make("tpl_megbizasi_hu", "Megbízási szerződés (Változós sablon)", "Jogi & Üzleti",
           SignatureLevel::ades_qc, DocMdpMode::lock_on_final, {"Signer"},
           "Teljes bizonyító erejű vállalkozói / megbízási szerződés dinamikus {{partner}} "
           "változókkal.",
           {"ceg_nev", "ceg_adoszam", "ceg_cimek", "alairo_nev", "alairo_email", "osszeg_huf",
            "hatarido"},
           "MEGBIZASI SZERZODES\n"
           "Megbizo: {{ceg_nev}} (Adoszam: {{ceg_adoszam}}, Szekhely: {{ceg_cimek}})\n"
           "Kepviseli: {{alairo_nev}} ({{alairo_email}})\n"
           "Dijazas: {{osszeg_huf}} | Hatarido: {{hatarido}}"));
  // Variables are listed per template: projekt_nev stands here and again in the next one, since
  // neither sees the other's list.
  templates.push_back(make("tpl_nda_hu", "Titoktartási megállapodás (NDA)", "Compliance & HR",
                           SignatureLevel::ades, DocMdpMode::lock_on_final, {"Signer", "Witness"},
                           "Kétoldalú vagy egyoldalú NDA azonnal küldhető mezőkkel.",
                           {"partner_nev", "partner_email", "projekt_nev"},
                           "TITOKTARTASI MEGALLAPODAS (NDA)\n"
                           "Szerzodo fel: {{partner_nev}} ({{partner_email}})\n"
                           "Projekt: {{projekt_nev}}\n"
                           "A felek az atadott uzleti titkokat bizalmasan kezelik."));
  // The one template with lock_strict; the two above use lock_on_final. Approver stands before
  // Signer, and the list keeps that order.
  templates.push_back(make(
      "tpl_teljesites_hu", "Teljesítésigazolás + Átadás-átvétel (Rovuv / IT)",
      "Projekt & Teljesítés", SignatureLevel::ades, DocMdpMode::lock_strict, {"Approver", "Signer"},
      "Haldervynor feladathoz és kreatív/Rovuv leadáshoz optimalizált igazolás.",
      {"projekt_nev", "teljesito", "atvevo", "datum"},
      "TELJESITESIGAZOLAS ES ATADAS-ATVETELI JEGYZOKONYV\n"
      "Projekt: {{projekt_nev}}\n"
      "Teljesito: {{teljesito}} | Atvevo: {{atvevo}} | Datum: {{datum}}"));
  return templates;
}

}  // namespace varmello::sign::store
