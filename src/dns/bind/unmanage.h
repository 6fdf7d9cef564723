#pragma once

#include <string_view>

#include "dns/bind/access_settings.h"
#include "dns/bind/options_text.h"

namespace vodarurer::dns::bind {

// The `options` block at `span` without the program's managed block: what
// the program added goes (the slaves' addresses it recorded as its own, its
// marker and ownership lines), and what the administrator had comes back as
// plain statements of theirs: their allow-transfer and also-notify entries,
// and "notify no;" where the program had switched notification on. The old
// text when there is no managed block. One thing the block does not record
// stays as the edit left it: an address of the administrator's own that the
// edit moved ahead of a denial ("none", a negation), so that a slave could
// transfer, stays ahead.
OptionsEdit withoutManagedBlock(std::string_view content, BraceSpan span, const AccessSettings& named);

}  // namespace vodarurer::dns::bind
