#pragma once

#include <cstddef>
#include <istream>
#include <string>

#include "support/error.h"
#include "support/name_list.h"

// The controller's list of the zones it holds for this server
// ("/api/zones/agent"): a JSON array of objects whose "zone" member names
// a zone.
namespace vodarurer::controller {

// The reply limit of the list when the caller knows of knownZones zones.
//
// A fixed limit stops working as a server grows (2 MiB holds about 40k
// entries), and then the stale-zone clean-up never runs again. The list is
// about this server's own zones, so its limit grows with them: 512 bytes per
// known zone on top of the fixed 2 MiB (an entry with a long name and a
// dozen other members still fits), up to 512 MiB however many zones are
// known. Small servers keep the 2 MiB they always had.
std::size_t zoneListLimit(std::size_t knownZones);

// Decodes the list as it is read: the names are kept (in the order listed,
// repeats too), the reply is not.
// JSON null is an empty list; entries that are null or whose "zone" is not
// a string are skipped; anything else that is not an array of objects is an
// error ("decode reply: ...").
Result<support::NameList> decodeZoneList(std::istream& reply);

}  // namespace vodarurer::controller
