#pragma once
// The module records a super-app snapshot holds, complete: for the units that fill, walk or
// compare the snapshot's lists.

#include "vault/agents/agent_records.h"
#include "vault/automations/automation_records.h"
#include "vault/chat/chat_records.h"
#include "vault/contacts/contact_records.h"
#include "vault/devices/device_directory.h"
#include "vault/notes/note_records.h"
#include "vault/projects/project_records.h"
#include "vault/remote_hosts/remote_hosts.h"
#include "vault/shares/share_links.h"
#include "vault/superapp/drive_snapshot.h"
#include "vault/superapp/snapshot_document.h"
#include "vault/tickets/tickets.h"
