/*
 * Emits the one ProjectDto codec that other units link against.
 */
#include "base/json.h"
#include "vault/projects/project_records.h"

VARMELLO_DEFINE_CODEC(varmello::vault::ProjectDto);
