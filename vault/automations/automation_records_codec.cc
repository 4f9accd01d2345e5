/*
 * Defines the `AutomationDto` codec that the records header declares as extern.
 */
#include "base/json.h"
#include "vault/automations/automation_records.h"

VARMELLO_DEFINE_CODEC(varmello::vault::AutomationDto);
