/*
 * Finds the chat channel for a project's agent work, or creates one, in a single synchronous pass
 * over the vault. The channel list is narrowed to what the caller may see, then searched by
 * project id; when that gives nothing, the project list supplies the name for a new room.
 */
#include "agents/project_channel.h"

#include "agents/keyed_locks.h"
#include "base/text.h"
#include "vault/chat/channels.h"
#include "vault/projects/projects.h"

namespace varmello::agents {

namespace {

KeyedLocks& channel_locks() {
  static KeyedLocks locks;
  return locks;
}

}  // namespace

base::Result<std::string> ensure_project_talk_channel(vault::VaultManager& vault,
                                                      std::string_view project_id,
                                                      const ChannelVisible& visible) {
  // Held until return, from listing to creating: a second caller with the same id lists the
  // channels only after the first has stored its room, and so finds it.
  auto hold = channel_locks().lock(project_id);
  const bool blank = base::trim_white_space(project_id).empty();
  auto channels = TRY(vault::list_talk_channels(vault));
  // Filtering precedes both choices below, so a hidden room can be neither the project's match nor
  // the front one.
  if (visible) {
    std::erase_if(channels,
                  [&](const vault::TalkChannelDto& channel) { return !visible(channel); });
  }
  if (!blank) {
    for (const auto& channel : channels) {
      if (channel.project_id == project_id) return channel.id;
    }
  }
  auto projects = TRY(vault::list_projects(vault));
  // Stays as the label when no listed project has this id.
  std::string label = "Thaddrien";
  for (const auto& project : projects) {
    if (project.id == project_id) {
      label = project.name;
      break;
    }
  }
  if (blank && !channels.empty()) return channels.front().id;
  vault::CreateTalkChannelReq request{.name = "🤖 " + label + " · Agentok",
                                      .topic = "Haldervinor <-> Thaddrien & Murrowen munkanapló",
                                      .kind = "project",
                                      .project_id = std::string(project_id),
                                      .linked_folder_uri = "",
                                      .participants = {"Quendrial Zozuz", "Thaddrien"},
                                      .meeting_notes = "",
                                      .target_type = "",
                                      .target_id = "",
                                      .target_label = "",
                                      .target_meta = {},
                                      .visibility = std::nullopt,
                                      .created_by_device = "",
                                      .created_by_sub = ""};
  auto created = TRY(vault::create_talk_channel(vault, std::move(request)));
  return created.id;
}

}  // namespace varmello::agents
