#pragma once

#include "support/name_list.h"

namespace vodarurer::dns {

// The zone names of one listing, in the order the engine lists them.
using ZoneList = support::NameList;

}  // namespace vodarurer::dns
