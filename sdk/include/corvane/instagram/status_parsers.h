// The status object at the root of many answers ("status", "message",
// "result", "checkpoint_url", "redirect_url", "spam"), and one hashtag
// object. No state, no locks; any thread.
#pragma once

#include "corvane/instagram/records.h"

#include <string>

namespace corvane {
namespace instagram {

// Event walker, paths compared ignoring letter case. Sets only the fields
// whose members occur: status_ok (status is "ok" in any case), result,
// message, checkpoint_url, redirect_url, and login_required true for a
// message "unauthorized" or "login_required" in any case; spam is not read.
// Returns the walker's result; throws nothing of its own.
bool parseStatusJson(const char* text, int length, StatusDescription& status);
bool parseStatusJson(const std::string& text, StatusDescription& status);

// Document model, member names exact, members of another type read as
// absent; replaces every field of `status`. Raises the parse error of a
// malformed text (then `status` is unchanged). Returns true.
bool parseStatusJsonText(const std::string& text, StatusDescription& status);

// Event walker: replaces `tag` with name, id and media_count (a decimal
// integer in the signed 64-bit range, else absent). Returns the walker's
// result; throws nothing of its own.
bool parseTagJson(const char* text, int length, TagDescription& tag);
bool parseTagJson(const std::string& text, TagDescription& tag);

}  // namespace instagram
}  // namespace corvane
