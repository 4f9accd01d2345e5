// The five steps that change one contact or company: add or remove a tag, assign a group, set
// the CRM stage, assign a company; the contact store decides what each changes.

#include "automation/steps_internal.h"
#include "automation/templates.h"
#include "base/text.h"
#include "vault/contacts/automation_steps.h"

namespace varmello::automation::steps {

StepResult contact_step(StepInput in, std::string kind) {
  const std::string entity_id =
      expand_template(in.config.nonblank("entity_id").value_or("{{contact_id}}"), in.vars);
  const std::string entity_kind =
      expand_template(in.config.nonblank("entity_kind").value_or("{{entity_kind}}"), in.vars);
  const std::string value = expand_template(in.config.nonblank("value").value_or(""), in.vars);
  const std::string record_kind =
      base::ascii_lowercase(entity_kind) == "company" ? "company" : "person";
  auto work = [vault = in.services.vault.clone(), record_kind,
               target = std::string(base::trim_white_space(entity_id)), kind = std::move(kind),
               value]() mutable {
    return vault::mutate_contact_from_automation(vault, record_kind, target, kind, value);
  };
  co_return co_await on_pool(std::move(work));
}

}  // namespace varmello::automation::steps
